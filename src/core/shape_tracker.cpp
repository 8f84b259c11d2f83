/*
 * Checks a shape's points and its frame, then picks the tracker that follows it by type name.
 */
#include "core/shape_tracker.h"

#include "core/box_tracker.h"
#include "core/flow_tracker.h"

#include <stdexcept>

namespace markora {

std::unique_ptr<ShapeTracker> ShapeTracker::create(
    const QString& type, const QVector<QPointF>& points, const cv::Mat& frame, BoxTrackerKind kind)
{
    // These types need exactly two points; the others pass with one or more.
    const bool two_points
        = type == QLatin1String("rectangle") || type == QLatin1String("circle") || type == QLatin1String("line");
    if (points.isEmpty() || (two_points && points.size() != 2))
        throw std::invalid_argument(
            "A " + type.toStdString() + " with " + std::to_string(points.size()) + " points cannot be tracked");
    // CV_8UC3 means three 8-bit channels, so a grey or four-channel frame throws.
    if (frame.empty() || frame.type() != CV_8UC3)
        throw std::invalid_argument("Tracking needs an 8-bit colour frame");
    if (type == QLatin1String("rectangle"))
        return std::make_unique<BoxTracker>(points, frame, kind);
    // `kind` has no effect here.
    return std::make_unique<FlowTracker>(type, points, frame);
}

} // namespace markora
