#include "dataset/polygon_geometry.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace markora::geometry {

namespace bg = boost::geometry;

namespace {

/// Largest distance allowed between a circle and the edges of the polygon standing for it.
constexpr double CIRCLE_TOLERANCE = 0.1;

/// Outlines known to be valid, by a hash of their points: those checked once and those that
/// Boost.Geometry made from valid ones. Combining the same shapes again, or a result further,
/// skips the check, which costs twice the union itself. The oldest are forgotten first.
class KnownValid
{
public:
    bool contains(std::uint64_t key)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return keys.count(key) > 0;
    }
    void insert(std::uint64_t key)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!keys.insert(key).second)
            return;
        order.push_back(key);
        if (order.size() > LIMIT) {
            keys.erase(order.front());
            order.pop_front();
        }
    }

private:
    static constexpr std::size_t LIMIT = 4096;
    std::mutex mutex;
    std::unordered_set<std::uint64_t> keys;
    std::deque<std::uint64_t> order;
};

KnownValid& knownValid()
{
    static KnownValid known;
    return known;
}

std::uint64_t fingerprint(const Polygon::ring_type& ring)
{
    static_assert(sizeof(Point) == 2 * sizeof(double), "points are stored as two doubles");
    const std::string_view bytes(reinterpret_cast<const char*>(ring.data()), ring.size() * sizeof(Point));
    return std::hash<std::string_view>()(bytes);
}

/// The ring through `points`, clockwise and closed as Boost.Geometry's polygons want it, and
/// its area (the shoelace sum that decides the orientation).
Polygon ring_of(const QVector<QPointF>& points, double& area)
{
    Polygon polygon;
    auto& ring = polygon.outer();
    ring.reserve(std::size_t(points.size()) + 1);
    for (const QPointF& p : points)
        ring.emplace_back(p.x(), p.y());
    if (!ring.empty() && !bg::equals(ring.front(), ring.back()))
        ring.push_back(ring.front());
    area = bg::area(polygon);
    if (area < 0) {
        std::reverse(ring.begin(), ring.end());
        area = -area;
    }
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
    double area = 0;
    MultiPolygon result {ring_of(points, area)};
    const auto name
        = [&shape] { return "the " + shape.shape_type.toStdString() + " \"" + shape.label.toStdString() + "\""; };
    if (!(area > 0))
        throw std::invalid_argument(name() + " encloses no area");
    // A rectangle's four corners and the polygon standing for a circle are valid as made.
    if (shape.shape_type == QLatin1String("rectangle") || shape.shape_type == QLatin1String("circle"))
        return result;
    const std::uint64_t key = fingerprint(result.front().outer());
    if (knownValid().contains(key))
        return result;
    if (!bg::is_valid(result.front()))
        throw std::invalid_argument(name() + " crosses itself, so it cannot be combined");
    knownValid().insert(key);
    return result;
}

void mark_valid(const MultiPolygon& pieces)
{
    for (const Polygon& piece : pieces)
        if (piece.inners().empty())
            knownValid().insert(fingerprint(piece.outer()));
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
