#pragma once
// Rectangles followed by OpenCV's CSRT (accurate) or KCF (fast) correlation-filter trackers.
#include "core/shape_tracker.h"

#include <QSizeF>

#include <opencv2/tracking.hpp>

namespace markora {

class BoxTracker : public ShapeTracker
{
public:
    /// `corners` are the rectangle's two points in any order.
    BoxTracker(const QVector<QPointF>& corners, const cv::Mat& frame, BoxTrackerKind kind);

    std::optional<QVector<QPointF>> step(const cv::Mat& next) override;

private:
    cv::Ptr<cv::Tracker> _tracker;
    /// The tracker works on whole pixels; the fraction of the first box is kept on every box.
    QPointF _fraction;
    QSizeF _size;
};

} // namespace markora
