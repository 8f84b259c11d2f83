#include "dataset/polygon_geometry.h"

#include <boost/geometry.hpp>

#include <cmath>
#include <stdexcept>

namespace markora::geometry {

namespace bg = boost::geometry;

namespace {

/// Largest distance allowed between a circle and the edges of the polygon standing for it.
constexpr double CIRCLE_TOLERANCE = 0.1;

Polygon ring_of(const QVector<QPointF>& points)
{
    Polygon polygon;
    for (const QPointF& p : points)
        bg::append(polygon.outer(), Point(p.x(), p.y()));
    bg::correct(polygon);
    return polygon;
}

QVector<QPointF> circle_points(const QPointF& centre, double radius)
{
    const double step = radius > CIRCLE_TOLERANCE ? 2 * std::acos(1 - CIRCLE_TOLERANCE / radius) : M_PI / 8;
    const int n = std::max(16, int(std::ceil(2 * M_PI / step)));
    QVector<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        points.append(centre + radius * QPointF(std::cos(a), std::sin(a)));
    }
    return points;
}

} // namespace

bool is_area_type(const QString& shape_type)
{
    return shape_type == QLatin1String("polygon") || shape_type == QLatin1String("rectangle")
        || shape_type == QLatin1String("circle") || shape_type.isEmpty();
}

MultiPolygon area_of(const ShapeRecord& shape)
{
    if (!is_area_type(shape.shape_type))
        throw std::invalid_argument("a " + shape.shape_type.toStdString() + " encloses no area");
    QVector<QPointF> points;
    if (shape.shape_type == QLatin1String("rectangle")) {
        if (shape.points.size() < 2)
            throw std::invalid_argument("a rectangle needs 2 points");
        const QRectF r = QRectF(shape.points[0], shape.points[1]).normalized();
        points = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    } else if (shape.shape_type == QLatin1String("circle")) {
        if (shape.points.size() < 2)
            throw std::invalid_argument("a circle needs 2 points");
        const QPointF d = shape.points[1] - shape.points[0];
        points = circle_points(shape.points[0], std::hypot(d.x(), d.y()));
    } else {
        points = shape.points;
    }
    const Polygon polygon = ring_of(points);
    const std::string name = "the " + shape.shape_type.toStdString() + " \"" + shape.label.toStdString() + "\"";
    if (!(std::abs(bg::area(polygon)) > 0))
        throw std::invalid_argument(name + " encloses no area");
    if (!bg::is_valid(polygon))
        throw std::invalid_argument(name + " crosses itself, so it cannot be combined");
    return MultiPolygon{polygon};
}

QVector<QPointF> outer_points(const Polygon& polygon)
{
    QVector<QPointF> points;
    const auto& ring = polygon.outer();
    points.reserve(int(ring.size()));
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        points.append(QPointF(ring[i].x(), ring[i].y()));
    return points;
}

} // namespace markora::geometry
