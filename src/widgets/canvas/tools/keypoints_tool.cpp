/*
 * Builds a keypoints shape one entry at a time in template order. The first left press creates the
 * shape at full length with every keypoint unlabelled; that press and later ones, or N, then fill
 * the entry at `next` and advance it. The last entry or Return hands the shape to the context, so
 * ending early simply leaves the rest unlabelled. A null `current` means the tool is idle, and
 * `next` has meaning only while a shape is set.
 */
#include "widgets/canvas/tools/keypoints_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace markora {

const SkeletonTemplate* KeypointsTool::skeleton() const
{
    // Null stands both for no shape in progress and for a label that has no template now, so
    // callers have to check it.
    return current ? Skeletons::installed().find(current->label.value_or(QString())) : nullptr;
}

QString KeypointsTool::chosenLabel() const
{
    const Skeletons& skeletons = Skeletons::installed();
    // A canvas label without an installed template is passed over, and the selection is tried
    // next.
    if (skeletons.find(ctx.keypointsLabel()))
        return ctx.keypointsLabel();
    for (const ShapePtr& shape : ctx.selection())
        if (shape->label && skeletons.find(*shape->label))
            return *shape->label;
    return skeletons.empty() ? QString() : skeletons.labels().first();
}

bool KeypointsTool::start()
{
    const QString label = chosenLabel();
    const SkeletonTemplate* skeleton = Skeletons::installed().find(label);
    if (!skeleton)
        return false;
    current = std::make_shared<Shape>(label, std::nullopt, QStringLiteral("keypoints"));
    current->points = QVector<QPointF>(skeleton->size());
    current->visibility = QVector<int>(skeleton->size(), KEYPOINT_UNLABELLED);
    next = 0;
    ctx.drawingStarted(true);
    return true;
}

void KeypointsTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton || ctx.outOfPixmap(pos))
        return;
    // The press that starts the shape falls through and places its first keypoint as well; without
    // a template it does nothing.
    if (!current && !start())
        return;
    // The comparison is exact: Shift held together with another modifier places a visible
    // keypoint.
    place(pos, event.modifiers() == Qt::ShiftModifier ? KEYPOINT_HIDDEN : KEYPOINT_VISIBLE);
}

void KeypointsTool::place(const QPointF& pos, int visibility)
{
    current->points[next] = visibility == KEYPOINT_UNLABELLED ? QPointF() : pos;
    current->visibility[next] = visibility;
    // The step comes before the test: after the last of 17 keypoints `next` is 17, one past the
    // end, so the shape must finish before the status looks up a name at that index.
    if (++next == current->size())
        return finish();
    showStatus();
    ctx.update();
}

void KeypointsTool::move(QMouseEvent&, const QPointF&)
{
    ctx.overrideCursor(CURSOR_DRAW);
    if (current)
        ctx.repaint();
}

void KeypointsTool::keyPress(QKeyEvent& event)
{
    if (!current) {
        CanvasTool::keyPress(event);
    } else if (event.key() == Qt::Key_Escape) {
        cancel();
    } else if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        finish();
    } else if (event.key() == Qt::Key_N && event.modifiers() == Qt::NoModifier) {
        place(QPointF(), KEYPOINT_UNLABELLED);
    } else {
        CanvasTool::keyPress(event);
    }
}

void KeypointsTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    if (current)
        current->paint(p, style);
}

void KeypointsTool::cancel()
{
    if (!current)
        return;
    current.reset();
    ctx.drawingStarted(false);
    ctx.status(QString());
    ctx.update();
}

bool KeypointsTool::undoLastPoint()
{
    if (!current)
        return false;
    // Nothing is left to take back here, so the shape itself goes: after one click, the first undo
    // empties entry 0 and the second cancels.
    if (next == 0) {
        cancel();
        return true;
    }
    --next;
    current->points[next] = QPointF();
    current->visibility[next] = KEYPOINT_UNLABELLED;
    showStatus();
    ctx.update();
    return true;
}

void KeypointsTool::finish()
{
    // Emptied before the shape is handed over, so the tool is already idle during addShape; `done`
    // keeps the shape alive meanwhile.
    const ShapePtr done = std::exchange(current, nullptr);
    ctx.status(QString());
    ctx.addShape(done);
}

void KeypointsTool::showStatus()
{
    const SkeletonTemplate* kind = skeleton();
    if (!kind)
        return;
    ctx.status(QCoreApplication::translate("markora::Canvas", "%1 — 第 %2 个，共 %3 个；N 跳过，Shift+单击标为隐藏")
                   .arg(kind->keypoints[next])
                   .arg(next + 1)
                   .arg(kind->size()));
}

} // namespace markora
