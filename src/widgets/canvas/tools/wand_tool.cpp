// The magic wand: one click, one outline.
#include "widgets/canvas/tools/wand_tool.h"

#include "core/assisted_outline.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace markora {

namespace {

constexpr int WAND_TOLERANCE_STEP = 4;

} // namespace

void WandTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton || ctx.outOfPixmap(pos))
        return;
    finish(toPolygon(assist::wandOutline(ctx.shownImage(), pixelOf(pos), ctx.wandTolerance(), ctx.assistEpsilon())));
}

bool WandTool::wheel(QWheelEvent& event)
{
    if (event.modifiers() != Qt::AltModifier)
        return false;
    // With Alt held some platforms turn the vertical wheel into a horizontal one.
    const QPoint delta = event.angleDelta();
    const int steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    if (steps != 0)
        ctx.setWandTolerance(ctx.wandTolerance() + steps * WAND_TOLERANCE_STEP);
    event.accept();
    return true;
}

} // namespace markora
