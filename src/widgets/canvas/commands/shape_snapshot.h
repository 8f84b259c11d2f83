#pragma once
// The shapes as the undo history last recorded them: deep copies that are never edited, kept
// in one list that each step updates in place where it changed, while the steps hold only the
// shapes of the positions they changed.
#include "core/shape.h"

#include <QList>

namespace markora {

using ShapeList = QList<ShapePtr>;

/// Which positions changed between two states of the list: `before[first, beforeEnd)` became
/// `after[first, afterEnd)`; everything else is the same shape in both.
struct SnapshotChange
{
    int first = 0;
    int beforeEnd = 0;
    int afterEnd = 0;
};

/// The positions at which `live` differs from `recorded` in more than the view's marks
/// (selection, hover). Shapes are matched by position from both ends, which pairs them up
/// across an edit, an insertion or a removal in one place.
SnapshotChange changedPositions(const ShapeList& recorded, const ShapeList& live);

/// Whether `change` can describe the step from a list of `before` shapes to one of `after`.
bool fitsSizes(const SnapshotChange& change, int before, int after);

/// Copies for the history of `live[from, to)`.
ShapeList recordedCopies(const ShapeList& live, int from, int to);

/// Puts `by` in place of `count` shapes of `list` from `first` on.
void replaceRange(ShapeList& list, int first, int count, const ShapeList& by);

/// Live shapes made from recorded ones: copies of their own (the live ones are edited in
/// place), none selected.
ShapeList liveCopies(const ShapeList& recorded);

} // namespace markora
