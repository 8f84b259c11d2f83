#pragma once
// Shapes turned into other types: a polygon, rectangle or circle into a mask of exactly the
// pixels shape_to_mask gives it, a mask into polygons along the outer boundaries of its pieces.
#include "core/label_file.h"

#include <optional>

namespace markora {

/// The pixels of a polygon, rectangle, circle or mask as shape_to_mask draws them over an
/// unbounded image (cut to `limit` when it is not empty). Throws CheckFailed for a point count
/// the type does not take and std::invalid_argument for the other types.
PixelMask shape_pixels(const ShapeRecord& shape, const QRect& limit = QRect());

/// The mask shape with the pixels of `shape` (cut to `limit` when not empty) and its label,
/// group, flags and further members; throws std::invalid_argument when it has no pixel.
ShapeRecord to_mask_shape(const ShapeRecord& shape, const QRect& limit = QRect());

struct TracedPolygons
{
    QVector<ShapeRecord> shapes; ///< one polygon per piece of the mask, largest first
    int lost_holes = 0; ///< holes inside the pieces, which polygons cannot hold
    int lost_pieces = 0; ///< pieces too thin to keep three corners
};

/// The outer boundary of every piece (8-connected) of a mask as a polygon through the centres of
/// its boundary pixels, simplified so that no pixel centre of the boundary lies farther than
/// `tolerance` pixels from it (0 keeps every corner). Several pieces share `group` when the mask
/// has none of its own. Pieces too thin to keep three corners are dropped and counted.
TracedPolygons to_polygon_shapes(const ShapeRecord& mask, double tolerance, std::optional<int> group);

} // namespace markora
