#include "window/folder_scan.h"

#include "core/image_pages.h"
#include "window/main_window.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <utility>
#include <vector>

namespace markora {

namespace {
/// Found images between two wake-ups of a thread waiting for a number of them.
constexpr int kWakeEvery = 256;
/// A dataset this program exported: its images are copies, not more images to annotate.
bool holdsExport(const QString& folder)
{
    return !QDir(folder).entryList({QStringLiteral("export-report*.txt")}, QDir::Files | QDir::Hidden).isEmpty();
}

} // namespace

FolderScan::Walk FolderScan::imageFileWalk()
{
    QStringList extensions;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        extensions << QLatin1Char('.') + QString::fromLatin1(format).toLower();
    return [extensions](const QString& folder, const std::function<bool(const QString&)>& found) {
        // Links to directories are not entered; directories that cannot be read yield nothing.
        std::vector<QString> pending {folder};
        while (!pending.empty()) {
            const QString current = std::move(pending.back());
            pending.pop_back();
            if (current != folder && holdsExport(current))
                continue;
            QDirIterator it(current, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info = it.fileInfo();
                if (info.isDir()) {
                    if (!info.isSymLink())
                        pending.push_back(path);
                    continue;
                }
                const QString lower = it.fileName().toLower();
                if (std::any_of(
                        extensions.begin(), extensions.end(), [&](const QString& ext) { return lower.endsWith(ext); })
                    && !found(path))
                    return;
            }
        }
    };
}

FolderScan::FolderScan(QString folder, Walk walk, LabelPath labelPath, Notify notify)
    : _folder(std::move(folder))
    , _walk(std::move(walk))
    , _labelPath(std::move(labelPath))
    , _notify(std::move(notify))
{
    _pool.setMaxThreadCount(1);
    _pool.start([this] { run(); });
}

FolderScan::~FolderScan()
{
    _cancel = true;
    _pool.waitForDone();
}

bool FolderScan::newsToTell()
{
    if (!_notify || _newsWaiting)
        return false;
    _newsWaiting = true;
    return true;
}

void FolderScan::appendRowsOf(const QString& path, const LabelPath& labelPath, std::vector<ScannedImage>& rows)
{
    const int pages = image_page_count(path);
    if (pages < 2) {
        rows.push_back({path, QFileInfo::exists(labelPath(path))});
        return;
    }
    for (int page = 1; page <= pages; ++page) {
        QString pagePath = page_path(path, page);
        const bool labelled = QFileInfo::exists(labelPath(pagePath));
        rows.push_back({std::move(pagePath), labelled, pages});
    }
}

void FolderScan::run()
{
    std::vector<ScannedImage> all;
    _walk(_folder, [&](const QString& path) {
        if (_cancel)
            return false;
        const size_t first = all.size();
        appendRowsOf(path, _labelPath, all);
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _pending.insert(_pending.end(), all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
            const int added = static_cast<int>(all.size() - first);
            const int before = _count.fetch_add(added);
            if ((before + added) / kWakeEvery != before / kWakeEvery)
                _done.notify_all(); // a waiter may have enough now
            tell = newsToTell();
        }
        if (tell)
            _notify();
        return true;
    });

    if (!_cancel) {
        QStringList paths;
        paths.reserve(static_cast<int>(all.size()));
        QHash<QString, const ScannedImage*> found;
        found.reserve(static_cast<int>(all.size()));
        for (const ScannedImage& image : all) {
            paths << image.path;
            found.insert(image.path, &image);
        }
        MainWindow::naturalSort(paths);
        _sorted.reserve(all.size());
        _order.reserve(paths.size());
        for (const QString& path : paths) {
            _order.insert(path, static_cast<int>(_sorted.size()));
            _sorted.push_back(*found.value(path));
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
