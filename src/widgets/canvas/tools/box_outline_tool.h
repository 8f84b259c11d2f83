#pragma once
// The box outline ("ai_polygon_box"): a box dragged round an object is outlined by GrabCut;
// Shift+drag marks more object (with Ctrl: background) and outlines again; Return or a click
// accepts the proposal.
#include "widgets/canvas/tools/outline_tool.h"

#include "core/assisted_outline.h"

namespace markora {

class BoxOutlineTool : public OutlineTool
{
public:
    using OutlineTool::OutlineTool;

    void press(QMouseEvent& event, const QPointF& pos) override;
    void release(QMouseEvent& event, const QPointF& pos) override;
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;

protected:
    bool busy() const override { return dragging || !proposal.isEmpty(); }
    void reset() override;
    void track(QMouseEvent& event, const QPointF& pos) override;
    void accept() override;

private:
    void startStroke(Qt::KeyboardModifiers mods, const QPointF& pos);
    void outline();

    bool dragging = false;
    QPointF boxStart, boxEnd;
    cv::Rect box;
    QPolygonF proposal;
    std::vector<assist::Stroke> strokes;
    bool stroking = false;
};

} // namespace markora
