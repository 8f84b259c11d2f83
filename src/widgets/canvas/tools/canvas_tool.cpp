// What most tools do with a right-button release and the Alt key.
#include "widgets/canvas/tools/canvas_tool.h"

#include "widgets/canvas/tools/tool_context.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace markora {

void CanvasTool::release(QMouseEvent& event, const QPointF&)
{
    if (event.button() == Qt::RightButton)
        ctx.openContextMenu(event);
}

void CanvasTool::keyPress(QKeyEvent& event)
{
    if (event.modifiers() == Qt::AltModifier)
        ctx.setSnapping(false);
}

void CanvasTool::keyRelease(QKeyEvent& event)
{
    if (event.modifiers() == Qt::NoModifier)
        ctx.setSnapping(true);
}

} // namespace markora
