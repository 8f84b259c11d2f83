/*
 * Edits a keypoints shape in place through its parallel point and visibility lists, and lists the
 * keypoints still unlabelled. Placing by number and the status text both count through the same
 * list of unlabelled keypoints, so a digit means the entry shown until the shape changes. Nothing
 * here keeps state or tells the canvas: the caller reports a change when a function returns true.
 */
#include "widgets/canvas/tools/keypoints_edits.h"

#include <QCoreApplication>
#include <QStringList>

#include <utility>

namespace markora::keypoints {

const SkeletonTemplate* templateOf(const Shape& shape)
{
    if (!shape.isKeypoints() || !shape.label)
        return nullptr;
    const SkeletonTemplate* skeleton = Skeletons::installed().find(*shape.label);
    // The sizes must match because callers use one index for the shape's points and the template's
    // keypoints; 16 points under a template of 17 give null.
    return skeleton && skeleton->size() == shape.size() ? skeleton : nullptr;
}

namespace {

/// The visibility list at its full length, so that edits may index it.
void fillVisibility(Shape& shape)
{
    // Existing entries stay and only the missing tail is added: 2 entries for 5 points gain 3
    // visible ones.
    while (shape.visibility.size() < shape.size())
        shape.visibility.append(KEYPOINT_VISIBLE);
}

} // namespace

bool cycleVisibility(Shape& shape, int index)
{
    if (!shape.isKeypoints() || index < 0 || index >= shape.size())
        return false;
    fillVisibility(shape);
    int& v = shape.visibility[index];
    // A value that is neither visible nor hidden becomes visible, whatever it was.
    v = v == KEYPOINT_VISIBLE ? KEYPOINT_HIDDEN : v == KEYPOINT_HIDDEN ? KEYPOINT_UNLABELLED : KEYPOINT_VISIBLE;
    return true;
}

bool swapFlipPairs(Shape& shape)
{
    const SkeletonTemplate* skeleton = templateOf(shape);
    if (!skeleton || skeleton->flip.isEmpty())
        return false;
    fillVisibility(shape);
    for (const auto& [a, b] : skeleton->flip) {
        std::swap(shape.points[a], shape.points[b]);
        std::swap(shape.visibility[a], shape.visibility[b]);
    }
    return true;
}

QVector<int> unplaced(const Shape& shape)
{
    QVector<int> found;
    if (!shape.isKeypoints())
        return found;
    for (int i = 0; i < shape.size(); ++i)
        if (shape.visibilityAt(i) == KEYPOINT_UNLABELLED)
            found.append(i);
    return found;
}

bool placeUnplaced(Shape& shape, int number, const QPointF& pos)
{
    const QVector<int> open = unplaced(shape);
    if (number < 1 || number > open.size() || number > LISTED_UNPLACED)
        return false;
    fillVisibility(shape);
    // With keypoints 2, 5 and 7 unlabelled, number 2 takes index 5; afterwards index 7 moves up to
    // number 2.
    const int index = open[number - 1];
    shape.points[index] = pos;
    shape.visibility[index] = KEYPOINT_VISIBLE;
    return true;
}

QString unplacedText(const Shape& shape)
{
    const SkeletonTemplate* skeleton = templateOf(shape);
    const QVector<int> open = unplaced(shape);
    // The names come from the template, so a shape without a matching one gets no text even while
    // keypoints are unlabelled.
    if (!skeleton || open.isEmpty())
        return QString();
    QStringList entries;
    for (int n = 0; n < open.size() && n < LISTED_UNPLACED; ++n)
        entries << QStringLiteral("%1 %2").arg(n + 1).arg(skeleton->keypoints[open[n]]);
    if (open.size() > LISTED_UNPLACED)
        entries << QStringLiteral("…");
    return QCoreApplication::translate("markora::Canvas", "未放置：%1 — 指针移到位置后按它的数字放置")
        .arg(entries.join(QCoreApplication::translate("markora::Canvas", "，", "between the entries of a list")));
}

} // namespace markora::keypoints
