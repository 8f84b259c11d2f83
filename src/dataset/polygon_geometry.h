#pragma once
// Shapes as Boost.Geometry polygons, for the boolean edits: the types that enclose an area
// become one polygon each (a circle as a polygon whose edges stay within a tenth of a pixel of
// the circle), and results come back as rings of points.
#include "core/label_file.h"

#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

namespace markora::geometry {

using Point = boost::geometry::model::d2::point_xy<double>;
using Polygon = boost::geometry::model::polygon<Point>;
using MultiPolygon = boost::geometry::model::multi_polygon<Polygon>;

/// Whether the shape type encloses an area Boost.Geometry can hold (polygon, rectangle, circle).
bool is_area_type(const QString& shape_type);
/// The area a polygon, rectangle or circle encloses; throws std::invalid_argument for other
/// types, for shapes without area and for outlines boost::geometry::is_valid refuses (a polygon
/// that crosses itself).
MultiPolygon area_of(const ShapeRecord& shape);
/// Remembers the outlines of `pieces` (a valid result of Boost.Geometry's operations on valid
/// input) as valid, so that area_of skips their check when they come back as shapes.
void mark_valid(const MultiPolygon& pieces);
/// The outer ring of `polygon` as points, without the closing repeat of the first.
QVector<QPointF> outer_points(const Polygon& polygon);

} // namespace markora::geometry
