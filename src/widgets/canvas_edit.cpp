// Canvas edit mode: hover highlights, selecting by click, dragging vertices and selections
// inside the image, arrow keys, vertex insertion and removal, right-button copy/move drags.
#include "widgets/canvas_p.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace markora {

namespace {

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
    // Bounds cannot rule out a shape with a zero-length edge, as it may answer an edge hover from
    // anywhere. This matters only where canAddPoint() holds, since hoverPass() asks for edges just
    // then.
    return shape.canAddPoint() && detail::hasZeroLengthEdge(shape);
}

// Bounds test ahead of the costlier containsPoint(). Borders count as inside, and there is no
// tolerance because only containment is asked.
bool mayContain(const Shape& shape, const QPointF& pos)
{
    const QRectF box = detail::pointBounds(shape);
    return !shape.points.isEmpty() && pos.x() >= box.left() && pos.x() <= box.right()
        && pos.y() >= box.top() && pos.y() <= box.bottom();
}

/// Positions, ascending, of the shapes that may answer a hover at `pos`: those whose bounds
/// come within `tolerance`, and those that answer anywhere. A hair wider than the exact test,
/// which still decides.
std::vector<int> hoverCandidates(CanvasPrivate& d, const QPointF& pos, double tolerance)
{
    detail::ShapeIndex& index = d.syncedIndex();
    const double reach = tolerance * (1 + 1e-9) + 1e-9;
    // The query is a square around pos with sides of twice the reach. The added 1e-9 keeps it from
    // collapsing when the tolerance is zero.
    std::vector<int> found = index.query(QRectF(pos.x() - reach, pos.y() - reach, 2 * reach, 2 * reach));
    const std::vector<int>& anywhere = index.hitAnywhere();
    if (!anywhere.empty()) {
        std::vector<int> merged;
        merged.reserve(found.size() + anywhere.size());
        // set_union needs both inputs ascending and lists a position found in both once. The
        // result stays ascending, which hoverPass() relies on to walk from the top shape down.
        std::set_union(found.begin(), found.end(), anywhere.begin(), anywhere.end(),
                       std::back_inserter(merged));
        found.swap(merged);
    }
    return found;
}

/// The topmost visible shape containing `point`, or null.
ShapePtr topShapeAt(CanvasPrivate& d, const Canvas& canvas, const QPointF& point)
{
    // Later shapes are painted over earlier ones, so the ascending positions are walked backwards
    // and the first hit is the topmost.
    const std::vector<int> candidates = d.syncedIndex().query(QRectF(point, point));
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const ShapePtr& shape = d.shapes.at(*it);
        if (canvas.isVisible(shape) && mayContain(*shape, point) && shape->containsPoint(point))
            return shape;
    }
    return nullptr;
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
        // The first move of a right-button drag only makes the copies; later moves shift them from
        // prevPoint, which the press set. The originals stay put until endMove().
        if (!d->selectedShapesCopy.isEmpty() && detail::isSet(d->prevPoint)) {
            overrideCursor(CURSOR_MOVE);
            boundedMoveShapes(d->selectedShapesCopy, pos);
            repaint();
        } else if (!d->selectedShapes.isEmpty()) {
            d->selectedShapesCopy.clear();
            for (const ShapePtr& shape : qAsConst(d->selectedShapes))
                d->selectedShapesCopy.append(shape->copy());
            repaint();
        }
        return;
    }
    if (event->buttons() & Qt::LeftButton) {
        if (d->band) {
            // Dragging up or left gives this rectangle a negative size; mouseReleaseEvent()
            // normalises it before use.
            d->band = QRectF(d->bandOrigin, pos);
            update();
        } else if (selectedVertex()) {
            boundedMoveVertex(pos);
            // Must be set before repaint(), which then looks at this one shape instead of the
            // whole list.
            if (d->hShape)
                d->movedByDrag = {d->hShape.get()};
            repaint();
            d->movingShape = true;
        } else if (!d->selectedShapes.isEmpty() && detail::isSet(d->prevPoint)) {
            overrideCursor(CURSOR_MOVE);
            boundedMoveShapes(d->selectedShapes, pos);
            d->movedByDrag.clear();
            for (const ShapePtr& shape : qAsConst(d->selectedShapes))
                d->movedByDrag.push_back(shape.get());
            repaint();
            // Set even if the move was refused. The release then calls finishEdit(), which
            // compares points and stores nothing when they are unchanged.
            d->movingShape = true;
        }
        return;
    }
    hoverPass(pos);
}

// Finds what lies under the mouse, topmost shape first, and within a shape a vertex before an edge
// before the inside. The hShape, hVertex and hEdge it leaves behind decide what the next press
// does.
void Canvas::hoverPass(const QPointF& pos)
{
    setToolTip(tr("Image"));
    const double tolerance = d->epsilon / d->scale;
    bool found = false;
    const std::vector<int> candidates = hoverCandidates(*d, pos, tolerance);
    for (auto it = candidates.rbegin(); it != candidates.rend() && !found; ++it) {
        const ShapePtr& shape = d->shapes.at(*it);
        if (!isVisible(shape) || !mayHit(*shape, pos, tolerance))
            continue;
        const std::optional<int> index = shape->nearestVertex(pos, tolerance);
        const std::optional<int> edge =
            shape->canAddPoint() ? shape->nearestEdge(pos, tolerance) : std::nullopt;
        QString text;
        Qt::CursorShape cursor = CURSOR_POINT;
        if (index) {
            // The old highlight has to go while hShape still names the shape that carries it;
            // hShape is replaced further down.
            if (d->hVertex && d->hShape)
                d->hShape->highlightClear();
            d->prevhEdge = d->hEdge;
            // prevhVertex takes the new index too, not the old one, because removeSelectedPoint()
            // reads its vertex from there. prevhEdge serves addPointToEdge() the same way in the
            // edge case.
            d->hVertex = d->prevhVertex = index;
            d->hEdge.reset();
            shape->highlightVertex(*index, Shape::MOVE_VERTEX);
            text = tr("Click & drag to move point");
        } else if (edge) {
            if (d->hVertex && d->hShape)
                d->hShape->highlightClear();
            d->prevhVertex = d->hVertex;
            d->hVertex.reset();
            d->hEdge = d->prevhEdge = edge;
            text = tr("Click to create point");
        } else if (shape->containsPoint(pos)) {
            if (d->hVertex && d->hShape)
                d->hShape->highlightClear();
            d->prevhVertex = d->hVertex;
            d->hVertex.reset();
            d->prevhEdge = d->hEdge;
            d->hEdge.reset();
            cursor = CURSOR_GRAB;
            text = tr("Click & drag to move shape '%s'")
                       .replace(QLatin1String("%s"), shape->label.value_or(QString()));
        } else {
            // Within reach of the bounds but no exact hit: the shape below gets its turn.
            continue;
        }
        d->hShape = d->prevhShape = shape;
        overrideCursor(cursor);
        setToolTip(text);
        setStatusTip(text);
        update();
        found = true;
    }
    if (!found)
        unHighlight();
    emit vertexSelected(d->hVertex.has_value());
}

void Canvas::editMousePress(QMouseEvent* event, const QPointF& pos)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->button() == Qt::LeftButton) {
        // Worked out before the edge and vertex actions below, which change the hover state it
        // depends on.
        const bool onEmptySpace = !selectedEdge() && !selectedVertex() && !topShapeAt(*d, *this, pos);
        if (onEmptySpace) {
            // A drag from here draws a rubber band; with Ctrl it adds to the selection, which
            // the press then keeps.
            d->band = QRectF(pos, pos);
            d->bandOrigin = pos;
            d->bandAdds = mods == Qt::ControlModifier;
        }
        // The inserted point becomes the hovered vertex. selectShapePoint() then highlights it
        // instead of changing the selection, and a drag that follows moves it.
        if (selectedEdge())
            addPointToEdge();
        else if (selectedVertex() && mods == Qt::ShiftModifier)
            removeSelectedPoint();
        // On empty space selectShapePoint() would deselect everything, so it is skipped when a
        // Ctrl band is to add to the selection.
        if (!(onEmptySpace && d->bandAdds))
            selectShapePoint(pos, mods == Qt::ControlModifier);
        d->prevPoint = pos;
        repaint();
    } else if (event->button() == Qt::RightButton) {
        // A right press over a selected shape, or over none, keeps the selection, so several
        // shapes can be dragged or given a menu together. Over an unselected shape the press
        // selects first.
        if (d->selectedShapes.isEmpty() || (d->hShape && !d->selectedShapes.contains(d->hShape))) {
            selectShapePoint(pos, mods == Qt::ControlModifier);
            repaint();
        }
        d->prevPoint = pos;
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (drawing() && !d->_noImage && assistMouseRelease(event))
        return;
    if (event->button() == Qt::RightButton) {
        // Copies exist only if the right button was dragged; they bring up the copy/move menu
        // instead of the edit menu.
        QMenu* menu = d->menus[d->selectedShapesCopy.isEmpty() ? 0 : 1];
        restoreCursor();
        // An empty menu would only flash; it counts as dismissed.
        const QAction* chosen = nullptr;
        if (menu && !menu->isEmpty())
            chosen = menu->exec(mapToGlobal(event->pos()));
        // exec() blocks until the menu closes and returns null when nothing was picked. Dropping
        // the copies then cancels the drag, as the originals have not moved.
        if (!chosen && !d->selectedShapesCopy.isEmpty()) {
            d->selectedShapesCopy.clear();
            repaint();
        }
    } else if (event->button() == Qt::LeftButton && d->band) {
        const QRectF band = d->band->normalized();
        // The band is cleared before the selection changes, so receivers of selectionChanged no
        // longer find one in progress.
        d->band.reset();
        selectInBand(band, d->bandAdds);
        update();
    } else if (event->button() == Qt::LeftButton && editing()) {
        // Clicking an already selected shape deselects it, but only on release: at the press it
        // could still be the start of a drag of the whole selection.
        if (d->hShape && d->hShapeIsSelected && !d->movingShape) {
            ShapeList rest = d->selectedShapes;
            rest.removeAll(d->hShape);
            emit selectionChanged(rest);
        }
    }

    if (d->movingShape && d->hShape) {
        finishEdit(d->hShape);
        d->movingShape = false;
    }
}

void Canvas::finishEdit(const ShapePtr& shape)
{
    // A shape list replaced in the middle of an edit (an undo while a button is held) leaves
    // nothing to compare with: the edit then stores nothing.
    const int index = d->shapes.indexOf(shape);
    if (index < 0 || d->shapesBackups.isEmpty())
        return;
    // Shapes are edited in place, so the deep copy at the same position in the newest backup is
    // what tells whether this one changed.
    const ShapeList& last = d->shapesBackups.last();
    if (index >= last.size())
        return;
    // A whole drag becomes one undo step, and a click that moved nothing adds none.
    if (!detail::samePoints(last[index]->points, shape->points)) {
        storeShapes();
        emit shapeMoved();
    }
}

// ---- Selecting ----

void Canvas::selectShapePoint(const QPointF& point, bool multiple_selection_mode)
{
    if (selectedVertex()) {
        if (d->hShape)
            d->hShape->highlightVertex(*d->hVertex, Shape::MOVE_VERTEX);
    } else if (const ShapePtr shape = topShapeAt(*d, *this, point)) {
        setHiding();
        if (!d->selectedShapes.contains(shape)) {
            emit selectionChanged(multiple_selection_mode ? d->selectedShapes + ShapeList{shape}
                                                          : ShapeList{shape});
            // False for a shape selected by this very press, so the release does not deselect it
            // again.
            d->hShapeIsSelected = false;
        } else {
            d->hShapeIsSelected = true;
        }
        // Has to follow the signal, whose receiver installs selectedShapes: the offsets are
        // measured from that list.
        calculateOffsets(point);
        return;
    }
    deSelectShape();
}

void Canvas::selectInBand(const QRectF& band, bool adds)
{
    // A band no wider than a screen pixel was a click: the press already did what a click does.
    if (band.width() * d->scale < 1 && band.height() * d->scale < 1)
        return;
    ShapeList chosen = adds ? d->selectedShapes : ShapeList();
    // Keeps shapes already in the selection from being appended twice, without searching the list
    // for each candidate.
    QSet<const Shape*> taken;
    for (const ShapePtr& shape : qAsConst(chosen))
        taken.insert(shape.get());
    for (const int i : d->syncedIndex().query(band)) {
        const ShapePtr& shape = d->shapes.at(i);
        if (shape->points.isEmpty() || !isVisible(shape) || (d->_hideBackround && !shape->selected))
            continue;
        const QRectF bounds = detail::pointBounds(*shape);
        // The query also returns shapes the band merely touches; only those whose bounds lie
        // wholly within it are taken, borders included.
        const bool inside = bounds.left() >= band.left() && bounds.right() <= band.right()
            && bounds.top() >= band.top() && bounds.bottom() <= band.bottom();
        if (inside && !taken.contains(shape.get())) {
            taken.insert(shape.get());
            chosen.append(shape);
        }
    }
    // Same shapes in the same order: no signal is sent for a band that changes nothing.
    if (chosen == d->selectedShapes)
        return;
    if (chosen.isEmpty()) {
        deSelectShape();
        return;
    }
    setHiding();
    emit selectionChanged(chosen);
    d->hShapeIsSelected = false;
}

void Canvas::calculateOffsets(const QPointF& point)
{
    // The limits start reversed, left at the far right and right at 0, so that the first shape
    // inside the image replaces them.
    double left = d->imageSize.width() - 1;
    double right = 0;
    double top = d->imageSize.height() - 1;
    double bottom = 0;
    for (const ShapePtr& shape : qAsConst(d->selectedShapes)) {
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
    // Kept relative to the grab point so boundedMoveShapes() can find the box for any mouse
    // position. A box from (10, 20) to (40, 60) grabbed at (15, 30) gives (-5, -10) and (25, 30).
    d->offsets = {QPointF(left - point.x(), top - point.y()),
               QPointF(right - point.x(), bottom - point.y())};
}

// ---- Moving ----

void Canvas::boundedMoveVertex(const QPointF& position)
{
    // A hovered index can outlive its vertex when points are removed, so it is checked against the
    // present size.
    if (!d->hShape || !d->hVertex || *d->hVertex < 0 || *d->hVertex >= d->hShape->size())
        return;
    const int index = *d->hVertex;
    const QPointF p = (*d->hShape)[index];
    QPointF pos = position;
    // Clipping starts from the vertex itself. Once it sits on the border, intersectionPoint()
    // slides it along that side as the mouse moves on outside.
    if (outOfPixmap(pos))
        pos = intersectionPoint(p, pos);
    d->hShape->moveVertexBy(index, pos - p);
    // The index cannot see points edited in place; untold, it would go on searching the old
    // bounds.
    d->index.update(d->hShape.get());
}

bool Canvas::boundedMoveShapes(const ShapeList& shapes_, QPointF pos)
{
    if (outOfPixmap(pos))
        return false;
    // Where the box's top left corner would land. With an offset of (-5, -10) and pos (3, 30) that
    // is (-2, 20), so pos.x is pushed from 3 to 5.
    const QPointF o1 = pos + d->offsets.first;
    if (outOfPixmap(o1))
        pos -= QPointF(truncated(std::min(0.0, o1.x())), truncated(std::min(0.0, o1.y())));
    // Measured from pos as already corrected for the top left corner, so the order of the two
    // corrections matters.
    const QPointF o2 = pos + d->offsets.second;
    if (outOfPixmap(o2)) {
        pos += QPointF(truncated(std::min(0.0, d->imageSize.width() - o2.x())),
                       truncated(std::min(0.0, d->imageSize.height() - o2.y())));
    }
    const QPointF shift = pos - d->prevPoint;
    if (shift.x() == 0 && shift.y() == 0)
        return false;
    for (const ShapePtr& shape : shapes_) {
        shape->moveBy(shift);
        d->index.update(shape.get());
    }
    // Remembers the corrected position, not the mouse's, so the next shift is measured from where
    // the shapes really are.
    d->prevPoint = pos;
    return true;
}

void Canvas::boundedShiftShapes(const ShapeList& shapes_)
{
    if (shapes_.isEmpty() || shapes_.first()->size() == 0)
        return;
    const QPointF p = (*shapes_.first())[0];
    // Zero offsets reduce the bounds check to the first point of the first shape. If that is (1,
    // 1), the move to (-1, -1) is refused and the second try puts it at (3, 3).
    d->offsets = {QPointF(), QPointF()};
    d->prevPoint = p;
    if (!boundedMoveShapes(shapes_, p - QPointF(2.0, 2.0)))
        boundedMoveShapes(shapes_, p + QPointF(2.0, 2.0));
}

void Canvas::moveByKeyboard(const QPointF& offset)
{
    if (d->selectedShapes.isEmpty() || !hasImage() || d->imageSize.isEmpty())
        return;
    // prevPoint stands in for the mouse here. Each accepted move advances it, so repeated key
    // presses add up.
    boundedMoveShapes(d->selectedShapes, d->prevPoint + offset);
    repaint();
    d->movingShape = true;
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
    if (d->movingShape && !d->selectedShapes.isEmpty()) {
        // All selected shapes move by the same shift, so comparing the first one tells whether
        // anything moved.
        finishEdit(d->selectedShapes.first());
        d->movingShape = false;
    }
}

// ---- Right-button drags, duplication, deletion ----

bool Canvas::endMove(bool copy)
{
    // Copy i was made from selected shape i, so the two lists are matched by position; the smaller
    // size guards against lists that differ.
    const int n = std::min(d->selectedShapes.size(), d->selectedShapesCopy.size());
    for (int i = 0; i < n; ++i) {
        const ShapePtr& moved = d->selectedShapesCopy[i];
        if (copy) {
            // The copy joins the canvas and takes the original's place in the selection, leaving
            // the original where it was.
            d->shapes.append(moved);
            d->selectedShapes[i]->selected = false;
            d->selectedShapes[i] = moved;
        } else {
            // A move hands over only the points, so the original object keeps its identity, its
            // place in the list and its other data.
            d->selectedShapes[i]->points = moved->points;
            d->index.update(d->selectedShapes[i].get());
        }
    }
    d->selectedShapesCopy.clear();
    repaint();
    storeShapes();
    return true;
}

ShapeList Canvas::duplicateSelectedShapes()
{
    if (!d->selectedShapes.isEmpty()) {
        d->selectedShapesCopy.clear();
        for (const ShapePtr& shape : qAsConst(d->selectedShapes))
            d->selectedShapesCopy.append(shape->copy());
        // The small shift keeps the duplicates from lying exactly over their originals.
        boundedShiftShapes(d->selectedShapesCopy);
        endMove(true);
    }
    return d->selectedShapes;
}

ShapeList Canvas::deleteSelected()
{
    ShapeList deleted;
    if (!d->selectedShapes.isEmpty()) {
        for (const ShapePtr& shape : qAsConst(d->selectedShapes)) {
            // A selected shape that is no longer in the list is not reported as deleted.
            if (d->shapes.removeOne(shape))
                deleted.append(shape);
        }
        storeShapes();
        d->selectedShapes.clear();
        update();
    }
    return deleted;
}

void Canvas::deleteShape(const ShapePtr& shape)
{
    // Taken out of the selection as well, or later moves and copies would still act on it.
    d->selectedShapes.removeAll(shape);
    d->shapes.removeAll(shape);
    storeShapes();
    update();
}

// ---- Vertices ----

void Canvas::addPointToEdge()
{
    const ShapePtr shape = d->prevhShape;
    const std::optional<int> index = d->prevhEdge;
    // An index equal to the size is allowed here, as it inserts after the last point;
    // removeSelectedPoint() has to refuse it.
    if (!shape || !index || *index < 0 || *index > shape->size())
        return;
    shape->insertPoint(*index, d->prevMovePoint);
    d->index.update(shape.get());
    shape->highlightVertex(*index, Shape::MOVE_VERTEX);
    d->hShape = shape;
    d->hVertex = index;
    d->hEdge.reset();
    // Makes the coming mouse release store the new point even when no drag follows.
    d->movingShape = true;
}

void Canvas::removeSelectedPoint()
{
    const ShapePtr shape = d->prevhShape;
    const std::optional<int> index = d->prevhVertex;
    if (!shape || !index || *index < 0 || *index >= shape->size())
        return;
    shape->removePoint(*index);
    d->index.update(shape.get());
    shape->highlightClear();
    d->hShape = shape;
    // Cleared so that a second removal without a fresh hover cannot hit the vertex that moved into
    // this index.
    d->prevhVertex.reset();
    d->movingShape = true;
}

Canvas::VertexRemoval Canvas::removeHoveredVertex()
{
    const ShapePtr target = d->prevhShape;
    // removeSelectedPoint() returns nothing, so the size before and after shows whether a point
    // really went.
    const int before = target ? target->size() : 0;
    removeSelectedPoint();
    update();
    VertexRemoval result;
    result.shape = d->hShape;
    if (!result.shape)
        return result;
    result.removed = target && target->size() < before;
    // A shape may be left without points by this removal or by an earlier Shift+click.
    result.emptied = result.shape->points.isEmpty() && d->shapes.contains(result.shape);
    // An emptied shape is reported through the result but not stored here.
    if (!result.emptied && result.removed && result.shape == target) {
        // From the menu or a shortcut no mouse release ends the edit, so the undo step is
        // stored here; a release that follows finds nothing new to store.
        storeShapes();
    }
    return result;
}

} // namespace markora
