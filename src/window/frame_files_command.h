#pragma once
// The label files of other frames that one step on the canvas's undo stack wrote (an
// interpolation or tracking run, interpolated shapes following a keyframe): undoing the step
// puts back what each file held, redoing it writes the step's contents again.
#include <QByteArray>
#include <QString>
#include <QUndoCommand>

#include <functional>
#include <optional>
#include <vector>

namespace markora {

/// One label file written by a step: what it held before and after (none: no file).
struct FrameFileChange
{
    QString labelPath;
    QString imagePath; ///< the frame's row in the file list
    std::optional<QByteArray> before;
    std::optional<QByteArray> after;
};

class FrameFilesCommand : public QUndoCommand
{
public:
    /// Hears of each file once it is written back or removed: whether it exists now, and why it
    /// could not be written (empty when it was).
    using Report = std::function<void(const FrameFileChange& file, bool exists, const QString& failure)>;

    FrameFilesCommand(std::vector<FrameFileChange> files, Report report);

    void undo() override;
    void redo() override;

    const std::vector<FrameFileChange>& files() const { return _files; }

private:
    void put(const FrameFileChange& file, const std::optional<QByteArray>& contents);

    std::vector<FrameFileChange> _files;
    Report _report;
};

} // namespace markora
