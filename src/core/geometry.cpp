/*
 * Measures vector lengths and point-to-segment distances, using dot products to choose between an
 * end and the line.
 */
#include "core/geometry.h"

#include <cmath>

namespace markora {

double distance(const QPointF& p)
{
    return std::sqrt(p.x() * p.x() + p.y() * p.y());
}

double distancetoline(const QPointF& point, const std::pair<QPointF, QPointF>& line)
{
    const double x = point.x(), y = point.y();
    const double x1 = line.first.x(), y1 = line.first.y();
    const double x2 = line.second.x(), y2 = line.second.y();
    const double dx = x2 - x1, dy = y2 - y1;

    // Negative means the point lies before the first end: for (0,0)-(10,0) and (-3,4) it is -30,
    // giving 5.
    if ((x - x1) * dx + (y - y1) * dy < 0)
        return std::hypot(x - x1, y - y1);
    if ((x - x2) * -dx + (y - y2) * -dy < 0)
        return std::hypot(x - x2, y - y2);
    const double length = std::hypot(dx, dy);
    // A segment whose ends coincide counts as touching every point.
    if (length == 0)
        return 0;
    // Cross product over length gives the perpendicular distance.
    return std::abs(dx * (y1 - y) - dy * (x1 - x)) / length;
}

} // namespace markora
