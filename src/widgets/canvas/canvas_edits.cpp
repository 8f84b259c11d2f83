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
    const int n = d->shapes.size();
    storeRange(ShapeChange::Add, SnapshotChange {n - 1, n - 1, n});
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
    ShapesCommand* added = lastCommand();
    if (added && added->serial() == d->state) {
        const int n = d->shapes.size();
        amendLast(*added, SnapshotChange {n - 1, n, n});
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
    ShapesCommand* added = lastCommand();
    if (added && added->serial() == d->state) {
        const SnapshotChange range = added->range();
        replaceRange(d->snapshot, range.first, range.afterEnd - range.first, added->before());
        d->state = added->previous();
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
    if (!d->recorded)
        return;
    const std::optional<int> found = d->syncedIndex().positionOf(shape.get());
    const int index = found ? *found : int(d->shapes.indexOf(shape));
    const ShapeList& last = d->snapshot;
    if (index < 0 || index >= last.size())
        return;
    if (!detail::samePoints(last[index]->points, shape->points)
        || (shape->isMask() && last[index]->mask != shape->mask)) {
        d->touched.insert(shape.get());
        storeTouched(ShapeChange::EditPoints);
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
        d->touched.insert(result.shape.get());
        storeTouched(ShapeChange::EditPoints);
    }
    return result;
}

bool Canvas::endMove(bool copy)
{
    const ShapeList moved = d->editTool->takeCopies();
    const int n = std::min(d->selectedShapes.size(), moved.size());
    const int listed = d->shapes.size();
    for (int i = 0; i < n; ++i) {
        if (copy) {
            d->shapes.append(moved[i]);
            d->selectedShapes[i]->selected = false;
            d->selectedShapes[i] = moved[i];
        } else {
            d->selectedShapes[i]->points = moved[i]->points;
            d->index.update(d->selectedShapes[i].get());
            d->touched.insert(d->selectedShapes[i].get());
        }
    }
    repaint();
    if (copy)
        storeRange(ShapeChange::Duplicate, SnapshotChange {listed, listed, int(d->shapes.size())});
    else
        storeTouched(ShapeChange::EditPoints);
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
