// The assisted tools' shared steps: cursor, keys, cancelling and the finished polygon.
#include "widgets/canvas/tools/outline_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_context.h"

#include <opencv2/core.hpp>

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace markora {

void OutlineTool::move(QMouseEvent& event, const QPointF& pos)
{
    // Set before track so that a tool can replace the cursor there, as the scissors do over their
    // first anchor.
    ctx.overrideCursor(CURSOR_DRAW);
    track(event, pos);
}

void OutlineTool::keyPress(QKeyEvent& event)
{
    // While idle these keys go to the base class like any others.
    if (busy()) {
        switch (event.key()) {
        case Qt::Key_Escape:
            cancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept();
            return;
        case Qt::Key_Backspace:
            stepBack();
            return;
        default:
            break;
        }
    }
    CanvasTool::keyPress(event);
}

void OutlineTool::cancel()
{
    // Read before reset, which empties the state busy() looks at; an idle tool thus never reports
    // a drawing as ended.
    const bool wasBusy = busy();
    reset();
    if (wasBusy)
        ctx.drawingStarted(false);
    ctx.update();
}

void OutlineTool::finish(QPolygonF polygon) // a copy: the proposal it is often given is cleared below
{
    // Fewer than three points enclose no area, so the work is dropped through cancel, which also
    // reports the drawing as ended.
    if (polygon.size() < 3) {
        ctx.status(QCoreApplication::translate("markora::Canvas", "未找到轮廓"));
        cancel();
        return;
    }
    // The tool is cleared first so that it is no longer busy when the canvas receives the shape.
    reset();
    const auto shape = std::make_shared<Shape>(std::nullopt, std::nullopt, QStringLiteral("polygon"));
    for (const QPointF& p : polygon)
        shape->addPoint(p);
    ctx.addShape(shape);
}

cv::Point OutlineTool::pixelOf(const QPointF& pos) const
{
    const QSize size = ctx.imageSize();
    // Rounding can step past the edge: in an image 640 wide, x = 639.7 rounds to 640 and is
    // clamped to 639. The inner max keeps the upper bound from falling below 0 for an empty size,
    // which std::clamp does not allow.
    return cv::Point(std::clamp(static_cast<int>(std::lround(pos.x())), 0, std::max(0, size.width() - 1)),
        std::clamp(static_cast<int>(std::lround(pos.y())), 0, std::max(0, size.height() - 1)));
}

QPolygonF OutlineTool::toPolygon(const std::vector<cv::Point>& outline)
{
    QPolygonF polygon;
    polygon.reserve(static_cast<int>(outline.size()));
    for (const cv::Point& p : outline)
        polygon.append(QPointF(p.x, p.y));
    return polygon;
}

} // namespace markora
