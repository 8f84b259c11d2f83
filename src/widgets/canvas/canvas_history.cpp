// The canvas's undo history: a QUndoStack of ShapesCommands whose snapshots share the copies of
// unchanged shapes.
#include "widgets/canvas/canvas_p.h"

namespace markora {

QUndoStack* Canvas::undoStack() const
{
    return d->undoStack;
}

void Canvas::storeShapes(ShapeChange change)
{
    if (!d->recorded) {
        d->snapshot = shareUnchanged(ShapeList(), d->shapes);
        d->recorded = true;
        return;
    }
    SnapshotChange range;
    ShapeList after = shareUnchanged(d->snapshot, d->shapes, &range);
    auto* command = new ShapesCommand(
        change, d->snapshot, after, range, [this](const ShapeList& snapshot) { installRestored(snapshot); });
    d->snapshot = std::move(after);
    d->undoStack->push(command);
}

const ShapeList& Canvas::storedShapes() const
{
    return d->snapshot;
}

void Canvas::takeInPlaceChanges()
{
    if (!d->recorded)
        return;
    SnapshotChange range;
    shareUnchanged(d->snapshot, d->shapes, &range);
    if (range.first == range.beforeEnd && range.first == range.afterEnd)
        return;
    ShapesCommand* last = lastCommand();
    if (last && last->after().isSharedWith(d->snapshot)) {
        d->snapshot = shareUnchanged(last->before(), d->shapes, &range);
        last->amend(d->snapshot, range);
        return;
    }
    storeShapes(ShapeChange::Relabel);
}

ShapesCommand* Canvas::lastCommand() const
{
    const int index = d->undoStack->index();
    if (index == 0)
        return nullptr;
    return dynamic_cast<ShapesCommand*>(const_cast<QUndoCommand*>(d->undoStack->command(index - 1)));
}

ShapesCommand* Canvas::currentStep() const
{
    return lastCommand();
}

bool Canvas::isShapeRestorable() const
{
    return d->undoStack->canUndo();
}

void Canvas::restoreShape()
{
    d->undoStack->undo();
}

bool Canvas::isShapeRedoable() const
{
    return d->undoStack->canRedo();
}

void Canvas::redoShape()
{
    d->undoStack->redo();
}

void Canvas::installRestored(const ShapeList& snapshot)
{
    d->snapshot = snapshot;
    d->shapes = liveCopies(snapshot);
    d->selectedShapes.clear();
    d->forEachTool([](CanvasTool& tool) { tool.shapesReloaded(); });
    d->hover.shape.reset();
    d->hover.vertex.reset();
    d->hover.edge.reset();
    update();
}

} // namespace markora
