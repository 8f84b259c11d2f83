#pragma once
#include <QPointF>
#include <utility>

namespace markora {

/// Euclidean length of `p` taken as a vector.
double distance(const QPointF& p);

/// Distance from `point` to the segment `line` (p1, p2), in image pixels.
double distancetoline(const QPointF& point, const std::pair<QPointF, QPointF>& line);

} // namespace markora
