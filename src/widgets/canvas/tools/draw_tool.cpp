// Drawing the six shape types: the shape in progress, its preview, keeping points inside the
// image, snapping shut, finishing and taking a finished shape back.
#include "widgets/canvas/tools/draw_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace markora {

DrawTool::DrawTool(ToolContext& context, const QString& type)
    : CanvasTool(context)
    , shapeType(type)
    , line(std::make_shared<Shape>())
{
}

void DrawTool::move(QMouseEvent&, const QPointF& pos)
{
    // The preview takes on the tool's type with each move, so both parts of the overlay are
    // painted as the same kind of shape.
    line->setShapeType(shapeType);
    ctx.overrideCursor(CURSOR_DRAW);
    if (!current) {
        ctx.repaint();
        return;
    }
    preview(snapped(pos));
    ctx.repaint();
    // The enlarged first vertex shows in this repaint only; each move decides afresh.
    current->highlightClear();
}

// Clips along the way from the last point set to the pointer, so it needs a shape in progress;
// move calls it only after its check of current.
QPointF DrawTool::snapped(const QPointF& pos)
{
    return ctx.outOfPixmap(pos) ? ctx.intersectionPoint((*current)[-1], pos) : pos;
}

void DrawTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton)
        return;
    if (current) {
        // New points come from the preview, which is already clipped and snapped.
        extend(event, line->size() >= 2 ? (*line)[1] : (*current)[-1]);
        return;
    }
    if (ctx.outOfPixmap(pos))
        return;
    current = std::make_shared<Shape>(std::nullopt, std::nullopt, shapeType);
    current->addPoint(pos);
    // A point is complete with its first click, so it goes to finalise without drawingStarted
    // being announced.
    if (shapeType == QLatin1String("point")) {
        finalise();
        return;
    }
    // Both ends start at the click, so a second click without a move in between still finds an end
    // point in (*line)[1].
    line->points = {pos, pos};
    ctx.drawingStarted(true);
    ctx.update();
}

void DrawTool::doubleClick(QMouseEvent&, const QPointF&)
{
    // The first press of the double click has already added a point, which is taken off again.
    // With 4 points 3 remain and the shape is finished; with 3 only 2 would remain, so drawing
    // goes on.
    if (ctx.doubleClickCloses() && canFinish() && current->size() > 3) {
        current->popPoint();
        finalise();
    }
}

void DrawTool::keyPress(QKeyEvent& event)
{
    if (event.key() == Qt::Key_Escape && current)
        cancel();
    else if (event.key() == Qt::Key_Return && canFinish())
        finalise();
    else
        CanvasTool::keyPress(event);
}

void DrawTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    if (current) {
        current->paint(p, style);
        line->paint(p, style);
    }
}

void DrawTool::cancel()
{
    if (!current)
        return;
    current.reset();
    ctx.drawingStarted(false);
    ctx.update();
}

void DrawTool::finalise()
{
    if (!current)
        return;
    // current is emptied before the shape is handed over, so inProgress() is already null while
    // addShape runs.
    const ShapePtr done = std::exchange(current, nullptr);
    ctx.addShape(done);
}

bool DrawTool::resume(const ShapePtr& shape)
{
    current = shape;
    current->setOpen();
    // A shape without points cannot be continued, and current must not be left pointing to one.
    if (current->size() == 0) {
        current.reset();
        return false;
    }
    resumeFrom();
    return true;
}

bool DrawTool::undoLastPoint()
{
    if (!current || current->isClosed())
        return false;
    current->popPoint();
    if (current->size() > 0) {
        // The preview starts at the last point, so it has to move back to the point before the one
        // removed.
        if (line->size() > 0)
            (*line)[0] = (*current)[-1];
        else
            line->points = {(*current)[-1]};
    } else {
        current.reset();
        ctx.drawingStarted(false);
    }
    ctx.update();
    return true;
}

// ---- Polygon and line strip ----

QPointF PolygonTool::snapped(const QPointF& pos)
{
    if (ctx.outOfPixmap(pos))
        return ctx.intersectionPoint((*current)[-1], pos);
    // The snap needs two points, otherwise the first point would attract the pointer right after
    // it was set. Returning the first corner itself, not the pointer, gives the closing click
    // exactly its coordinates.
    if (ctx.snapping() && current->size() > 1 && ctx.closeEnough(pos, (*current)[0])) {
        ctx.overrideCursor(CURSOR_POINT);
        current->highlightVertex(0, Shape::NEAR_VERTEX);
        return (*current)[0];
    }
    return pos;
}

void PolygonTool::preview(const QPointF& pos)
{
    line->points = {(*current)[-1], pos};
}

void PolygonTool::extend(QMouseEvent&, const QPointF& end)
{
    current->addPoint(end);
    if (line->size() >= 2)
        (*line)[0] = (*current)[-1];
    else
        line->points = {(*current)[-1], (*current)[-1]};
    // Whether the click closed the polygon is read from the shape once the point is in.
    if (current->isClosed())
        finalise();
}

void PolygonTool::resumeFrom()
{
    line->points = {(*current)[-1], (*current)[0]};
}

void PolygonTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    DrawTool::paintOverlay(p, style);
    if (!ctx.fillDrawing() || !current || current->size() < 2)
        return;
    // A copy takes the pointer's corner and the fill, so neither ends up in the shape in progress.
    // Two points set plus the pointer make the smallest filled area, a triangle.
    ShapePtr filled = current->copy();
    if (line->size() >= 2)
        filled->addPoint((*line)[1]);
    filled->fill = true;
    filled->paint(p, style);
}

void LineStripTool::extend(QMouseEvent& event, const QPointF& end)
{
    current->addPoint(end);
    if (line->size() >= 2)
        (*line)[0] = (*current)[-1];
    else
        line->points = {(*current)[-1], (*current)[-1]};
    // The point is added first, so the Ctrl+click's own position becomes the end of the strip. The
    // comparison is exact: Ctrl together with Shift only adds a point.
    if (event.modifiers() == Qt::ControlModifier)
        finalise();
}

// ---- Rectangle, circle, line ----

void TwoPointTool::preview(const QPointF& pos)
{
    line->points = {(*current)[0], pos};
    // A circle's outline is drawn from centre and rim; the other two close their outline.
    if (shapeType != QLatin1String("circle"))
        line->close();
}

void TwoPointTool::extend(QMouseEvent&, const QPointF& end)
{
    // The points are replaced, not appended, so the shape ends with exactly two. While drawing it
    // holds one, so canFinish() stays false and Return does not end it.
    current->points = {(*current)[0], end};
    finalise();
}

// ---- Point ----

void PointTool::preview(const QPointF&)
{
    line->points = {(*current)[0]};
    line->close();
}

void PointTool::extend(QMouseEvent&, const QPointF&)
{
    finalise();
}

} // namespace markora
