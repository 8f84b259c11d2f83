#pragma once
// Painting masks: the left button paints into the selected mask (its box grows as needed) or,
// with no mask selected, into a new one that is added, and labelled, when the stroke ends, and
// then stays selected for further strokes (Escape deselects it: the next stroke starts anew).
// Shift or the eraser erases. `[` and `]` change the radius, shown as a circle at the pointer;
// each stroke is one undo step.
#include "widgets/canvas/tools/canvas_tool.h"

#include <QRectF>

namespace markora {

class BrushTool : public CanvasTool
{
public:
    /// `eraser`: the left button erases, as Shift does with the brush.
    BrushTool(ToolContext& context, bool eraser = false);

    void press(QMouseEvent& event, const QPointF& pos) override;
    void move(QMouseEvent& event, const QPointF& pos) override;
    void release(QMouseEvent& event, const QPointF& pos) override;
    void keyPress(QKeyEvent& event) override;
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;

    void cancel() override;
    void imageChanged() override { cancel(); }
    void shapesReloaded() override;
    ShapePtr inProgress() const override { return stroking && fresh ? target : nullptr; }
    /// One selected mask stays selected: strokes paint into it.
    bool keepsSelection(const QList<ShapePtr>& selection) const override
    {
        return selection.size() == 1 && selection.front()->isMask();
    }

    /// Brush radius in image pixels.
    double radius() const { return _radius; }
    void setRadius(double radius);

private:
    /// The selected mask, or a new one with no pixels yet.
    ShapePtr strokeTarget();
    void paintTo(const QPointF& pos);

    const bool eraser;
    double _radius = 10;
    bool stroking = false;
    bool erasing = false;
    bool fresh = false; ///< target is a new mask, not yet among the shapes
    ShapePtr target;
    QPointF last;
};

} // namespace markora
