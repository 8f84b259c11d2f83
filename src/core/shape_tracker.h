#pragma once
// Follows one shape from frame to frame of a video on the CPU: rectangles with OpenCV's CSRT or
// KCF box trackers, every other type by the optical flow of features inside the shape.
#include <QPointF>
#include <QString>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>
#include <optional>

namespace markora {

enum class BoxTrackerKind
{
    CSRT,
    KCF
};

/// Why a track stopped.
enum class TrackLoss
{
    None,
    TrackerLost, ///< the box tracker reports the object lost
    FewFeaturesAgree, ///< fewer than a quarter of the features follow one motion
    LeftImage, ///< the shape moved out of the frame
    NoFeatures, ///< nothing inside the shape to follow (a flat region)
};

class ShapeTracker
{
public:
    virtual ~ShapeTracker() = default;

    /// A tracker for a shape of `type` with `points` on `frame` (8-bit BGR): a box tracker of
    /// `kind` for rectangles, the flow tracker for the others. Throws std::invalid_argument for
    /// a shape without the points its type needs.
    static std::unique_ptr<ShapeTracker> create(const QString& type, const QVector<QPointF>& points,
        const cv::Mat& frame, BoxTrackerKind kind = BoxTrackerKind::CSRT);

    /// The shape's points on `next`, the frame after the last one seen; nullopt when the track
    /// is lost (loss() says why), after which step gives nothing more.
    virtual std::optional<QVector<QPointF>> step(const cv::Mat& next) = 0;
    TrackLoss loss() const { return _loss; }

protected:
    std::nullopt_t lost(TrackLoss why)
    {
        _loss = why;
        return std::nullopt;
    }
    TrackLoss _loss = TrackLoss::None;
};

} // namespace markora
