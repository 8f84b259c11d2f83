// The split tool: placing, ending and showing the cut line.
#include "widgets/canvas/tools/split_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace markora {

namespace {

/// The types a cut can apply to: those that enclose an area as one outline.
bool cuttable(const Shape& shape)
{
    return shape.shape_type() == QLatin1String("polygon") || shape.shape_type() == QLatin1String("rectangle")
        || shape.shape_type() == QLatin1String("circle");
}

} // namespace

bool SplitTool::keepsSelection(const QList<ShapePtr>& selection) const
{
    return selection.size() == 1 && cuttable(*selection.front());
}

ShapePtr SplitTool::cutTarget() const
{
    const ShapeList& selection = ctx.selection();
    // A selection the shape list no longer holds (an undo replaced the shapes) cuts nothing.
    if (!keepsSelection(selection) || !ctx.shapes().contains(selection.front()))
        return nullptr;
    return selection.front();
}

void SplitTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton)
        return;
    pointer = pos;
    if (line.isEmpty()) {
        target = cutTarget();
        if (!target) {
            ctx.status(QCoreApplication::translate("markora::Canvas", "请先选择一个多边形、矩形或圆, 再画出切线"));
            return;
        }
        pressed = true;
        ctx.drawingStarted(true);
    } else if (ctx.closeEnough(pos, line.back())) {
        return; // the second press of a double click lands on the point just placed
    }
    line.append(pos);
    ctx.update();
}

void SplitTool::move(QMouseEvent&, const QPointF& pos)
{
    ctx.overrideCursor(CURSOR_DRAW);
    pointer = pos;
    if (!line.isEmpty())
        ctx.update();
}

void SplitTool::release(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton) {
        CanvasTool::release(event, pos);
        return;
    }
    // A drag from the first press is a straight cut on its own.
    const bool dragged = pressed && line.size() == 1 && !ctx.closeEnough(pos, line.front());
    pressed = false;
    if (dragged) {
        line.append(pos);
        finish();
    }
}

void SplitTool::doubleClick(QMouseEvent& event, const QPointF&)
{
    if (event.button() == Qt::LeftButton && canFinish())
        finish();
}

void SplitTool::keyPress(QKeyEvent& event)
{
    if (!line.isEmpty()) {
        switch (event.key()) {
        case Qt::Key_Escape:
            cancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (canFinish())
                finish();
            return;
        case Qt::Key_Backspace:
            undoLastPoint();
            return;
        default:
            break;
        }
    }
    CanvasTool::keyPress(event);
}

bool SplitTool::undoLastPoint()
{
    if (line.isEmpty())
        return false;
    line.removeLast();
    if (line.isEmpty())
        cancel();
    ctx.update();
    return true;
}

void SplitTool::cancel()
{
    const bool busy = !line.isEmpty();
    line.clear();
    target.reset();
    pressed = false;
    if (busy)
        ctx.drawingStarted(false);
    ctx.update();
}

void SplitTool::finish()
{
    const QVector<QPointF> cut = std::exchange(line, {});
    const ShapePtr shape = std::exchange(target, nullptr);
    pressed = false;
    ctx.drawingStarted(false);
    ctx.update();
    // The receiver may replace the shapes and leave this mode before it returns.
    if (ctx.shapes().contains(shape))
        ctx.cutDrawn(shape, cut);
}

void SplitTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    if (line.isEmpty())
        return;
    const double s = ctx.scale();
    QPolygonF shown(line);
    shown.append(pointer);
    p.setBrush(Qt::NoBrush);
    QPen pen(style.select_line_color, std::max(1.0, 2.0 / s), Qt::DashLine);
    p.setPen(pen);
    p.drawPolyline(shown);
    const double r = std::max(2.0, 4.0 / s);
    p.setPen(QPen(style.line_color, std::max(1.0, 1.0 / s)));
    p.setBrush(style.vertex_fill_color);
    for (const QPointF& point : line)
        p.drawRect(QRectF(point.x() - r, point.y() - r, 2 * r, 2 * r));
}

} // namespace markora
