#pragma once
// Boolean edits of shapes: union, subtract (the first minus the others) and intersect, and the
// split of a polygon along a line. Polygons, rectangles and circles are combined as polygons; as
// soon as a mask takes part, everything is combined pixel by pixel.
#include "core/label_file.h"
#include "dataset/polygon_geometry.h"

#include <optional>
#include <vector>

namespace markora {

enum class BooleanOp
{
    Union,
    Subtract,
    Intersect
};

/// `op` over the areas in order (Subtract: the first minus all the others).
geometry::MultiPolygon combine_areas(BooleanOp op, const std::vector<geometry::MultiPolygon>& areas);

/// The shapes that replace `shapes` after `op`. They keep the first shape's label, group, flags and
/// further members: one piece without holes is a polygon, several pieces are polygons sharing
/// the first shape's group (`fresh_group` when it has none), a result with holes is a mask.
/// With a mask among `shapes` the result is one mask. Throws std::invalid_argument (with a
/// sentence for the user) for fewer than two shapes, a type without area (line, point, line
/// strip), an outline that crosses itself, or an empty result.
QVector<ShapeRecord> boolean_edit(BooleanOp op, const QVector<ShapeRecord>& shapes, std::optional<int> fresh_group);

/// The pieces of a polygon, rectangle or circle cut along the polyline `line` (a cut as wide as
/// a hundredth of a pixel), as polygons sharing the shape's group (`fresh_group` when it has
/// none); throws std::invalid_argument when the line does not cut it in two or more pieces.
QVector<ShapeRecord> split_shape(
    const ShapeRecord& shape, const QVector<QPointF>& line, std::optional<int> fresh_group);

} // namespace markora
