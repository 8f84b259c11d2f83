// Edit mode's keys for keypoints shapes: V cycles a keypoint's visibility, F swaps the
// template's flip pairs of the selected shapes, 1-9 place an unlabelled keypoint of the
// selected shape at the pointer. Each key is one undo step.
#include "widgets/canvas/tools/edit_tool.h"

#include "widgets/canvas/tools/keypoints_edits.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QKeyEvent>

namespace markora {

std::pair<ShapePtr, int> EditTool::targetKeypoint() const
{
    const Hover& h = ctx.hover();
    if (h.shape && h.vertex && h.shape->isKeypoints())
        return {h.shape, *h.vertex};
    const bool stillAtHand = h.shape == h.prevShape || ctx.selection().contains(h.prevShape);
    if (h.prevShape && h.prevVertex && h.prevShape->isKeypoints() && stillAtHand && ctx.shapes().contains(h.prevShape))
        return {h.prevShape, *h.prevVertex};
    return {nullptr, -1};
}

bool EditTool::keypointsKey(QKeyEvent& event)
{
    if (event.modifiers() != Qt::NoModifier && event.modifiers() != Qt::KeypadModifier)
        return false;
    const int key = event.key();
    if (key == Qt::Key_V) {
        const auto [shape, index] = targetKeypoint();
        if (!shape || !keypoints::cycleVisibility(*shape, index))
            return true;
        if (shape->visibilityAt(index) == KEYPOINT_UNLABELLED && ctx.hover().shape == shape) {
            // An unlabelled keypoint cannot be hovered; the next V still finds it as the last one.
            shape->highlightClear();
            ctx.hover().prevShape = shape;
            ctx.hover().prevVertex = index;
            ctx.hover().vertex.reset();
        }
        keypointsEdited(shape);
        return true;
    }
    if (key == Qt::Key_F) {
        ShapePtr changed;
        for (const ShapePtr& shape : ctx.selection())
            if (keypoints::swapFlipPairs(*shape)) {
                ctx.pointsChanged(shape.get());
                changed = shape;
            }
        if (changed)
            keypointsEdited(changed);
        return true;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        const ShapeList& selected = ctx.selection();
        const QPointF pos = ctx.pointer();
        if (selected.size() != 1 || ctx.outOfPixmap(pos))
            return true;
        const ShapePtr& shape = selected.first();
        if (keypoints::placeUnplaced(*shape, key - Qt::Key_0, pos))
            keypointsEdited(shape);
        return true;
    }
    return false;
}

void EditTool::keypointsEdited(const ShapePtr& shape)
{
    ctx.pointsChanged(shape.get());
    ctx.storeEdit();
    if (ctx.selection().size() == 1 && ctx.selection().first() == shape)
        ctx.status(keypoints::unplacedText(*shape));
    ctx.update();
}

} // namespace markora
