// The canvas's undo history: a QUndoStack of ShapesCommands, each holding the recorded shapes of
// the positions it changed, over one recorded list updated in place.
#include "widgets/canvas/canvas_p.h"

namespace markora {

QUndoStack* Canvas::undoStack() const
{
    return d->undoStack;
}

// Compares every shape with the recorded list to find the changed range, so it is the fallback
// when storeRange or storeTouched can't vouch for theirs.
void Canvas::storeShapes(ShapeChange change)
{
    if (!d->recorded) {
        d->snapshot = recordedCopies(d->shapes, 0, d->shapes.size());
        d->recorded = true;
        // The baseline gets a serial too, which the first step pushed then names as its previous
        // state.
        d->state = ShapesCommand::newSerial();
        d->touched.clear();
        d->touchedMany = false;
        return;
    }
    pushChange(change, changedPositions(d->snapshot, d->shapes));
}

void Canvas::storeRange(ShapeChange change, const SnapshotChange& range)
{
    if (!d->recorded || !fitsSizes(range, d->snapshot.size(), d->shapes.size())) {
        storeShapes(change);
        return;
    }
    pushChange(change, range);
}

// Records one range from the lowest to the highest touched position. Touched shapes at 2 and 5
// give {2, 6, 6}, so the untouched ones at 3 and 4 are copied as well.
void Canvas::storeTouched(ShapeChange change)
{
    // Points edited in place leave the list as it was: a list of another length was changed
    // some other way, which only a comparison of every shape finds.
    if (d->touchedMany || d->touched.empty() || d->snapshot.size() != d->shapes.size()) {
        storeShapes(change);
        return;
    }
    detail::ShapeIndex& index = d->syncedIndex();
    int first = d->shapes.size();
    int end = 0;
    for (const Shape* shape : d->touched) {
        const std::optional<int> at = index.positionOf(shape);
        if (!at) {
            // A touched shape that is no longer listed has no position, so the whole list is
            // compared instead.
            storeShapes(change);
            return;
        }
        first = std::min(first, *at);
        end = std::max(end, *at + 1);
    }
    storeRange(change, SnapshotChange {first, end, end});
}

// Keeps the recorded list and the stack in step. For a shape appended to three, the range {3, 3,
// 4} gives an empty `before`, one copy in `after`, and a recorded list grown from 3 to 4.
void Canvas::pushChange(ShapeChange change, const SnapshotChange& range)
{
    d->touched.clear();
    d->touchedMany = false;
    ShapeList before = d->snapshot.mid(range.first, range.beforeEnd - range.first);
    ShapeList after = recordedCopies(d->shapes, range.first, range.afterEnd);
    replaceRange(d->snapshot, range.first, before.size(), after);
    auto* command = new ShapesCommand(change, range.first, std::move(before), std::move(after), d->shapes.size(),
        d->state, [this](int first, int removed, const ShapeList& shapes, quint64 state) {
            installRestored(first, removed, shapes, state);
        });
    // Set before the push, which takes ownership of the command and signals listeners: they
    // already find the new list and state.
    d->state = command->serial();
    d->undoStack->push(command);
}

void Canvas::amendLast(ShapesCommand& last, const std::optional<SnapshotChange>& range)
{
    const SnapshotChange done = last.range();
    // A label set on a shape just added as {3, 3, 4} comes with {3, 4, 4}: it lies within the
    // step, so `end` stays 4 and only that shape is copied again.
    if (range && range->first >= done.first && range->beforeEnd <= done.afterEnd
        && fitsSizes(*range, d->snapshot.size(), d->shapes.size())) {
        // Within what the step put there: only its own shapes are taken again.
        const int end = done.afterEnd + (range->afterEnd - range->beforeEnd);
        ShapeList after = recordedCopies(d->shapes, done.first, end);
        replaceRange(d->snapshot, done.first, done.afterEnd - done.first, after);
        last.amend(done.first, last.before(), std::move(after), *range);
    } else {
        // The state before the step, made again, against the live shapes.
        const SnapshotChange amended = changedPositions(d->snapshot, d->shapes);
        // Putting the step's `before` back into a copy of the recorded list gives the state an
        // undo must reach. Comparing that with the live shapes yields one range covering both the
        // step and the later changes.
        ShapeList previous = d->snapshot;
        replaceRange(previous, done.first, done.afterEnd - done.first, last.before());
        const SnapshotChange whole = changedPositions(previous, d->shapes);
        ShapeList before = previous.mid(whole.first, whole.beforeEnd - whole.first);
        ShapeList after = recordedCopies(d->shapes, whole.first, whole.afterEnd);
        replaceRange(previous, whole.first, before.size(), after);
        d->snapshot = std::move(previous);
        last.amend(whole.first, std::move(before), std::move(after), amended);
    }
    d->state = last.serial();
    d->touched.clear();
    d->touchedMany = false;
}

const ShapeList& Canvas::storedShapes() const
{
    return d->snapshot;
}

quint64 Canvas::historyState() const
{
    return d->state;
}

void Canvas::takeInPlaceChanges()
{
    if (!d->recorded)
        return;
    const SnapshotChange range = changedPositions(d->snapshot, d->shapes);
    if (range.first == range.beforeEnd && range.first == range.afterEnd)
        return;
    ShapesCommand* last = lastCommand();
    if (last && last->serial() == d->state) {
        amendLast(*last, std::nullopt);
        return;
    }
    storeShapes(ShapeChange::Relabel);
}

ShapesCommand* Canvas::lastCommand() const
{
    // The index counts the steps done, so with three steps and one undone it is 2 and command 1 is
    // the last one done.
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

// The steps call this back on undo and redo. The recorded list takes the given copies while the
// live list gets its own, so later edits in place can't alter the history.
void Canvas::installRestored(int first, int removed, const ShapeList& shapes, quint64 state)
{
    replaceRange(d->snapshot, first, removed, shapes);
    replaceRange(d->shapes, first, removed, liveCopies(shapes));
    d->state = state;
    // These pointers may name live shapes that were just replaced.
    d->touched.clear();
    d->touchedMany = false;
    // Selected shapes outside the replaced range stay listed, so their flags must be cleared
    // before the selection is emptied.
    for (const ShapePtr& shape : qAsConst(d->selectedShapes))
        shape->selected = false;
    d->selectedShapes.clear();
    d->forEachTool([](CanvasTool& tool) { tool.shapesReloaded(); });
    d->hover.shape.reset();
    d->hover.vertex.reset();
    d->hover.edge.reset();
    update();
}

} // namespace markora
