// Canvas drawing modes: the shape in progress, its preview, keeping points inside the image,
// snapping shut, finishing and taking a finished shape back.
#include "core/geometry.h"
#include "widgets/canvas_p.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace markora {

namespace {

bool isOneOf(const QString& mode, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (mode == QLatin1String(name))
            return true;
    }
    return false;
}

} // namespace

// Rebuilds the preview in d->line on each move. drawingMousePress() takes its new point from that
// line's second point, so the clipping and snapping done here also decide what gets stored.
void Canvas::drawingMouseMove(const QPointF& rawPos)
{
    d->line->setShapeType(d->_createMode);
    overrideCursor(CURSOR_DRAW);
    if (!d->current) {
        repaint();
        return;
    }

    QPointF pos = rawPos;
    // An outside position is clipped along the segment from the last fixed point and then does not
    // snap. Snapping waits for two points, because with one the first vertex is also the last and
    // would capture every nearby move.
    if (outOfPixmap(pos)) {
        pos = intersectionPoint((*d->current)[-1], pos);
    } else if (d->snapping && d->current->size() > 1 && d->_createMode == QLatin1String("polygon")
               && closeEnough(pos, (*d->current)[0])) {
        // The vertex is copied exactly, so the next press hands addPoint() the very coordinates of
        // the first point before isClosed() is checked.
        pos = (*d->current)[0];
        overrideCursor(CURSOR_POINT);
        d->current->highlightVertex(0, Shape::NEAR_VERTEX);
    }

    if (isOneOf(d->_createMode, {"polygon", "linestrip"})) {
        d->line->points = {(*d->current)[-1], pos};
    } else if (d->_createMode == QLatin1String("rectangle") || d->_createMode == QLatin1String("line")) {
        d->line->points = {(*d->current)[0], pos};
        d->line->close();
    } else if (d->_createMode == QLatin1String("circle")) {
        d->line->points = {(*d->current)[0], pos};
        d->line->setShapeType(QStringLiteral("circle"));
    } else if (d->_createMode == QLatin1String("point")) {
        d->line->points = {(*d->current)[0]};
        d->line->close();
    }

    // repaint() paints before it returns. With update() the paint would come after
    // highlightClear() and the enlarged vertex would not show.
    repaint();
    // The enlarged first vertex shows in this repaint only; each move decides afresh.
    d->current->highlightClear();
}

// The first press starts a shape at pos; later presses extend or complete it and ignore pos in
// favour of the preview's end.
void Canvas::drawingMousePress(QMouseEvent* event, const QPointF& pos)
{
    if (event->button() != Qt::LeftButton)
        return;

    if (d->current) {
        // New points come from the preview, which is already clipped and snapped.
        const QPointF end = d->line->size() >= 2 ? (*d->line)[1] : (*d->current)[-1];
        if (isOneOf(d->_createMode, {"polygon", "linestrip"})) {
            d->current->addPoint(end);
            if (d->line->size() >= 2)
                (*d->line)[0] = (*d->current)[-1];
            else
                d->line->points = {(*d->current)[-1], (*d->current)[-1]};
            // A polygon ends once the added point has closed it, a linestrip when Ctrl is the sole
            // modifier held; the Ctrl-click's own point is already added and stays.
            if (d->_createMode == QLatin1String("polygon") ? d->current->isClosed()
                                                         : event->modifiers() == Qt::ControlModifier)
                finalise();
        } else if (isOneOf(d->_createMode, {"rectangle", "circle", "line"})) {
            d->current->points = {(*d->current)[0], end};
            finalise();
        } else {
            finalise();
        }
        return;
    }

    // A starting point has no earlier point to clip from, so a press outside the image is ignored
    // rather than pulled to the border.
    if (outOfPixmap(pos))
        return;
    d->current = std::make_shared<Shape>(std::nullopt, std::nullopt, d->_createMode);
    d->current->addPoint(pos);
    if (d->_createMode == QLatin1String("point")) {
        finalise();
        return;
    }
    // Both ends start at pos, so a second press without a move in between still finds a valid
    // second point.
    d->line->points = {pos, pos};
    setHiding();
    emit drawingPolygon(true);
    update();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent*)
{
    if (!d->double_click || *d->double_click != QLatin1String("close"))
        return;
    // Qt delivers the first click of a double-click as an ordinary press, which has already added
    // a point; it is popped here. Four points are needed so that three remain.
    if (canCloseShape() && d->current->size() > 3) {
        d->current->popPoint();
        finalise();
    }
}

void Canvas::drawingKeyPress(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && d->current) {
        dropCurrent();
    } else if (event->key() == Qt::Key_Return && canCloseShape()) {
        finalise();
    } else if (event->modifiers() == Qt::AltModifier) {
        d->snapping = false;
    }
}

void Canvas::drawingKeyRelease(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier)
        d->snapping = true;
}

void Canvas::dropCurrent()
{
    d->current.reset();
    emit drawingPolygon(false);
    update();
}

void Canvas::finalise()
{
    if (!d->current)
        return;
    d->current->close();
    // The shape is in the list and the history, and current is null, before newShape goes out.
    // setLastLabel() and cancelLastShape() count on it being the last shape and its state the
    // newest backup.
    d->shapes.append(d->current);
    storeShapes();
    d->current.reset();
    setHiding(false);
    emit newShape();
    update();
}

bool Canvas::canCloseShape() const
{
    return drawing() && d->current && d->current->size() > 2;
}

bool Canvas::closeEnough(const QPointF& p1, const QPointF& p2) const
{
    // Dividing by the zoom keeps the reach constant on screen: an epsilon of 10 at scale 2 gives 5
    // image pixels.
    return distance(p1 - p2) < d->epsilon / d->scale;
}

QList<Canvas::EdgeCandidate> Canvas::intersectingEdges(const QPointF& start, const QPointF& end,
                                                       const std::array<QPointF, 4>& corners)
{
    const double x1 = start.x(), y1 = start.y();
    const double x2 = end.x(), y2 = end.y();
    QList<EdgeCandidate> candidates;
    for (int i = 0; i < 4; ++i) {
        const double x3 = corners[i].x(), y3 = corners[i].y();
        const double x4 = corners[(i + 1) % 4].x(), y4 = corners[(i + 1) % 4].y();
        // ua is the crossing's fraction along start to end, ub the fraction along side i. For (50,
        // 50) to (150, 50) and the right side of a 100 by 100 image, ua is 4851 / 9900 = 0.49,
        // which gives the point (99, 50).
        const double denom = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
        const double nua = (x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3);
        const double nub = (x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3);
        if (denom == 0)
            continue;
        const double ua = nua / denom;
        const double ub = nub / denom;
        if (0 <= ua && ua <= 1 && 0 <= ub && ub <= 1) {
            const QPointF point(x1 + ua * (x2 - x1), y1 + ua * (y2 - y1));
            const QPointF mid((x3 + x4) / 2, (y3 + y4) / 2);
            // The distance runs from the side's midpoint to end, not from the crossing;
            // intersectionPoint() ranks the sides by it.
            candidates.append({distance(mid - end), i, point});
        }
    }
    return candidates;
}

QPointF Canvas::intersectionPoint(const QPointF& p1, const QPointF& p2) const
{
    const double w = d->imageSize.width();
    const double h = d->imageSize.height();
    const std::array<QPointF, 4> corners{QPointF(0, 0), QPointF(w - 1, 0), QPointF(w - 1, h - 1),
                                         QPointF(0, h - 1)};
    const double x1 = std::min(std::max(p1.x(), 0.0), w - 1);
    const double y1 = std::min(std::max(p1.y(), 0.0), h - 1);
    const QPointF start(x1, y1);

    const QList<EdgeCandidate> candidates = intersectingEdges(start, p2, corners);
    // An image one pixel wide or high can leave no candidate; the clamped start is inside.
    if (candidates.isEmpty())
        return start;
    const EdgeCandidate best = *std::min_element(
        candidates.begin(), candidates.end(), [](const EdgeCandidate& a, const EdgeCandidate& b) {
            return a.d < b.d || (a.d == b.d && a.index < b.index);
        });

    // A start on the side gives ua = 0 and so exactly itself, which is why == works. In a 100 by
    // 100 image, start (99, 40) and p2 (120, 70) yield (99, 70).
    if (best.point.x() == x1 && best.point.y() == y1) {
        // Leaving right at the start, which lies on the border: slide along that side.
        const QPointF c3 = corners[best.index];
        const QPointF c4 = corners[(best.index + 1) % 4];
        if (c3.x() == c4.x())
            return {c3.x(), std::min(std::max(0.0, p2.y()), std::max(c3.y(), c4.y()))};
        return {std::min(std::max(0.0, p2.x()), std::max(c3.x(), c4.x())), c3.y()};
    }
    return best.point;
}

ShapePtr Canvas::setLastLabel(const QString& text, const Json& flags)
{
    if (d->shapes.isEmpty())
        return nullptr;
    const ShapePtr last = d->shapes.last();
    last->label = text;
    last->flags = flags;
    // finalise() stored the shape before it had this label. Replacing that backup makes drawing
    // and labelling a single undo step.
    if (!d->shapesBackups.isEmpty())
        d->shapesBackups.removeLast();
    storeShapes();
    return last;
}

void Canvas::undoLastLine()
{
    if (d->shapes.isEmpty())
        return;
    d->current = d->shapes.takeLast();
    d->current->setOpen();
    if (d->current->size() == 0 || d->_createMode == QLatin1String("point")
        || isAssistedMode(d->_createMode)) {
        d->current.reset();
    } else if (isOneOf(d->_createMode, {"polygon", "linestrip"})) {
        // The preview spans the gap from the last point to the first until the next move redraws
        // it.
        d->line->points = {(*d->current)[-1], (*d->current)[0]};
    } else {
        d->current->points = {(*d->current)[0]};
    }
    emit drawingPolygon(d->current != nullptr);
}

void Canvas::cancelLastShape()
{
    undoLastLine();
    // undoLastLine() leaves the history alone, so the backup stored when the shape was finished is
    // dropped here.
    if (!d->shapesBackups.isEmpty())
        d->shapesBackups.removeLast();
}

void Canvas::setLastGroup(std::optional<int> group_id)
{
    if (!d->shapes.isEmpty())
        d->shapes.last()->group_id = group_id;
}

void Canvas::undoLastPoint()
{
    if (drawing() && removeLastAnchor())
        return;
    if (!d->current || d->current->isClosed())
        return;
    d->current->popPoint();
    if (d->current->size() > 0) {
        if (d->line->size() > 0)
            (*d->line)[0] = (*d->current)[-1];
        else
            d->line->points = {(*d->current)[-1]};
    } else {
        // A current shape without points would break the move handler, which reads its first and
        // last points unchecked.
        d->current.reset();
        emit drawingPolygon(false);
    }
    update();
}

} // namespace markora
