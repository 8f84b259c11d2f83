// The box outline: drag, outline with GrabCut, correct with strokes, accept.
#include "widgets/canvas/tools/box_outline_tool.h"

#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_context.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace markora {

namespace {

// In image pixels; the overlay draws a stroke twice this wide, 6.
constexpr int STROKE_RADIUS = 3;

} // namespace

void BoxOutlineTool::reset()
{
    dragging = false;
    stroking = false;
    proposal.clear();
    strokes.clear();
}

void BoxOutlineTool::press(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton)
        return;
    // While a proposal stands no new box can be started: a plain click accepts it, and Shift
    // begins a correcting stroke.
    if (!proposal.isEmpty()) {
        if (event.modifiers() & Qt::ShiftModifier)
            startStroke(event.modifiers(), pos);
        else
            finish(proposal);
        return;
    }
    // A drag has to begin on the image; after that, track() clamps its moving end.
    if (ctx.outOfPixmap(pos))
        return;
    dragging = true;
    boxStart = boxEnd = pos;
    ctx.drawingStarted(true);
    ctx.update();
}

void BoxOutlineTool::startStroke(Qt::KeyboardModifiers mods, const QPointF& pos)
{
    // Shift-drag paints a stroke: object, or background with Ctrl held too.
    stroking = true;
    assist::Stroke stroke;
    stroke.foreground = !(mods & Qt::ControlModifier);
    stroke.radius = STROKE_RADIUS;
    stroke.points.push_back(pixelOf(pos));
    // Stored at once because track() appends to the last stroke, and a Shift+click without
    // movement still hands its one point to outline().
    strokes.push_back(stroke);
    ctx.update();
}

void BoxOutlineTool::track(QMouseEvent& event, const QPointF& pos)
{
    const QSize size = ctx.imageSize();
    if (dragging) {
        // Stops at the last pixel: an image 100 wide allows x from 0 to 99.
        boxEnd = QPointF(std::clamp(pos.x(), 0.0, size.width() - 1.0), std::clamp(pos.y(), 0.0, size.height() - 1.0));
    } else if (stroking && (event.buttons() & Qt::LeftButton) && !strokes.empty()) {
        strokes.back().points.push_back(pixelOf(pos));
    } else {
        return;
    }
    ctx.update();
}

void BoxOutlineTool::release(QMouseEvent& event, const QPointF& pos)
{
    if (event.button() != Qt::LeftButton) {
        OutlineTool::release(event, pos);
        return;
    }
    if (dragging) {
        dragging = false;
        const QRectF rect = QRectF(boxStart, boxEnd).normalized();
        // The second corner of a cv::Rect is exclusive, hence the + 1. A drag from x 10.4 to 20.2
        // gives 10 and 22, covering pixels 10 to 21; an end clamped to 99 gives 100, the edge of a
        // 100 wide image.
        box = cv::Rect(cv::Point(static_cast<int>(std::floor(rect.left())), static_cast<int>(std::floor(rect.top()))),
            cv::Point(static_cast<int>(std::ceil(rect.right())) + 1, static_cast<int>(std::ceil(rect.bottom())) + 1));
        // Strokes correct one particular box, so a new box starts without them.
        strokes.clear();
        outline();
    } else if (stroking) {
        stroking = false;
        // The box stays as dragged, and GrabCut runs again with every stroke made so far.
        outline();
    }
}

void BoxOutlineTool::accept()
{
    // During a stroke the proposal does not reflect it yet, so accepting waits until the release
    // has outlined again.
    if (!proposal.isEmpty() && !stroking)
        finish(proposal);
}

void BoxOutlineTool::outline()
{
    proposal = toPolygon(assist::grabCutOutline(ctx.shownImage(), box, strokes, ctx.assistEpsilon()));
    // Fewer than three points enclose no area.
    if (proposal.size() < 3) {
        ctx.status(QCoreApplication::translate("markora::Canvas", "未找到轮廓"));
        cancel();
    }
    ctx.update();
}

void BoxOutlineTool::paintOverlay(QPainter& p, const Shape::Defaults& style)
{
    // Thicker in image units when zoomed out, but at least 1: scale 0.5 gives 4, scale 4 gives 0.5
    // raised to 1.
    QPen pen(style.line_color, std::max(1.0, 2.0 / ctx.scale()));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    if (dragging)
        p.drawRect(QRectF(boxStart, boxEnd).normalized());
    if (proposal.isEmpty())
        return;
    p.setBrush(style.fill_color);
    p.drawPolygon(proposal);
    // The fill is meant for the proposal alone; strokes are drawn as lines, green for object and
    // red for background.
    p.setBrush(Qt::NoBrush);
    for (const assist::Stroke& stroke : strokes) {
        p.setPen(QPen(stroke.foreground ? QColor(0, 200, 0) : QColor(220, 0, 0), 2.0 * stroke.radius, Qt::SolidLine,
            Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(toPolygon(stroke.points));
    }
}

} // namespace markora
