// Canvas edit mode: hover highlights, selecting by click, dragging vertices and selections
// inside the image, arrow keys, vertex insertion and removal, right-button copy/move drags.
#include "widgets/canvas.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace markora {

namespace {

/// Whether a zero-length edge (equal consecutive vertices, or a single vertex) makes the
/// shape's nearest edge lie at distance 0 from every position.
bool hasZeroLengthEdge(const Shape& shape)
{
    const QVector<QPointF>& pts = shape.points;
    const int n = pts.size();
    for (int i = 0; i < n; ++i) {
        const QPointF& a = pts[(i + n - 1) % n];
        const QPointF& b = pts[i];
        if (a.x() == b.x() && a.y() == b.y())
            return true;
    }
    return false;
}

/// A cheap test that rules out every hover case (vertex, edge, inside) for most shapes.
bool mayHit(const Shape& shape, const QPointF& pos, double tolerance)
{
    if (shape.points.isEmpty())
        return false;
    const QRectF box = detail::pointBounds(shape);
    const QRectF reach = box.adjusted(-tolerance, -tolerance, tolerance, tolerance);
    if (pos.x() >= reach.left() && pos.x() <= reach.right() && pos.y() >= reach.top()
        && pos.y() <= reach.bottom())
        return true;
    return shape.canAddPoint() && hasZeroLengthEdge(shape);
}

bool mayContain(const Shape& shape, const QPointF& pos)
{
    const QRectF box = detail::pointBounds(shape);
    return !shape.points.isEmpty() && pos.x() >= box.left() && pos.x() <= box.right()
        && pos.y() >= box.top() && pos.y() <= box.bottom();
}

/// Integer part toward zero: -3.7 counts as -3.
double truncated(double value)
{
    return std::trunc(value);
}

} // namespace

// ---- Mouse ----

void Canvas::editMouseMove(QMouseEvent* event, const QPointF& pos)
{
    if (event->buttons() & Qt::RightButton) {
        if (!selectedShapesCopy.isEmpty() && detail::isSet(prevPoint)) {
            overrideCursor(CURSOR_MOVE);
            boundedMoveShapes(selectedShapesCopy, pos);
            repaint();
        } else if (!selectedShapes.isEmpty()) {
            selectedShapesCopy.clear();
            for (const ShapePtr& shape : qAsConst(selectedShapes))
                selectedShapesCopy.append(shape->copy());
            repaint();
        }
        return;
    }
    if (event->buttons() & Qt::LeftButton) {
        if (selectedVertex()) {
            boundedMoveVertex(pos);
            repaint();
            movingShape = true;
        } else if (!selectedShapes.isEmpty() && detail::isSet(prevPoint)) {
            overrideCursor(CURSOR_MOVE);
            boundedMoveShapes(selectedShapes, pos);
            repaint();
            movingShape = true;
        }
        return;
    }
    hoverPass(pos);
}

void Canvas::hoverPass(const QPointF& pos)
{
    setToolTip(tr("Image"));
    const double tolerance = epsilon / scale;
    bool found = false;
    for (int i = shapes.size() - 1; i >= 0 && !found; --i) {
        const ShapePtr& shape = shapes[i];
        if (!isVisible(shape) || !mayHit(*shape, pos, tolerance))
            continue;
        const std::optional<int> index = shape->nearestVertex(pos, tolerance);
        const std::optional<int> edge =
            shape->canAddPoint() ? shape->nearestEdge(pos, tolerance) : std::nullopt;
        QString text;
        Qt::CursorShape cursor = CURSOR_POINT;
        if (index) {
            if (hVertex && hShape)
                hShape->highlightClear();
            prevhEdge = hEdge;
            hVertex = prevhVertex = index;
            hEdge.reset();
            shape->highlightVertex(*index, Shape::MOVE_VERTEX);
            text = tr("Click & drag to move point");
        } else if (edge) {
            if (hVertex && hShape)
                hShape->highlightClear();
            prevhVertex = hVertex;
            hVertex.reset();
            hEdge = prevhEdge = edge;
            text = tr("Click to create point");
        } else if (shape->containsPoint(pos)) {
            if (hVertex && hShape)
                hShape->highlightClear();
            prevhVertex = hVertex;
            hVertex.reset();
            prevhEdge = hEdge;
            hEdge.reset();
            cursor = CURSOR_GRAB;
            text = tr("Click & drag to move shape '%s'")
                       .replace(QLatin1String("%s"), shape->label.value_or(QString()));
        } else {
            continue;
        }
        hShape = prevhShape = shape;
        overrideCursor(cursor);
        setToolTip(text);
        setStatusTip(text);
        update();
        found = true;
    }
    if (!found)
        unHighlight();
    emit vertexSelected(hVertex.has_value());
}

void Canvas::editMousePress(QMouseEvent* event, const QPointF& pos)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->button() == Qt::LeftButton) {
        if (selectedEdge())
            addPointToEdge();
        else if (selectedVertex() && mods == Qt::ShiftModifier)
            removeSelectedPoint();
        selectShapePoint(pos, mods == Qt::ControlModifier);
        prevPoint = pos;
        repaint();
    } else if (event->button() == Qt::RightButton) {
        if (selectedShapes.isEmpty() || (hShape && !selectedShapes.contains(hShape))) {
            selectShapePoint(pos, mods == Qt::ControlModifier);
            repaint();
        }
        prevPoint = pos;
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        QMenu* menu = menus[selectedShapesCopy.isEmpty() ? 0 : 1];
        restoreCursor();
        // An empty menu would only flash; it counts as dismissed.
        const QAction* chosen = nullptr;
        if (menu && !menu->isEmpty())
            chosen = menu->exec(mapToGlobal(event->pos()));
        if (!chosen && !selectedShapesCopy.isEmpty()) {
            selectedShapesCopy.clear();
            repaint();
        }
    } else if (event->button() == Qt::LeftButton && editing()) {
        if (hShape && hShapeIsSelected && !movingShape) {
            ShapeList rest = selectedShapes;
            rest.removeAll(hShape);
            emit selectionChanged(rest);
        }
    }

    if (movingShape && hShape) {
        finishEdit(hShape);
        movingShape = false;
    }
}

void Canvas::finishEdit(const ShapePtr& shape)
{
    // A shape list replaced in the middle of an edit (an undo while a button is held) leaves
    // nothing to compare with: the edit then stores nothing.
    const int index = shapes.indexOf(shape);
    if (index < 0 || shapesBackups.isEmpty())
        return;
    const ShapeList& last = shapesBackups.last();
    if (index >= last.size())
        return;
    if (!detail::samePoints(last[index]->points, shape->points)) {
        storeShapes();
        emit shapeMoved();
    }
}

// ---- Selecting ----

void Canvas::selectShapePoint(const QPointF& point, bool multiple_selection_mode)
{
    if (selectedVertex()) {
        if (hShape)
            hShape->highlightVertex(*hVertex, Shape::MOVE_VERTEX);
    } else {
        for (int i = shapes.size() - 1; i >= 0; --i) {
            const ShapePtr shape = shapes[i];
            if (!isVisible(shape) || !mayContain(*shape, point) || !shape->containsPoint(point))
                continue;
            setHiding();
            if (!selectedShapes.contains(shape)) {
                emit selectionChanged(multiple_selection_mode ? selectedShapes + ShapeList{shape}
                                                              : ShapeList{shape});
                hShapeIsSelected = false;
            } else {
                hShapeIsSelected = true;
            }
            calculateOffsets(point);
            return;
        }
    }
    deSelectShape();
}

void Canvas::calculateOffsets(const QPointF& point)
{
    double left = pixmap.width() - 1;
    double right = 0;
    double top = pixmap.height() - 1;
    double bottom = 0;
    for (const ShapePtr& shape : qAsConst(selectedShapes)) {
        const QRectF rect = shape->boundingRect();
        if (rect.left() < left)
            left = rect.left();
        if (rect.right() > right)
            right = rect.right();
        if (rect.top() < top)
            top = rect.top();
        if (rect.bottom() > bottom)
            bottom = rect.bottom();
    }
    offsets = {QPointF(left - point.x(), top - point.y()),
               QPointF(right - point.x(), bottom - point.y())};
}

// ---- Moving ----

void Canvas::boundedMoveVertex(const QPointF& position)
{
    if (!hShape || !hVertex || *hVertex < 0 || *hVertex >= hShape->size())
        return;
    const int index = *hVertex;
    const QPointF p = (*hShape)[index];
    QPointF pos = position;
    if (outOfPixmap(pos))
        pos = intersectionPoint(p, pos);
    hShape->moveVertexBy(index, pos - p);
}

bool Canvas::boundedMoveShapes(const ShapeList& shapes_, QPointF pos)
{
    if (outOfPixmap(pos))
        return false;
    const QPointF o1 = pos + offsets.first;
    if (outOfPixmap(o1))
        pos -= QPointF(truncated(std::min(0.0, o1.x())), truncated(std::min(0.0, o1.y())));
    const QPointF o2 = pos + offsets.second;
    if (outOfPixmap(o2)) {
        pos += QPointF(truncated(std::min(0.0, pixmap.width() - o2.x())),
                       truncated(std::min(0.0, pixmap.height() - o2.y())));
    }
    const QPointF d = pos - prevPoint;
    if (d.x() == 0 && d.y() == 0)
        return false;
    for (const ShapePtr& shape : shapes_)
        shape->moveBy(d);
    prevPoint = pos;
    return true;
}

void Canvas::boundedShiftShapes(const ShapeList& shapes_)
{
    if (shapes_.isEmpty() || shapes_.first()->size() == 0)
        return;
    const QPointF p = (*shapes_.first())[0];
    offsets = {QPointF(), QPointF()};
    prevPoint = p;
    if (!boundedMoveShapes(shapes_, p - QPointF(2.0, 2.0)))
        boundedMoveShapes(shapes_, p + QPointF(2.0, 2.0));
}

void Canvas::moveByKeyboard(const QPointF& offset)
{
    if (selectedShapes.isEmpty() || !hasImage() || pixmap.isNull())
        return;
    boundedMoveShapes(selectedShapes, prevPoint + offset);
    repaint();
    movingShape = true;
}

// ---- Keys ----

void Canvas::editKeyPress(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        moveByKeyboard(QPointF(0.0, -MOVE_SPEED));
        break;
    case Qt::Key_Down:
        moveByKeyboard(QPointF(0.0, MOVE_SPEED));
        break;
    case Qt::Key_Left:
        moveByKeyboard(QPointF(-MOVE_SPEED, 0.0));
        break;
    case Qt::Key_Right:
        moveByKeyboard(QPointF(MOVE_SPEED, 0.0));
        break;
    default:
        break;
    }
}

void Canvas::editKeyRelease(QKeyEvent*)
{
    if (movingShape && !selectedShapes.isEmpty()) {
        finishEdit(selectedShapes.first());
        movingShape = false;
    }
}

// ---- Right-button drags, duplication, deletion ----

bool Canvas::endMove(bool copy)
{
    const int n = std::min(selectedShapes.size(), selectedShapesCopy.size());
    for (int i = 0; i < n; ++i) {
        const ShapePtr& moved = selectedShapesCopy[i];
        if (copy) {
            shapes.append(moved);
            selectedShapes[i]->selected = false;
            selectedShapes[i] = moved;
        } else {
            selectedShapes[i]->points = moved->points;
        }
    }
    selectedShapesCopy.clear();
    repaint();
    storeShapes();
    return true;
}

ShapeList Canvas::duplicateSelectedShapes()
{
    if (!selectedShapes.isEmpty()) {
        selectedShapesCopy.clear();
        for (const ShapePtr& shape : qAsConst(selectedShapes))
            selectedShapesCopy.append(shape->copy());
        boundedShiftShapes(selectedShapesCopy);
        endMove(true);
    }
    return selectedShapes;
}

ShapeList Canvas::deleteSelected()
{
    ShapeList deleted;
    if (!selectedShapes.isEmpty()) {
        for (const ShapePtr& shape : qAsConst(selectedShapes)) {
            if (shapes.removeOne(shape))
                deleted.append(shape);
        }
        storeShapes();
        selectedShapes.clear();
        update();
    }
    return deleted;
}

void Canvas::deleteShape(const ShapePtr& shape)
{
    selectedShapes.removeAll(shape);
    shapes.removeAll(shape);
    storeShapes();
    update();
}

// ---- Vertices ----

void Canvas::addPointToEdge()
{
    const ShapePtr shape = prevhShape;
    const std::optional<int> index = prevhEdge;
    if (!shape || !index || *index < 0 || *index > shape->size())
        return;
    shape->insertPoint(*index, prevMovePoint);
    shape->highlightVertex(*index, Shape::MOVE_VERTEX);
    hShape = shape;
    hVertex = index;
    hEdge.reset();
    movingShape = true;
}

void Canvas::removeSelectedPoint()
{
    const ShapePtr shape = prevhShape;
    const std::optional<int> index = prevhVertex;
    if (!shape || !index || *index < 0 || *index >= shape->size())
        return;
    shape->removePoint(*index);
    shape->highlightClear();
    hShape = shape;
    prevhVertex.reset();
    movingShape = true;
}

} // namespace markora
