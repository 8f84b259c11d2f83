#pragma once
// Snapshots of the shape list for the undo history: deep copies that are never edited, so that
// a snapshot keeps the previous one's copy of every shape that has not changed since.
#include "core/shape.h"

#include <QList>

namespace markora {

using ShapeList = QList<ShapePtr>;

/// Which positions changed between two snapshots: `before[first, beforeEnd)` became
/// `after[first, afterEnd)`; everything else is the same shape copy in both.
struct SnapshotChange
{
    int first = 0;
    int beforeEnd = 0;
    int afterEnd = 0;
};

/// A snapshot of `live` that shares `previous`'s copies of the shapes that are identical in
/// both. Shapes are matched by position from both ends, which pairs them up across an edit, an
/// insertion or a removal in one place; `change` receives the positions that differ.
ShapeList shareUnchanged(const ShapeList& previous, const ShapeList& live, SnapshotChange* change = nullptr);

/// Which positions hold other shape copies in `after` than in `before`, two snapshots of one
/// history: compares pointers only, so it costs a pass over the lists whatever the shapes hold.
SnapshotChange differingPositions(const ShapeList& before, const ShapeList& after);

/// Live shapes made from a snapshot: copies of their own (the live ones are edited in place),
/// none selected.
ShapeList liveCopies(const ShapeList& snapshot);

} // namespace markora
