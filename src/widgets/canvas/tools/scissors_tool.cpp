// The scissors: anchors, the live wire between them, closing and stepping back.
#include "widgets/canvas/tools/scissors_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace markora {

void ScissorsTool::reset()
{
    // The three anchor and path lists must be cleared together, since `anchorAt` holds indexes
    // into `committed`. The wire is left alone because start prepares it again from the next first
    // anchor.
    anchors.clear();
    anchorAt.clear();
    committed.clear();
    live.clear();
    closing = false;
}

void ScissorsTool::start(const QPointF& pos)
{
    if (ctx.outOfPixmap(pos))
        return;
    const cv::Point p = pixelOf(pos);
    anchors = {p};
    anchorAt = {0};
    committed = {p};
    live.clear();
    // The wire is prepared from the newest anchor, so each later path call only has to name its
    // target.
    wire.prepare(ctx.shownImage(), p);
    ctx.drawingStarted(true);
    ctx.update();
}

void ScissorsTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton)
        return;
    if (anchors.empty()) {
        start(pos);
        return;
    }
    // `closing` was decided by the last pointer move; the exact first anchor is used so that the
    // leg ends on it and not merely near it.
    const cv::Point target = closing ? anchors.front() : pixelOf(pos);
    const std::vector<cv::Point> leg = wire.path(target);
    // The leg begins with the last anchor, which is already the end of `committed`, so it is
    // skipped. With 10 committed points, a leg of 6 makes 15 and the new anchor is recorded at
    // index 14.
    if (leg.size() > 1)
        committed.insert(committed.end(), leg.begin() + 1, leg.end());
    if (closing) {
        std::vector<cv::Point> closed = committed;
        closed.pop_back(); // the first anchor again
        finish(toPolygon(assist::simplifyLiveWire(closed, ctx.assistEpsilon())));
        return;
    }
    anchors.push_back(target);
    anchorAt.push_back(committed.size() - 1);
    live.clear();
    wire.prepare(ctx.shownImage(), target);
    ctx.update();
}

void ScissorsTool::track(QMouseEvent&, const QPointF& pos)
{
    if (anchors.empty() || !wire.prepared())
        return;
    const cv::Point first = anchors.front();
    // A single anchor cannot close, or the pointer resting near the first click would end the
    // outline at once. With snapping off, clicks near the first anchor just add anchors.
    closing = anchors.size() > 1 && ctx.snapping() && ctx.closeEnough(pos, QPointF(first.x, first.y));
    if (closing)
        ctx.overrideCursor(CURSOR_POINT);
    live = wire.path(closing ? first : pixelOf(pos));
    ctx.update();
}

bool ScissorsTool::undoLastPoint()
{
    if (anchors.empty())
        return false;
    if (anchors.size() == 1) {
        cancel();
        return true;
    }
    anchors.pop_back();
    anchorAt.pop_back();
    // Cuts the path back to the anchor that is now last: with indexes 0, 14 and 30, removing the
    // third leaves 14 and keeps 15 points.
    committed.resize(anchorAt.back() + 1);
    live.clear();
    closing = false;
    // The wire still starts from the removed anchor and has to be prepared again from the
    // remaining one.
    wire.prepare(ctx.shownImage(), anchors.back());
    ctx.update();
    return true;
}

void ScissorsTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    if (anchors.empty())
        return;
    // Sizes are divided by the scale to stay steady on screen, with a floor in image units: at
    // scale 0.5 the half side of an anchor is 8, at scale 4 it is held at 2.
    const double s = ctx.scale();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(style.line_color, std::max(1.0, 2.0 / s)));
    p.drawPolyline(toPolygon(committed));
    p.drawPolyline(toPolygon(live));
    const double r = std::max(2.0, 4.0 / s);
    p.setBrush(style.vertex_fill_color);
    for (const cv::Point& anchor : anchors)
        p.drawRect(QRectF(anchor.x - r, anchor.y - r, 2 * r, 2 * r));
}

} // namespace markora
