#pragma once
// A recursive search for image files that runs on its own thread, so the window stays usable
// while a large folder is read. The window collects what was found so far in batches and, once
// the walk has ended, the complete list in natural order.
#include "widgets/file_list_model.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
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

    /// The walk of the image formats this installation can read, below any depth of the
    /// folder but for folders holding an export report of this program (an exported dataset).
    /// Made on the GUI thread, as the list of formats loads the image plugins.
    static Walk imageFileWalk();

    /// Starts walking `folder` at once, on a thread of its own.
    FolderScan(QString folder, Walk walk, LabelPath labelPath);
    /// Asks the walk to stop and waits for it.
    ~FolderScan();
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    const QString& folder() const { return _folder; }
    /// Waits until the walk has ended (and the final list is sorted), until it has found
    /// `enough` images, or for `timeout`, whichever comes first; true when it has ended.
    bool waitFinished(std::chrono::milliseconds timeout, int enough = INT_MAX);
    bool finished() const;
    /// The images found since the last call, in the order the walk met them.
    std::vector<ScannedImage> takeFound();
    /// How many images the walk has found so far.
    int foundCount() const { return _count.load(); }
    /// Once finished: every image found, in natural order.
    const std::vector<ScannedImage>& sorted() const { return _sorted; }
    /// Once finished: sorted(), moved out of the scan (which is left without it).
    std::vector<ScannedImage> takeSorted() { return std::exchange(_sorted, {}); }
    /// Once finished: each path's index in sorted().
    const QHash<QString, int>& order() const { return _order; }

private:
    void run();

    QString _folder;
    Walk _walk;
    LabelPath _labelPath;
    mutable std::mutex _mutex;
    std::condition_variable _done;
    std::vector<ScannedImage> _pending; // guarded by _mutex
    bool _finished = false;             // guarded by _mutex
    std::vector<ScannedImage> _sorted;  // written by the thread before _finished
    QHash<QString, int> _order;         // likewise
    std::atomic<bool> _cancel{false};
    std::atomic<int> _count{0};
    std::thread _thread;
};

} // namespace markora
