#include "window/folder_scan.h"

#include "core/image_pages.h"
#include "core/listed_names.h"
#include "core/natural_order.h"

#include <QFile>
#include <QImageReader>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace markora {

namespace {
/// Found images handed to the window at once (and between two wake-ups of a thread waiting
/// for a number of them).
constexpr size_t kHandOverEvery = 256;
/// Threads that list folders during a walk.
constexpr int kListers = 3;

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

/// What an entry of a folder is, as its listing tells: only links and file systems that give no
/// type cost a question about the entry itself.
enum class Kind
{
    File, ///< anything but a folder, a link to one, or a broken link
    Folder,
    LinkedFolder, ///< a link to a folder: not entered
};

Kind kindOf(DIR* dir, const dirent* entry)
{
    struct stat info
    {
    };
    switch (entry->d_type) {
    case DT_DIR:
        return Kind::Folder;
    case DT_LNK:
        return fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode) ? Kind::LinkedFolder
                                                                                          : Kind::File;
    case DT_UNKNOWN:
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return Kind::File;
        if (S_ISDIR(info.st_mode))
            return Kind::Folder;
        if (S_ISLNK(info.st_mode))
            return fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode) ? Kind::LinkedFolder
                                                                                              : Kind::File;
        return Kind::File;
    default:
        return Kind::File;
    }
}

/// The entries of one folder but "." and "..", their names end to end (each ended by a zero
/// byte) so that a listing costs no allocation per entry.
struct Listing
{
    struct Entry
    {
        size_t at;
        size_t length;
        Kind kind;
    };
    std::vector<char> bytes;
    std::vector<Entry> entries;

    const char* name(const Entry& entry) const { return bytes.data() + entry.at; }
    /// Lists `folder` (its encoded path); false when it cannot be read.
    bool read(const QByteArray& folder)
    {
        bytes.clear();
        entries.clear();
        const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
        if (!dir)
            return false;
        while (const dirent* entry = readdir(dir.get())) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const size_t length = std::strlen(name);
            entries.push_back({bytes.size(), length, kindOf(dir.get(), entry)});
            bytes.insert(bytes.end(), name, name + length + 1);
        }
        return true;
    }
};

bool endsWithNoCase(const char* name, size_t length, const QByteArray& lowerTail)
{
    const auto tailLength = static_cast<size_t>(lowerTail.size());
    if (length < tailLength)
        return false;
    const char* tail = name + length - tailLength;
    for (size_t i = 0; i < tailLength; ++i) {
        const char c = tail[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerTail[static_cast<int>(i)])
            return false;
    }
    return true;
}

/// A dataset this program exported holds its report ("export-report*.txt", in any case).
bool holdsExport(const Listing& listing)
{
    static const QByteArray start("export-report");
    static const QByteArray end(".txt");
    return std::any_of(listing.entries.begin(), listing.entries.end(), [&](const Listing::Entry& entry) {
        return entry.kind == Kind::File && entry.length >= static_cast<size_t>(start.size() + end.size())
            && qstrnicmp(listing.name(entry), start.constData(), static_cast<uint>(start.size())) == 0
            && endsWithNoCase(listing.name(entry), entry.length, end);
    });
}

/// `prefix` and the file name `name` (its bytes) as one path, made in one step where the name
/// is ASCII, which every locale's codec reads as such.
QString pathOf(const QString& prefix, const char* name, size_t length)
{
    if (std::any_of(name, name + length, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return prefix + QFile::decodeName(name);
    QString path;
    path.reserve(prefix.size() + static_cast<int>(length));
    path.append(prefix);
    path.append(QLatin1String(name, static_cast<int>(length)));
    return path;
}

/// What one folder holds for the walk: its images and the folders to enter.
struct FolderContents
{
    std::vector<QString> images;
    std::vector<QString> folders;
};

/// The images and folders in `folder` with one of `extensions` (lower case, with the dot);
/// nothing when it cannot be read, or when it is not the walk's `root` and holds an export.
FolderContents contentsOf(const QString& folder, bool root, const std::vector<QByteArray>& extensions)
{
    FolderContents contents;
    Listing listing;
    if (!listing.read(QFile::encodeName(folder)) || (!root && holdsExport(listing)))
        return contents;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const Listing::Entry& entry : listing.entries) {
        const char* name = listing.name(entry);
        if (entry.kind == Kind::Folder)
            contents.folders.push_back(pathOf(prefix, name, entry.length));
        else if (entry.kind == Kind::File
            && std::any_of(extensions.begin(), extensions.end(),
                [&](const QByteArray& ext) { return endsWithNoCase(name, entry.length, ext); }))
            contents.images.push_back(pathOf(prefix, name, entry.length));
    }
    return contents;
}

} // namespace

FolderScan::Walk FolderScan::imageFileWalk()
{
    std::vector<QByteArray> extensions;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        extensions.push_back('.' + format.toLower());
    return [extensions](const QString& folder, const std::function<bool(const QString&)>& found) {
        // Folders are listed on a few threads at once (reading a folder is mostly waiting for
        // the file system); the images are told from this thread alone, a folder at a time.
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<QString> toList {folder};
        std::deque<FolderContents> listed;
        int listing = 0; // folders being listed now
        bool stop = false;
        const auto lister = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return stop || !toList.empty(); });
                if (stop)
                    return;
                const QString current = std::move(toList.back());
                toList.pop_back();
                ++listing;
                lock.unlock();
                FolderContents contents = contentsOf(current, current == folder, extensions);
                lock.lock();
                --listing;
                listed.push_back(std::move(contents));
                changed.notify_all();
            }
        };
        std::vector<std::thread> listers;
        for (int i = 0; i < kListers; ++i)
            listers.emplace_back(lister);
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            changed.wait(lock, [&] { return !listed.empty() || (toList.empty() && listing == 0); });
            if (listed.empty())
                break; // all listed and told
            FolderContents contents = std::move(listed.front());
            listed.pop_front();
            toList.insert(toList.end(), contents.folders.begin(), contents.folders.end());
            changed.notify_all();
            lock.unlock();
            const bool more = std::all_of(
                contents.images.begin(), contents.images.end(), [&](const QString& path) { return found(path); });
            lock.lock();
            stop = !more;
        }
        stop = true;
        changed.notify_all();
        lock.unlock();
        for (std::thread& thread : listers)
            thread.join();
    };
}

FolderScan::FolderScan(QString folder, Walk walk, LabelPath labelPath, Notify notify)
    : _folder(std::move(folder))
    , _walk(std::move(walk))
    , _labelPath(std::move(labelPath))
    , _notify(std::move(notify))
{
    _pool.setMaxThreadCount(2);
    _pool.start([this] { walkFolder(); });
    _pool.start([this] { checkAndSort(); });
}

FolderScan::~FolderScan()
{
    _cancel = true;
    {
        std::lock_guard<std::mutex> lock(_walkMutex);
        _walked.notify_all();
    }
    _pool.waitForDone();
}

void FolderScan::appendRowsOf(
    const QString& path, const LabelPath& labelPath, ListedNames& labelFiles, std::vector<ScannedImage>& rows)
{
    const int pages = image_page_count(path);
    if (pages < 2) {
        rows.push_back({path, labelFiles.exists(labelPath(path))});
        return;
    }
    for (int page = 1; page <= pages; ++page) {
        QString pagePath = page_path(path, page);
        const bool labelled = labelFiles.exists(labelPath(pagePath));
        rows.push_back({std::move(pagePath), labelled, pages});
    }
}

bool FolderScan::newsToTell()
{
    if (!_notify || _newsWaiting)
        return false;
    _newsWaiting = true;
    return true;
}

void FolderScan::walkFolder()
{
    std::vector<QString> batch;
    const auto pass = [&] {
        std::lock_guard<std::mutex> lock(_walkMutex);
        _unchecked.push_back(std::exchange(batch, {}));
        _walked.notify_all();
    };
    _walk(_folder, [&](const QString& path) {
        if (_cancel)
            return false;
        batch.push_back(path);
        if (batch.size() == kHandOverEvery)
            pass();
        return true;
    });
    if (!batch.empty())
        pass();
    std::lock_guard<std::mutex> lock(_walkMutex);
    _walkEnded = true;
    _walked.notify_all();
}

std::vector<QString> FolderScan::nextWalked()
{
    std::unique_lock<std::mutex> lock(_walkMutex);
    _walked.wait(lock, [&] { return !_unchecked.empty() || _walkEnded || _cancel; });
    if (_unchecked.empty() || _cancel)
        return {};
    std::vector<QString> paths = std::move(_unchecked.front());
    _unchecked.pop_front();
    return paths;
}

void FolderScan::handOver(std::vector<ScannedImage>& batch)
{
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pending.insert(_pending.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        _count += static_cast<int>(batch.size());
        _done.notify_all(); // a waiter may have enough now
        tell = newsToTell();
    }
    batch.clear();
    if (tell)
        _notify();
}

void FolderScan::checkAndSort()
{
    std::vector<ScannedImage> all;
    std::vector<QString> paths;
    ListedNames labelFiles;
    std::vector<ScannedImage> batch;
    for (std::vector<QString> walked = nextWalked(); !walked.empty(); walked = nextWalked()) {
        for (const QString& path : walked) {
            const size_t first = batch.size();
            appendRowsOf(path, _labelPath, labelFiles, batch);
            for (size_t row = first; row < batch.size(); ++row) {
                all.push_back(batch[row]);
                paths.push_back(batch[row].path);
            }
        }
        handOver(batch);
    }

    if (!_cancel) {
        const std::vector<int> order = natural_order(paths);
        _sorted.reserve(all.size());
        _rankOfFound.resize(all.size());
        for (const int found : order) {
            _rankOfFound[static_cast<size_t>(found)] = static_cast<int>(_sorted.size());
            _sorted.push_back(std::move(all[static_cast<size_t>(found)]));
        }
    }
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _finished = true;
        _done.notify_all();
        tell = newsToTell();
    }
    if (tell)
        _notify();
}

bool FolderScan::waitFinished(std::chrono::milliseconds timeout, int enough)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait_for(lock, timeout, [&] { return _finished || _count >= enough; });
    // False when the wait ended through enough images or the timeout, even though the caller may
    // then have images to take.
    return _finished;
}

bool FolderScan::finished() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _finished;
}

FolderScan::Batch FolderScan::take()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _newsWaiting = false;
    return {std::exchange(_pending, {}), _finished};
}

} // namespace markora
