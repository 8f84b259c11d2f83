#pragma once
// A recursive search for image files that runs on a pool thread, so the window stays usable
// while a large folder is read. The walk tells the window when there is news through a call the
// window queues on its own thread; the window then takes what was found so far and, once the
// walk has ended, the complete list in natural order.
#include "core/listed_names.h"
#include "widgets/file_list_model.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace markora {

/// One image file found by a scan, with whether its label file existed when it was found:
/// a row of the file list as it stands.
using ScannedImage = FileRow;

class FolderScan
{
public:
    /// Calls `found` for every image path below `folder`; stops early when `found` returns false.
    using Walk = std::function<void(const QString& folder, const std::function<bool(const QString&)>& found)>;
    /// The label file path that belongs to an image path.
    using LabelPath = std::function<QString(const QString&)>;
    /// Called on the walk's thread when there is news (images found, the end) and none is
    /// waiting to be taken: at most one call between two takes.
    using Notify = std::function<void()>;
    /// What take() hands over.
    struct Batch
    {
        std::vector<ScannedImage> found; ///< since the last take, in the order the walk met them
        bool finished = false; ///< the walk has ended: nothing more will be found
    };

    /// The walk of the image formats this installation can read, below any depth of the
    /// folder but for folders holding an export report of this program (an exported dataset).
    /// Made on the GUI thread, as the list of formats loads the image plugins.
    static Walk imageFileWalk();

    /// Appends the rows of the image file `path` to `rows`: one, or one per page (`path#N`) of a
    /// multi-page TIFF, whose directories alone are read. Each row is checked when its label
    /// file exists, as `labelFiles` tells.
    static void appendRowsOf(
        const QString& path, const LabelPath& labelPath, ListedNames& labelFiles, std::vector<ScannedImage>& rows);

    /// Starts walking `folder` at once, on a pool thread.
    FolderScan(QString folder, Walk walk, LabelPath labelPath, Notify notify = {});
    /// Asks the walk to stop and waits for it.
    ~FolderScan();
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    const QString& folder() const { return _folder; }
    /// Waits until the walk has ended (and the final list is sorted), until it has found
    /// `enough` images, or for `timeout`, whichever comes first; true when it has ended.
    bool waitFinished(std::chrono::milliseconds timeout, int enough = INT_MAX);
    bool finished() const;
    /// The images found since the last take and whether the walk has ended, read together;
    /// the next news is told again.
    Batch take();
    /// How many images the walk has found so far.
    int foundCount() const { return _count.load(); }
    /// Once finished: every image found, in natural order.
    const std::vector<ScannedImage>& sorted() const { return _sorted; }
    /// Once finished: sorted(), moved out of the scan (which is left without it).
    std::vector<ScannedImage> takeSorted() { return std::exchange(_sorted, {}); }
    /// Once finished: for each image in the order the walk met it (the order take() hands them
    /// out), its index in sorted().
    const std::vector<int>& rankOfFound() const { return _rankOfFound; }

private:
    /// The walk, on one pool thread: hands what it finds to checkAndSort() in batches.
    void walkFolder();
    /// The label-file checks of what the walk found, on another pool thread beside the walk:
    /// hands the rows to the window in batches, and sorts them once the walk has ended.
    void checkAndSort();
    /// The next batch the walk found; none once it has ended (or the scan is cancelled).
    std::vector<QString> nextWalked();
    /// Adds `batch` to the rows waiting for the window (and empties it).
    void handOver(std::vector<ScannedImage>& batch);
    /// Tells the window, unless news is waiting already; called with _mutex held.
    bool newsToTell();

    QString _folder;
    Walk _walk;
    LabelPath _labelPath;
    Notify _notify;
    std::mutex _walkMutex;
    std::condition_variable _walked;
    std::deque<std::vector<QString>> _unchecked; // guarded by _walkMutex
    bool _walkEnded = false; // guarded by _walkMutex
    mutable std::mutex _mutex;
    std::condition_variable _done;
    std::vector<ScannedImage> _pending; // guarded by _mutex
    bool _finished = false; // guarded by _mutex
    bool _newsWaiting = false; // guarded by _mutex: told and not taken yet
    std::vector<ScannedImage> _sorted; // written by the thread before _finished
    std::vector<int> _rankOfFound; // likewise
    std::atomic<bool> _cancel {false};
    std::atomic<int> _count {0};
    QThreadPool _pool;
};

} // namespace markora
