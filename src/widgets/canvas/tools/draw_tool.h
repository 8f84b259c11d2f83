#pragma once
// Drawing the six shape types. DrawTool holds what they share (the shape in progress, its
// preview outline, clipping to the image, finishing); each type says how a move previews and
// how a click extends the shape. The types are a few lines each, so they share this file pair.
#include "widgets/canvas/tools/canvas_tool.h"

#include <QString>

#include <memory>

namespace markora {

class DrawTool : public CanvasTool
{
public:
    DrawTool(ToolContext& context, const QString& shapeType);

    void press(QMouseEvent& event, const QPointF& pos) override;
    void move(QMouseEvent& event, const QPointF& pos) override;
    void doubleClick(QMouseEvent& event, const QPointF& pos) override;
    void keyPress(QKeyEvent& event) override;
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;

    void cancel() override;
    void shapesReloaded() override { current.reset(); }
    ShapePtr inProgress() const override { return current; }
    bool resume(const ShapePtr& shape) override;
    bool undoLastPoint() override;
    bool canFinish() const override { return current && current->size() > 2; }

    /// The outline from the shape in progress to the pointer.
    const Shape& previewLine() const { return *line; }

protected:
    /// Points of the preview outline for the (clipped, snapped) pointer position.
    virtual void preview(const QPointF& pos) = 0;
    /// A click while a shape is in progress, at the preview's end point.
    virtual void extend(QMouseEvent& event, const QPointF& end) = 0;
    /// The preview's end point, after clipping to the image and snapping.
    virtual QPointF snapped(const QPointF& pos);
    /// Takes back a finished shape for further drawing.
    virtual void resumeFrom() { current->points = {(*current)[0]}; }
    void finalise();

    const QString shapeType;
    ShapePtr current; ///< shape in progress (null: none); never without points
    ShapePtr line; ///< preview outline while drawing
};

/// Clicks add corners; a click on the first corner closes the polygon.
class PolygonTool : public DrawTool
{
public:
    explicit PolygonTool(ToolContext& context)
        : DrawTool(context, QStringLiteral("polygon"))
    {
    }
    /// With fill drawing on, the polygon so far filled, closed through the pointer.
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;

protected:
    PolygonTool(ToolContext& context, const QString& shapeType)
        : DrawTool(context, shapeType)
    {
    }
    void preview(const QPointF& pos) override;
    void extend(QMouseEvent& event, const QPointF& end) override;
    QPointF snapped(const QPointF& pos) override;
    void resumeFrom() override;
};

/// Clicks add points; a Ctrl+click ends the strip.
class LineStripTool : public PolygonTool
{
public:
    explicit LineStripTool(ToolContext& context)
        : PolygonTool(context, QStringLiteral("linestrip"))
    {
    }
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override { DrawTool::paintOverlay(p, style); }

protected:
    void extend(QMouseEvent& event, const QPointF& end) override;
    QPointF snapped(const QPointF& pos) override { return DrawTool::snapped(pos); }
};

/// Two clicks: a rectangle's corners, a circle's centre and rim, a line's ends.
class TwoPointTool : public DrawTool
{
public:
    using DrawTool::DrawTool;

protected:
    void preview(const QPointF& pos) override;
    void extend(QMouseEvent& event, const QPointF& end) override;
};

/// One click makes the point.
class PointTool : public DrawTool
{
public:
    explicit PointTool(ToolContext& context)
        : DrawTool(context, QStringLiteral("point"))
    {
    }

protected:
    void preview(const QPointF& pos) override;
    void extend(QMouseEvent& event, const QPointF& end) override;

public:
    bool resume(const ShapePtr&) override { return false; }
};

} // namespace markora
