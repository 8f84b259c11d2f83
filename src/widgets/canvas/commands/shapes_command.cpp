// A change of the shape list, undone and redone by putting back the shapes of its range.
#include "widgets/canvas/commands/shapes_command.h"

namespace markora {

quint64 ShapesCommand::newSerial()
{
    // Counts from 1, which leaves 0 free to mean "never amended" in amendedFrom().
    static quint64 last = 0;
    return ++last;
}

ShapesCommand::ShapesCommand(ShapeChange change, int first, ShapeList before, ShapeList after, int shapesAfter,
    quint64 previous, Install install)
    : kind(change)
    , first(first)
    , beforeShapes(std::move(before))
    , afterShapes(std::move(after))
    , afterCount(shapesAfter)
    , install(std::move(install))
    , from(previous)
    , number(newSerial())
{
}

SnapshotChange ShapesCommand::range() const
{
    // Both ends are exclusive: first 4 with two shapes before and three after gives 4, 6, 7.
    return SnapshotChange {first, first + int(beforeShapes.size()), first + int(afterShapes.size())};
}

void ShapesCommand::undo()
{
    // The live shapes already lack the change, so neither they nor the companions are touched.
    if (dropped)
        return;
    // Last attached, first undone, so a companion finds things as its own work left them.
    for (auto it = companions.rbegin(); it != companions.rend(); ++it)
        (*it)->undo();
    // The list now holds the after shapes, so their count is what gets removed.
    install(first, afterShapes.size(), beforeShapes, from);
}

void ShapesCommand::redo()
{
    // The push's redo: the live shapes already show the change.
    if (!std::exchange(pushed, true))
        return;
    for (const auto& companion : companions)
        companion->redo();
    install(first, beforeShapes.size(), afterShapes, number);
}

void ShapesCommand::amend(int at, ShapeList before, ShapeList after, SnapshotChange amended)
{
    // Must run before the moves below, as it needs the old sizes. Widening both lists by one
    // unchanged shape adds 1 - 1 = 0.
    afterCount += int(after.size() - afterShapes.size()) - int(before.size() - beforeShapes.size());
    first = at;
    beforeShapes = std::move(before);
    afterShapes = std::move(after);
    unamended = number;
    amendedAt = amended;
    // Drawn only once the old serial is kept in unamended.
    number = newSerial();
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
