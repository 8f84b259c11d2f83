/*
 * Cuts polygons to the image rectangle with Boost.Geometry and measures their area and bounds.
 * Clipping takes the cheapest route that fits: a polygon already inside is returned untouched, a
 * valid one is intersected with the image, and an invalid one has its vertices moved to the border
 * instead. Points are converted to Boost's closed rings on the way in and back to open ones on the
 * way out.
 */
#include "dataset/polygon_clip.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>

namespace markora::detail {

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BMultiPolygon = bg::model::multi_polygon<BPolygon>;
using BBox = bg::model::box<BPoint>;

BPolygon to_boost(const QVector<QPointF>& polygon)
{
    BPolygon result;
    for (const QPointF& p : polygon)
        result.outer().emplace_back(p.x(), p.y());
    // Closes the ring and sets the orientation Boost expects; the validity test, the intersection
    // and the sign of the area depend on both.
    bg::correct(result);
    return result;
}

/// The outer ring without the closing vertex Boost repeats.
QVector<QPointF> from_boost(const BPolygon& polygon)
{
    QVector<QPointF> result;
    const auto& ring = polygon.outer();
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        result.append(QPointF(ring[i].x(), ring[i].y()));
    return result;
}

// Works on its own copy and keeps the number of vertices: (-5, 10) becomes (0, 10).
QVector<QPointF> clamped(QVector<QPointF> polygon, double width, double height)
{
    for (QPointF& p : polygon)
        p = QPointF(std::clamp(p.x(), 0.0, width), std::clamp(p.y(), 0.0, height));
    return polygon;
}

} // namespace

ClippedPolygon clip_to_image(const QVector<QPointF>& polygon, double width, double height)
{
    ClippedPolygon result;
    if (polygon.size() < 3)
        return result;
    const QRectF bounds = polygons_bounds({polygon});
    if (bounds.left() >= 0 && bounds.top() >= 0 && bounds.right() <= width && bounds.bottom() <= height) {
        result.pieces.push_back(polygon);
        return result;
    }
    const BPolygon outline = to_boost(polygon);
    // Boost's intersection needs valid input, which a self-crossing outline is not.
    if (!bg::is_valid(outline)) {
        result.clamped = true;
        result.pieces.push_back(clamped(polygon, width, height));
        return result;
    }
    BMultiPolygon inside;
    bg::intersection(BBox(BPoint(0, 0), BPoint(width, height)), outline, inside);
    // The closing vertex is counted, so 4 means a triangle. A U whose base lies outside the image
    // gives two pieces; a polygon wholly outside gives none.
    for (const BPolygon& piece : inside)
        if (piece.outer().size() >= 4)
            result.pieces.push_back(from_boost(piece));
    return result;
}

double polygon_area(const QVector<QPointF>& polygon)
{
    return polygon.size() < 3 ? 0.0 : std::abs(bg::area(to_boost(polygon)));
}

QRectF polygons_bounds(const std::vector<QVector<QPointF>>& polygons)
{
    // The infinities give way to the first point; at least one point is needed for finite bounds.
    double minx = INFINITY, maxx = -INFINITY, miny = INFINITY, maxy = -INFINITY;
    for (const QVector<QPointF>& polygon : polygons)
        for (const QPointF& p : polygon) {
            minx = std::min(minx, p.x());
            maxx = std::max(maxx, p.x());
            miny = std::min(miny, p.y());
            maxy = std::max(maxy, p.y());
        }
    return QRectF(QPointF(minx, miny), QPointF(maxx, maxy));
}

} // namespace markora::detail
