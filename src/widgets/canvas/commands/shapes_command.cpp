// A change of the shape list, undone and redone by installing its snapshots.
#include "widgets/canvas/commands/shapes_command.h"

namespace markora {

namespace {

quint64 nextSerial()
{
    static quint64 last = 0;
    return ++last;
}

} // namespace

ShapesCommand::ShapesCommand(
    ShapeChange change, ShapeList before, ShapeList after, SnapshotChange range, Install install)
    : kind(change)
    , beforeShapes(std::move(before))
    , afterShapes(std::move(after))
    , changed(range)
    , install(std::move(install))
    , number(nextSerial())
{
}

void ShapesCommand::undo()
{
    if (dropped)
        return;
    for (auto it = companions.rbegin(); it != companions.rend(); ++it)
        (*it)->undo();
    install(beforeShapes);
}

void ShapesCommand::redo()
{
    // The push's redo: the live shapes already show the change.
    if (!std::exchange(pushed, true))
        return;
    for (const auto& companion : companions)
        companion->redo();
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

void ShapesCommand::attach(std::unique_ptr<QUndoCommand> companion)
{
    companions.push_back(std::move(companion));
}

} // namespace markora
