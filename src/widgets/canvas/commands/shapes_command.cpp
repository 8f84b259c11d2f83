// A change of the shape list, undone and redone by installing its snapshots.
#include "widgets/canvas/commands/shapes_command.h"

namespace markora {

ShapesCommand::ShapesCommand(ShapeChange change, ShapeList before, ShapeList after, SnapshotChange range,
                             Install install)
    : kind(change)
    , beforeShapes(std::move(before))
    , afterShapes(std::move(after))
    , changed(range)
    , install(std::move(install))
{
}

void ShapesCommand::undo()
{
    if (!dropped)
        install(beforeShapes);
}

void ShapesCommand::redo()
{
    // The push's redo: the live shapes already show the change.
    if (!std::exchange(pushed, true))
        return;
    install(afterShapes);
}

void ShapesCommand::amend(ShapeList after, SnapshotChange range)
{
    afterShapes = std::move(after);
    changed = range;
}

void ShapesCommand::dropOnUndo()
{
    dropped = true;
    setObsolete(true);
}

} // namespace markora
