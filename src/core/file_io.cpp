#include "core/file_io.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace markora {

const char* const NOT_A_REGULAR_FILE = "not a regular file";

bool open_regular_file(QFile& file, const QString& path, QString& why)
{
    // Opening a FIFO for reading blocks until a writer comes, so the type is checked on a
    // non-blocking descriptor: the same file that is then read, whatever the path points to now.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = qt_error_string(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = S_ISREG(info.st_mode) ? qt_error_string(errno) : QString::fromLatin1(NOT_A_REGULAR_FILE);
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = qt_error_string(errno);
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool write_all(QIODevice& device, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 written = device.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool sync_folder_of(const QString& path, QString& why)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = qt_error_string(errno);
        return false;
    }
    // Some file systems cannot sync a folder at all; there is nothing more to do on them.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (!synced)
        why = qt_error_string(errno);
    ::close(fd);
    return synced;
}

namespace {

/// Flushes Qt's write buffer. Qt reports a short write with no reason of its own ("Unknown
/// error"); writing the rest again fails with the system's reason.
bool flushAll(QFileDevice& file)
{
    qint64 pending = file.bytesToWrite();
    while (!file.flush()) {
        const qint64 left = file.bytesToWrite();
        if (left == 0 || left >= pending)
            return false;
        pending = left;
        file.unsetError();
    }
    return true;
}

} // namespace

namespace {

/// Flushes `file` (and syncs it to disk with `sync`), then renames it over its target; on a
/// failure the temporary file goes and `why` says what failed.
bool commitChecked(QSaveFile& file, QString& why, bool sync)
{
    if (!flushAll(file) || (sync && ::fsync(file.handle()) != 0)) {
        why = file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(errno);
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    if (!file.commit()) {
        why = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool commit_atomically(QSaveFile& file, QString& why)
{
    return commitChecked(file, why, true) && sync_folder_of(file.fileName(), why);
}

bool commit_unsynced(QSaveFile& file, QString& why)
{
    return commitChecked(file, why, false);
}

} // namespace markora
