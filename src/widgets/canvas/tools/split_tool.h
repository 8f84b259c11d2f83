#pragma once
// Cutting a shape ("split"): the shape selected when the mode starts is cut along a line the
// user draws. Clicks place the line's points (a drag from the first press draws a straight
// line at once); a double click or Return ends the line, Backspace takes a point back and
// Escape drops the line. The finished line goes out through the canvas's cutDrawn signal; the
// receiver makes the pieces.
#include "widgets/canvas/tools/canvas_tool.h"

#include <QVector>

namespace markora {

class SplitTool : public CanvasTool
{
public:
    using CanvasTool::CanvasTool;

    void press(QMouseEvent& event, const QPointF& pos) override;
    void move(QMouseEvent& event, const QPointF& pos) override;
    void release(QMouseEvent& event, const QPointF& pos) override;
    void doubleClick(QMouseEvent& event, const QPointF& pos) override;
    void keyPress(QKeyEvent& event) override;
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;

    void cancel() override;
    void imageChanged() override { cancel(); }
    void shapesReloaded() override { cancel(); }
    bool undoLastPoint() override;
    bool canFinish() const override { return line.size() > 1; }
    /// One polygon, rectangle or circle stays selected while the mode lasts: it is what is cut.
    bool keepsSelection(const QList<ShapePtr>& selection) const override;

    /// The points placed so far.
    const QVector<QPointF>& points() const { return line; }

private:
    /// The one shape a cut may apply to now (null: none).
    ShapePtr cutTarget() const;
    void finish();

    QVector<QPointF> line;
    ShapePtr target;
    QPointF pointer;
    bool pressed = false; ///< the left button is down since the line's first press
};

} // namespace markora
