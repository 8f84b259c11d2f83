// The canvas's undo history: snapshots of the whole shape list that share the copies of
// unchanged shapes, undo and redo.
#include "widgets/canvas/canvas_p.h"

#include <unordered_map>

namespace markora {

bool Canvas::isShapeRestorable() const
{
    return d->shapesBackups.size() >= 2;
}

void Canvas::storeShapes()
{
    // Snapshot copies are never edited (an undo installs copies of the shared ones), so a
    // snapshot keeps the previous one's copy of every shape that has not changed since: a store
    // after an edit compares instead of copying. Shapes are matched by position from both
    // ends, which pairs them up across an edit, an insertion or a removal in one place.
    static const ShapeList none;
    const ShapeList& previous = d->shapesBackups.isEmpty() ? none : d->shapesBackups.constLast();
    const int n = d->shapes.size();
    const int m = previous.size();
    int head = 0;
    while (head < n && head < m && d->shapes[head]->identical(*previous[head]))
        ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head
           && d->shapes[n - 1 - tail]->identical(*previous[m - 1 - tail]))
        ++tail;
    ShapeList snapshot;
    snapshot.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (i < head)
            snapshot.append(previous[i]);
        else if (i >= n - tail)
            snapshot.append(previous[m - (n - i)]);
        else
            snapshot.append(d->shapes[i]->copy());
    }
    if (d->shapesBackups.size() > d->num_backups)
        d->shapesBackups = d->shapesBackups.mid(d->shapesBackups.size() - (d->num_backups + 1));
    d->shapesBackups.append(std::move(snapshot));
    if (d->storeAfterRestore)
        d->storeAfterRestore = false;
    else
        d->shapesRedo.clear();
}

void Canvas::restoreShape()
{
    if (!isShapeRestorable())
        return;
    d->shapesRedo.append(d->shapesBackups.takeLast());
    // As deep as the undo history: every redo step was an undo step once.
    if (d->shapesRedo.size() > d->num_backups + 1)
        d->shapesRedo.removeFirst();
    installRestored(d->shapesBackups.takeLast());
}

bool Canvas::isShapeRedoable() const
{
    return !d->shapesRedo.isEmpty();
}

void Canvas::redoShape()
{
    if (!isShapeRedoable())
        return;
    // The present state goes back to the undo history under the redone one, which the caller's
    // loadShapes stores on top, so an undo right after brings the present state back.
    installRestored(d->shapesRedo.takeLast());
}

void Canvas::installRestored(ShapeList shapes_)
{
    // The stored copies become the live shapes, which are edited in place: the snapshots that
    // share one of them (unchanged between them) get a copy of their own.
    std::unordered_map<const Shape*, ShapePtr> kept;
    for (const ShapePtr& shape : qAsConst(shapes_)) {
        if (shape.use_count() > 1)
            kept.emplace(shape.get(), nullptr);
    }
    if (!kept.empty()) {
        for (QList<ShapeList>* history : {&d->shapesBackups, &d->shapesRedo}) {
            for (ShapeList& snapshot : *history) {
                for (int i = 0; i < snapshot.size(); ++i) {
                    const auto found = kept.find(snapshot.at(i).get());
                    if (found == kept.end())
                        continue;
                    if (!found->second)
                        found->second = found->first->copy();
                    snapshot[i] = found->second;
                }
            }
        }
    }
    d->shapes = std::move(shapes_);
    d->selectedShapes.clear();
    for (const ShapePtr& shape : d->shapes)
        shape->selected = false;
    d->storeAfterRestore = true;
    update();
}

} // namespace markora
