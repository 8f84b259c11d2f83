#pragma once
// One change of the shape list on the canvas's undo stack: the positions it changed, the
// recorded shapes there before and after it, and what kind of change it was. The change is
// made on the live shapes before the command is pushed, so the push's redo does nothing.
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
    /// Puts `shapes` (recorded copies) in place of `removed` live shapes from `first` on (the
    /// canvas, for an undo or a redo).
    using Install = std::function<void(int first, int removed, const ShapeList& shapes, quint64 state)>;

    /// The step from the recorded state `previous` that put `after` in place of `before` from
    /// `first` on, leaving `shapesAfter` shapes.
    ShapesCommand(ShapeChange change, int first, ShapeList before, ShapeList after, int shapesAfter, quint64 previous,
        Install install);

    void undo() override;
    void redo() override;

    ShapeChange change() const { return kind; }
    /// The recorded shapes the change took away, from range().first on.
    const ShapeList& before() const { return beforeShapes; }
    /// The recorded shapes it put in their place, from range().first on.
    const ShapeList& after() const { return afterShapes; }
    /// The positions that differ between the states before and after the step.
    SnapshotChange range() const;
    /// How many shapes the step leaves.
    int shapesAfter() const { return afterCount; }
    /// The state after the change, taken again (a new shape's label set right after it was
    /// drawn): `before` and `after` from `first` on now lead from the state before the step to
    /// the one now; `amended` is where the state now differs from the one the step led to.
    /// The step then counts as a new state of the history.
    void amend(int first, ShapeList before, ShapeList after, SnapshotChange amended);
    /// Makes the next undo install nothing and drop the command (the change was taken back
    /// on the live shapes already).
    void dropOnUndo();
    /// Work outside the shape list that belongs to this step (files of other frames it wrote):
    /// undone before the shapes are put back, redone before them, in the order attached. Done
    /// already when attached.
    void attach(std::unique_ptr<QUndoCommand> companion);
    /// The state of the history this step leads to: tells it apart from any other state made
    /// in the session (an address may be reused).
    quint64 serial() const { return number; }
    /// The state of the history the step starts from.
    quint64 previous() const { return from; }
    /// The state the step led to before its last amend (0: never amended), and where the state
    /// now differs from that one.
    quint64 amendedFrom() const { return unamended; }
    const SnapshotChange& amendedRange() const { return amendedAt; }

    /// A serial no state of the history has had yet.
    static quint64 newSerial();

private:
    ShapeChange kind;
    int first;
    ShapeList beforeShapes;
    ShapeList afterShapes;
    int afterCount;
    Install install;
    std::vector<std::unique_ptr<QUndoCommand>> companions;
    quint64 from;
    quint64 number;
    quint64 unamended = 0;
    SnapshotChange amendedAt;
    bool pushed = false;
    bool dropped = false;
};

} // namespace markora
