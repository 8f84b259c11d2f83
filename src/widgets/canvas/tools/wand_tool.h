#pragma once
// The magic wand ("wand_polygon"): a click outlines the region of similar colour around it;
// Alt+wheel changes the colour tolerance.
#include "widgets/canvas/tools/outline_tool.h"

namespace markora {

class WandTool : public OutlineTool
{
public:
    using OutlineTool::OutlineTool;

    void press(QMouseEvent& event, const QPointF& pos) override;
    bool wheel(QWheelEvent& event) override;

protected:
    bool busy() const override { return false; }
    void reset() override { }
    void track(QMouseEvent&, const QPointF&) override { }
};

} // namespace markora
