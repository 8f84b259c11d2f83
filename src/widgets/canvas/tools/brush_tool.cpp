// The brush and the eraser: strokes painted straight into the mask's tiles, the layer told of the
// one shape that changed so a frame repaints only it.
#include "widgets/canvas/tools/brush_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace markora {

namespace {

constexpr double MIN_RADIUS = 0.5;
constexpr double MAX_RADIUS = 2000;
/// `[` and `]` shrink and grow the radius by this factor.
constexpr double RADIUS_STEP = 1.25;

} // namespace

BrushTool::BrushTool(ToolContext& context, bool eraser)
    : CanvasTool(context)
    , eraser(eraser)
{
}

void BrushTool::setRadius(double radius)
{
    _radius = std::clamp(radius, MIN_RADIUS, MAX_RADIUS);
    ctx.status(QCoreApplication::translate("markora::Canvas", "Brush radius: %1 px").arg(_radius, 0, 'f', 1));
    ctx.update();
}

ShapePtr BrushTool::strokeTarget()
{
    const ShapeList& selection = ctx.selection();
    // A selection the shape list no longer holds (replaced meanwhile) is no target.
    if (selection.size() == 1 && selection.front()->isMask() && ctx.shapes().contains(selection.front())) {
        fresh = false;
        return selection.front();
    }
    fresh = true;
    auto mask = std::make_shared<Shape>(std::nullopt, std::nullopt, QStringLiteral("mask"));
    return mask;
}

void BrushTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton || stroking)
        return;
    erasing = eraser || (event.modifiers() & Qt::ShiftModifier);
    target = strokeTarget();
    if (fresh && erasing) {
        target.reset(); // nothing to erase from
        return;
    }
    stroking = true;
    last = pos;
    ctx.drawingStarted(true);
    paintTo(pos);
}

void BrushTool::paintTo(const QPointF& pos)
{
    const QSize image = ctx.imageSize();
    PixelMask& mask = target->mask;
    mask.paintSegment(last, pos, _radius, !erasing);
    // Never beyond the image: the box is cut to it after every segment.
    if (!QRect(QPoint(0, 0), image).contains(mask.box()))
        mask.setBox(mask.box() & QRect(QPoint(0, 0), image));
    last = pos;
    if (!mask.isNull())
        target->syncMaskBox();
    if (!fresh) {
        ctx.pointsChanged(target.get());
        ctx.dragged({target.get()});
    }
    ctx.update();
}

void BrushTool::move(QMouseEvent& event, const QPointF& pos)
{
    ctx.overrideCursor(Qt::CrossCursor);
    if (stroking && (event.buttons() & Qt::LeftButton))
        paintTo(pos);
    else
        ctx.update(); // the radius circle follows the pointer
}

void BrushTool::release(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton || !stroking) {
        CanvasTool::release(event, pos);
        return;
    }
    stroking = false;
    ctx.drawingStarted(false);
    const ShapePtr done = std::exchange(target, nullptr);
    done->mask.crop();
    if (fresh) {
        if (done->mask.isNull())
            return;
        done->syncMaskBox();
        ctx.addShape(done);
        // Further strokes go on painting the new mask (the label dialog may have dropped it).
        if (ctx.shapes().contains(done))
            ctx.select({done});
        return;
    }
    if (!done->mask.isNull())
        done->syncMaskBox();
    ctx.pointsChanged(done.get());
    ctx.finishEdit(done);
    ctx.update();
}

void BrushTool::keyPress(QKeyEvent& event)
{
    if (event.key() == Qt::Key_BracketRight)
        setRadius(_radius * RADIUS_STEP);
    else if (event.key() == Qt::Key_BracketLeft)
        setRadius(_radius / RADIUS_STEP);
    else if (event.key() == Qt::Key_Escape && stroking)
        cancel();
    else if (event.key() == Qt::Key_Escape)
        ctx.deselect(); // the next stroke starts a new mask
    else
        CanvasTool::keyPress(event);
}

void BrushTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    if (target && fresh)
        target->paint(p, style);
    const QPointF at = ctx.pointer();
    if (ctx.outOfPixmap(at) && !stroking)
        return;
    QPen pen(eraser || erasing ? Qt::white : Qt::yellow);
    pen.setCosmetic(true);
    pen.setWidth(1);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at, _radius, _radius);
}

void BrushTool::cancel()
{
    if (!stroking)
        return;
    stroking = false;
    // A stroke into a new mask is dropped; one into a shape is kept, as far as it went.
    const ShapePtr done = std::exchange(target, nullptr);
    ctx.drawingStarted(false);
    if (!fresh && done) {
        ctx.pointsChanged(done.get());
        ctx.finishEdit(done);
    }
    ctx.update();
}

void BrushTool::shapesReloaded()
{
    stroking = false;
    target.reset();
}

} // namespace markora
