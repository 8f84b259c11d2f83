#pragma once
// One way of working on the canvas: drawing a shape type, editing, an assisted outline. The
// canvas hands each event to the active tool; the tool keeps its own work in progress and
// reaches the canvas through its ToolContext only (never the window).
#include "core/shape.h"

#include <QList>
#include <QPointF>
#include <Qt>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWheelEvent;

namespace markora {

class ToolContext;

class CanvasTool
{
public:
    explicit CanvasTool(ToolContext& context)
        : ctx(context)
    {
    }
    virtual ~CanvasTool() = default;
    CanvasTool(const CanvasTool&) = delete;
    CanvasTool& operator=(const CanvasTool&) = delete;

    // ---- Events, with `pos` in image coordinates ----
    virtual void press(QMouseEvent& event, const QPointF& pos) = 0;
    virtual void move(QMouseEvent& event, const QPointF& pos) = 0;
    /// The default opens the canvas's context menu on a right-button release.
    virtual void release(QMouseEvent& event, const QPointF& pos);
    virtual void doubleClick(QMouseEvent&, const QPointF&) { }
    /// The default lets Alt turn snapping off while it is held.
    virtual void keyPress(QKeyEvent& event);
    virtual void keyRelease(QKeyEvent& event);
    /// Returns whether the tool took the wheel event (otherwise the canvas zooms or scrolls).
    virtual bool wheel(QWheelEvent&) { return false; }
    /// Paints the tool's own overlay over the shapes with `style` (at the paint's scale); the
    /// painter maps image coordinates.
    virtual void paintOverlay(QPainter&, const Shape::Defaults&) { }

    // ---- Work in progress ----
    /// Drops the work in progress, as Escape does (the mode changes).
    virtual void cancel() { }
    /// The image or the mode changed under the tool: work that belongs to the image goes.
    virtual void imageChanged() { }
    /// The shape list was replaced: a shape in progress no longer belongs to it.
    virtual void shapesReloaded() { }
    /// The shape in progress (null: none).
    virtual ShapePtr inProgress() const { return nullptr; }
    /// Takes a finished shape back for further drawing; false: this tool does not continue
    /// shapes, and the shape is dropped.
    virtual bool resume(const ShapePtr&) { return false; }
    /// Takes the last point or anchor back; returns whether there was one.
    virtual bool undoLastPoint() { return false; }
    /// Whether Return may finish the work in progress.
    virtual bool canFinish() const { return false; }
    /// Whether this selection stays when the canvas leaves edit mode for this tool (the tool
    /// works on it); otherwise entering the tool deselects.
    virtual bool keepsSelection(const QList<ShapePtr>&) const { return false; }

protected:
    ToolContext& ctx;
};

} // namespace markora
