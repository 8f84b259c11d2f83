#pragma once
// How a keypoints shape looks: its template's edges between labelled points, visible points
// filled, hidden ones hollow, unlabelled ones not at all.
#include "core/shape.h"

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QVector>

class QPainter;

namespace markora {

/// The bounds of the labelled keypoints (empty when none is labelled).
QRectF labelledKeypointsBounds(const Shape& shape);

/// The template's edges between labelled keypoints of `shape`.
QVector<QLineF> keypointEdges(const Shape& shape);

/// Paints `shape` with the painter's pen in `style`; markers filled with `vertexFill` when
/// `vertices`, else only the edges and the visible points as dots.
void paintKeypoints(
    QPainter& painter, const Shape& shape, const QColor& vertexFill, bool vertices, const Shape::Defaults& style);

} // namespace markora
