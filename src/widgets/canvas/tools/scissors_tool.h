#pragma once
// The scissors ("scissors_polygon"): clicked anchors joined by paths that follow the image's
// edges; a click on the first anchor closes the outline, Backspace takes the last anchor back.
#include "widgets/canvas/tools/outline_tool.h"

#include "core/assisted_outline.h"

namespace markora {

class ScissorsTool : public OutlineTool
{
public:
    using OutlineTool::OutlineTool;

    void press(QMouseEvent& event, const QPointF& pos) override;
    void paintOverlay(QPainter& p, const Shape::Defaults& style) override;
    bool undoLastPoint() override;

protected:
    bool busy() const override { return !anchors.empty(); }
    void reset() override;
    void track(QMouseEvent& event, const QPointF& pos) override;
    void stepBack() override { undoLastPoint(); }

private:
    void start(const QPointF& pos);

    std::vector<cv::Point> anchors;
    std::vector<size_t> anchorAt; ///< index of each anchor in `committed`
    std::vector<cv::Point> committed; ///< the path through the anchors placed so far
    std::vector<cv::Point> live; ///< from the last anchor to the pointer
    bool closing = false; ///< the pointer is on the first anchor
    assist::LiveWire wire;
};

} // namespace markora
