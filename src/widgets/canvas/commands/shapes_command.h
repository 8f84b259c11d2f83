#pragma once
// One change of the shape list on the canvas's undo stack: the snapshots before and after it
// (sharing the copies of unchanged shapes) and what kind of change it was. The change is made
// on the live shapes before the command is pushed, so the push's redo does nothing.
#include "widgets/canvas/commands/shape_snapshot.h"

#include <QUndoCommand>

#include <functional>
#include <memory>
#include <vector>

namespace markora {

enum class ShapeChange
{
    Add, ///< a shape drawn or outlined
    Delete, ///< the selection, or a shape left without points
    EditPoints, ///< shapes or vertices dragged, moved by keys, a vertex added or removed
    Relabel, ///< labels, flags or group IDs changed
    Paste, ///< shapes appended from the clipboard or another image
    Duplicate, ///< the selection duplicated, or copied by a right-button drag
    Reorder, ///< the shape list replaced in another order (the label list's rows)
    Combine, ///< shapes replaced by a boolean edit's result or by their conversion
    Frames, ///< a run over a video's frames (interpolation, tracking), shown frame included
};

class ShapesCommand : public QUndoCommand
{
public:
    /// Makes a snapshot the live shapes (the canvas, for an undo or a redo).
    using Install = std::function<void(const ShapeList& snapshot)>;

    ShapesCommand(ShapeChange change, ShapeList before, ShapeList after, SnapshotChange range, Install install);

    void undo() override;
    void redo() override;

    ShapeChange change() const { return kind; }
    const ShapeList& before() const { return beforeShapes; }
    const ShapeList& after() const { return afterShapes; }
    /// The positions that differ between before() and after().
    const SnapshotChange& range() const { return changed; }
    /// The state after the change, taken again (a new shape's label set right after it was drawn).
    void amend(ShapeList after, SnapshotChange range);
    /// Makes the next undo install nothing and drop the command (the change was taken back
    /// on the live shapes already).
    void dropOnUndo();
    /// Work outside the shape list that belongs to this step (files of other frames it wrote):
    /// undone before the snapshot is installed, redone before it, in the order attached. Done
    /// already when attached.
    void attach(std::unique_ptr<QUndoCommand> companion);
    /// Tells this step apart from any other made in the session (an address may be reused).
    quint64 serial() const { return number; }

private:
    ShapeChange kind;
    ShapeList beforeShapes;
    ShapeList afterShapes;
    SnapshotChange changed;
    Install install;
    std::vector<std::unique_ptr<QUndoCommand>> companions;
    quint64 number;
    bool pushed = false;
    bool dropped = false;
};

} // namespace markora
