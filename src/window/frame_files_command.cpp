// Label files of other frames put back or written again with their step.
#include "window/frame_files_command.h"

#include "core/file_io.h"

#include <QFile>
#include <QSaveFile>

namespace markora {

// Replays one step's label file changes in either direction: undo() goes backwards through the
// list with the earlier contents, redo() forwards with the later ones, and put() writes, replaces
// or removes each file.
FrameFilesCommand::FrameFilesCommand(std::vector<FrameFileChange> files, Report report)
    : _files(std::move(files))
    , _report(std::move(report))
{
}

void FrameFilesCommand::undo()
{
    // Backwards, so that a path listed twice ends with what it held before its first change.
    for (auto it = _files.rbegin(); it != _files.rend(); ++it)
        put(*it, it->before);
}

void FrameFilesCommand::redo()
{
    for (const FrameFileChange& file : _files)
        put(file, file.after);
}

void FrameFilesCommand::put(const FrameFileChange& file, const std::optional<QByteArray>& contents)
{
    QString failure;
    if (!contents) {
        QFile existing(file.labelPath);
        if (existing.exists() && !existing.remove())
            failure = existing.errorString();
    } else {
        // QSaveFile leaves the old file untouched until the commit, so a failed write loses
        // nothing.
        QSaveFile out(file.labelPath);
        if (!out.open(QIODevice::WriteOnly) || !write_all(out, *contents))
            failure = out.errorString();
        else
            commit_atomically(out, failure);
    }
    if (_report)
        _report(file, QFile::exists(file.labelPath), failure);
}

} // namespace markora
