#pragma once
// Outlines cut to the image rectangle, as the exchange formats need them: consumers expect every
// coordinate inside [0, w] x [0, h] and an area that is the outline's own.
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <vector>

namespace markora::detail {

/// A polygon cut to the image rectangle [0, width] x [0, height].
struct ClippedPolygon
{
    /// The pieces inside the image (none when nothing of it is inside, several when the border
    /// cuts it apart); a polygon inside the image is the one piece, its vertices unchanged.
    std::vector<QVector<QPointF>> pieces;
    /// The outline crossed itself where the border cut it, so its vertices were moved onto the
    /// border instead (the only cut that needs no valid outline).
    bool clamped = false;
};

ClippedPolygon clip_to_image(const QVector<QPointF>& polygon, double width, double height);

/// The area of a polygon by the shoelace formula, whichever way round its vertices go.
double polygon_area(const QVector<QPointF>& polygon);

/// The rectangle around the vertices of all `polygons` (which must not all be empty).
QRectF polygons_bounds(const std::vector<QVector<QPointF>>& polygons);

} // namespace markora::detail
