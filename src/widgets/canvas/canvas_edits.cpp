// Changes of the shape list that the window asks for or that a tool finishes: a new shape and
// its label, taking a shape back, deleting, duplicating, the end of a right-button drag.
#include "widgets/canvas/canvas_p.h"

#include "widgets/canvas/tools/keypoints_edits.h"

namespace markora {

// ---- The shape just drawn ----

void Canvas::addShape(const ShapePtr& shape)
{
    shape->close();
    d->shapes.append(shape);
    storeShapes(ShapeChange::Add);
    emit newShape();
    update();
}

void Canvas::setLastGroup(std::optional<int> group_id)
{
    if (!d->shapes.isEmpty())
        d->shapes.last()->group_id = group_id;
}

ShapePtr Canvas::setLastLabel(const QString& text, const Json& flags)
{
    if (d->shapes.isEmpty())
        return nullptr;
    const ShapePtr last = d->shapes.last();
    last->label = text;
    last->flags = flags;
    // The label belongs to the step that added the shape.
    if (ShapesCommand* added = lastCommand()) {
        SnapshotChange range;
        d->snapshot = shareUnchanged(added->before(), d->shapes, &range);
        added->amend(d->snapshot, range);
    } else {
        d->recorded = false;
        storeShapes();
    }
    return last;
}

void Canvas::undoLastLine()
{
    if (d->shapes.isEmpty())
        return;
    const ShapePtr last = d->shapes.takeLast();
    last->setOpen();
    const bool resumed = d->createTool().resume(last);
    emit drawingPolygon(resumed);
}

void Canvas::cancelLastShape()
{
    undoLastLine();
    // The step its finishing stored goes, changing nothing more: the shape is taken back already.
    if (ShapesCommand* added = lastCommand()) {
        d->snapshot = added->before();
        added->dropOnUndo();
        d->undoStack->undo();
    } else {
        d->snapshot.clear();
        d->recorded = false;
    }
}

void Canvas::undoLastPoint()
{
    d->createTool().undoLastPoint();
}

// ---- Edits of the selection ----

void Canvas::showKeypointsList()
{
    const QString text = d->mode == EDIT && d->selectedShapes.size() == 1
        ? keypoints::unplacedText(*d->selectedShapes.first())
        : QString();
    if (text.isEmpty() && !d->keypointsListShown)
        return;
    d->keypointsListShown = !text.isEmpty();
    emit statusMessage(text);
}

void Canvas::finishEdit(const ShapePtr& shape)
{
    // A shape list replaced in the middle of an edit (an undo while a button is held) leaves
    // nothing to compare with: the edit then stores nothing.
    const int index = d->shapes.indexOf(shape);
    if (index < 0 || !d->recorded)
        return;
    const ShapeList& last = d->snapshot;
    if (index >= last.size())
        return;
    if (!detail::samePoints(last[index]->points, shape->points)
        || (shape->isMask() && last[index]->mask != shape->mask)) {
        storeShapes(ShapeChange::EditPoints);
        emit shapeMoved();
    }
}

Canvas::VertexRemoval Canvas::removeHoveredVertex()
{
    const ShapePtr target = d->hover.prevShape;
    VertexRemoval result;
    result.removed = d->editTool->removeHoveredVertex();
    result.shape = d->hover.shape;
    if (!result.shape)
        return result;
    // A shape may be left without points by this removal or by an earlier Shift+click.
    result.emptied = result.shape->points.isEmpty() && d->shapes.contains(result.shape);
    if (!result.emptied && result.removed && result.shape == target) {
        // From the menu or a shortcut no mouse release ends the edit, so the undo step is
        // stored here; a release that follows finds nothing new to store.
        storeShapes(ShapeChange::EditPoints);
    }
    return result;
}

bool Canvas::endMove(bool copy)
{
    const ShapeList moved = d->editTool->takeCopies();
    const int n = std::min(d->selectedShapes.size(), moved.size());
    for (int i = 0; i < n; ++i) {
        if (copy) {
            d->shapes.append(moved[i]);
            d->selectedShapes[i]->selected = false;
            d->selectedShapes[i] = moved[i];
        } else {
            d->selectedShapes[i]->points = moved[i]->points;
            d->index.update(d->selectedShapes[i].get());
        }
    }
    repaint();
    storeShapes(copy ? ShapeChange::Duplicate : ShapeChange::EditPoints);
    return true;
}

ShapeList Canvas::duplicateSelectedShapes()
{
    if (!d->selectedShapes.isEmpty()) {
        d->editTool->makeDuplicates();
        endMove(true);
    }
    return d->selectedShapes;
}

ShapeList Canvas::deleteSelected()
{
    ShapeList deleted;
    if (!d->selectedShapes.isEmpty()) {
        for (const ShapePtr& shape : qAsConst(d->selectedShapes)) {
            if (d->shapes.removeOne(shape))
                deleted.append(shape);
        }
        storeShapes(ShapeChange::Delete);
        d->selectedShapes.clear();
        update();
    }
    return deleted;
}

void Canvas::replaceShapes(const ShapeList& replaced, const ShapeList& by)
{
    int at = d->shapes.size();
    for (const ShapePtr& shape : replaced)
        at = std::min(at, int(d->shapes.indexOf(shape)) < 0 ? at : int(d->shapes.indexOf(shape)));
    for (const ShapePtr& shape : replaced) {
        shape->selected = false;
        d->shapes.removeAll(shape);
    }
    at = std::min(at, int(d->shapes.size()));
    for (int i = 0; i < by.size(); ++i) {
        by[i]->close();
        by[i]->selected = true;
        d->shapes.insert(at + i, by[i]);
    }
    d->selectedShapes = by;
    d->hover = Hover();
    storeShapes(ShapeChange::Combine);
    update();
}

void Canvas::deleteShape(const ShapePtr& shape)
{
    d->selectedShapes.removeAll(shape);
    d->shapes.removeAll(shape);
    storeShapes(ShapeChange::Delete);
    update();
}

} // namespace markora
