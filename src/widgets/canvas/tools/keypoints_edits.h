#pragma once
// The edits edit mode makes to keypoints shapes from the keyboard: a keypoint's visibility
// cycled, the template's flip pairs swapped, an unlabelled keypoint placed by its number in
// the list the status line shows. Each returns whether the shape changed.
#include "core/shape.h"
#include "core/skeleton.h"

#include <QPointF>
#include <QString>
#include <QVector>

namespace markora::keypoints {

/// Numbers 1 to 9 in the status line's list: one key each.
constexpr int LISTED_UNPLACED = 9;

/// The template of a keypoints shape's label (null for another shape or a label without one).
const SkeletonTemplate* templateOf(const Shape& shape);

/// Visible → hidden → unlabelled → visible. The position stays in memory, so cycling on
/// brings an unlabelled keypoint back where it was.
bool cycleVisibility(Shape& shape, int index);

/// Exchanges the points and visibilities of each flip pair, as mirroring the image would
/// require.
bool swapFlipPairs(Shape& shape);

/// The unlabelled keypoints in template order: number n of the list is entry n - 1.
QVector<int> unplaced(const Shape& shape);

/// Places the `number`-th unlabelled keypoint (from 1) at `pos`, visible; false when there is
/// no such keypoint.
bool placeUnplaced(Shape& shape, int number, const QPointF& pos);

/// The status line's list of the unlabelled keypoints and how to place them (empty when every
/// keypoint is labelled).
QString unplacedText(const Shape& shape);

} // namespace markora::keypoints
