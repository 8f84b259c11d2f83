// Canvas drawing modes: the shape in progress, its preview, keeping points inside the image,
// snapping shut, finishing and taking a finished shape back.
#include "core/geometry.h"
#include "widgets/canvas.h"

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

void Canvas::drawingMouseMove(const QPointF& rawPos)
{
    line->setShapeType(_createMode);
    overrideCursor(CURSOR_DRAW);
    if (!current) {
        repaint();
        return;
    }

    QPointF pos = rawPos;
    if (outOfPixmap(pos)) {
        pos = intersectionPoint((*current)[-1], pos);
    } else if (snapping && current->size() > 1 && _createMode == QLatin1String("polygon")
               && closeEnough(pos, (*current)[0])) {
        pos = (*current)[0];
        overrideCursor(CURSOR_POINT);
        current->highlightVertex(0, Shape::NEAR_VERTEX);
    }

    if (isOneOf(_createMode, {"polygon", "linestrip"})) {
        line->points = {(*current)[-1], pos};
    } else if (_createMode == QLatin1String("rectangle") || _createMode == QLatin1String("line")) {
        line->points = {(*current)[0], pos};
        line->close();
    } else if (_createMode == QLatin1String("circle")) {
        line->points = {(*current)[0], pos};
        line->setShapeType(QStringLiteral("circle"));
    } else if (_createMode == QLatin1String("point")) {
        line->points = {(*current)[0]};
        line->close();
    }

    repaint();
    // The enlarged first vertex shows in this repaint only; each move decides afresh.
    current->highlightClear();
}

void Canvas::drawingMousePress(QMouseEvent* event, const QPointF& pos)
{
    if (event->button() != Qt::LeftButton)
        return;

    if (current) {
        // New points come from the preview, which is already clipped and snapped.
        const QPointF end = line->size() >= 2 ? (*line)[1] : (*current)[-1];
        if (isOneOf(_createMode, {"polygon", "linestrip"})) {
            current->addPoint(end);
            if (line->size() >= 2)
                (*line)[0] = (*current)[-1];
            else
                line->points = {(*current)[-1], (*current)[-1]};
            if (_createMode == QLatin1String("polygon") ? current->isClosed()
                                                         : event->modifiers() == Qt::ControlModifier)
                finalise();
        } else if (isOneOf(_createMode, {"rectangle", "circle", "line"})) {
            current->points = {(*current)[0], end};
            finalise();
        } else {
            finalise();
        }
        return;
    }

    if (outOfPixmap(pos))
        return;
    current = std::make_shared<Shape>(std::nullopt, std::nullopt, _createMode);
    current->addPoint(pos);
    if (_createMode == QLatin1String("point")) {
        finalise();
        return;
    }
    line->points = {pos, pos};
    setHiding();
    emit drawingPolygon(true);
    update();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent*)
{
    if (!double_click || *double_click != QLatin1String("close"))
        return;
    if (canCloseShape() && current->size() > 3) {
        current->popPoint();
        finalise();
    }
}

void Canvas::drawingKeyPress(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && current) {
        dropCurrent();
    } else if (event->key() == Qt::Key_Return && canCloseShape()) {
        finalise();
    } else if (event->modifiers() == Qt::AltModifier) {
        snapping = false;
    }
}

void Canvas::drawingKeyRelease(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier)
        snapping = true;
}

void Canvas::dropCurrent()
{
    current.reset();
    emit drawingPolygon(false);
    update();
}

void Canvas::finalise()
{
    if (!current)
        return;
    current->close();
    shapes.append(current);
    storeShapes();
    current.reset();
    setHiding(false);
    emit newShape();
    update();
}

bool Canvas::canCloseShape() const
{
    return drawing() && current && current->size() > 2;
}

bool Canvas::closeEnough(const QPointF& p1, const QPointF& p2) const
{
    return distance(p1 - p2) < epsilon / scale;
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
            candidates.append({distance(mid - end), i, point});
        }
    }
    return candidates;
}

QPointF Canvas::intersectionPoint(const QPointF& p1, const QPointF& p2) const
{
    const double w = pixmap.width();
    const double h = pixmap.height();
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
    if (shapes.isEmpty())
        return nullptr;
    const ShapePtr last = shapes.last();
    last->label = text;
    last->flags = flags;
    if (!shapesBackups.isEmpty())
        shapesBackups.removeLast();
    storeShapes();
    return last;
}

void Canvas::undoLastLine()
{
    if (shapes.isEmpty())
        return;
    current = shapes.takeLast();
    current->setOpen();
    if (current->size() == 0 || _createMode == QLatin1String("point")) {
        current.reset();
    } else if (isOneOf(_createMode, {"polygon", "linestrip"})) {
        line->points = {(*current)[-1], (*current)[0]};
    } else {
        current->points = {(*current)[0]};
    }
    emit drawingPolygon(current != nullptr);
}

void Canvas::undoLastPoint()
{
    if (!current || current->isClosed())
        return;
    current->popPoint();
    if (current->size() > 0) {
        if (line->size() > 0)
            (*line)[0] = (*current)[-1];
        else
            line->points = {(*current)[-1]};
    } else {
        current.reset();
        emit drawingPolygon(false);
    }
    update();
}

} // namespace markora
