#pragma once
// Polygons, line strips, lines, points and circles followed by the pyramidal Lucas-Kanade flow
// of corner features inside the shape (or near it, for shapes without area), and a similarity
// transform fitted to that flow with RANSAC, applied to the outline.
#include "core/shape_tracker.h"

#include <vector>

namespace markora {

class FlowTracker : public ShapeTracker
{
public:
    /// Reach, in pixels, of the band around lines and points in which features are sought.
    static constexpr int NEAR_LINE = 12;
    static constexpr int MAX_FEATURES = 200;

    FlowTracker(const QString& type, const QVector<QPointF>& points, const cv::Mat& frame);

    std::optional<QVector<QPointF>> step(const cv::Mat& next) override;

private:
    /// Features of `gray` inside the current outline.
    std::vector<cv::Point2f> findFeatures(const cv::Mat& gray) const;
    /// Where features are sought, on an array of `size` whose corner is `origin` in the frame.
    cv::Mat searchMask(cv::Size size, const QPointF& origin) const;

    QString _type;
    QVector<QPointF> _points;
    cv::Mat _gray;
    std::vector<cv::Point2f> _features;
    std::size_t _found = 0; ///< features when last sought: fewer than half left seeks again
};

} // namespace markora
