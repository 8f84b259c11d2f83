#pragma once
// Opening files for reading and replacing files safely, with the system's own reasons.
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

namespace markora {

/// The reason given for a path that names a FIFO, a device, a socket or a folder.
extern const char* const NOT_A_REGULAR_FILE;

/// Opens `path` for reading into `file` when it is a regular file once symlinks are followed.
/// A FIFO or device is refused without blocking and without reading from it. On failure returns
/// false and sets `why` to NOT_A_REGULAR_FILE or the system's reason ("No such file or directory").
bool open_regular_file(QFile& file, const QString& path, QString& why);

/// Writes all of `data`, retrying short writes so that a failure leaves the system's reason in
/// the device's errorString() (a short write by itself leaves "Unknown error").
bool write_all(QIODevice& device, const char* data, qint64 size);
inline bool write_all(QIODevice& device, const QByteArray& data)
{
    return write_all(device, data.constData(), data.size());
}

/// Flushes and syncs an open QSaveFile, renames it over its target and syncs the folder, so a
/// power loss keeps either the old or the new file. QSaveFile::commit alone ignores a failure of
/// its final flush and renames a cut-short file over the old one. On failure the temporary file
/// is removed, the target stays as it was (unless only the folder sync failed), and `why` holds
/// the system's reason.
bool commit_atomically(QSaveFile& file, QString& why);

/// As commit_atomically, without the syncs: for the many files of a bulk export, where a sync per
/// file would cost more than the writing. A failed or short write is still caught and leaves the
/// old file as it was.
bool commit_unsynced(QSaveFile& file, QString& why);

/// Syncs the folder that holds `path`, so that a rename into it survives a power loss.
bool sync_folder_of(const QString& path, QString& why);

} // namespace markora
