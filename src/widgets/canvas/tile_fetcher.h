#pragma once
// Reads the tiles of a pyramid on disk off the GUI thread. A tile read from disk takes a few
// milliseconds, and a view of a huge image needs dozens: the canvas paints what it has (the
// smallest level stretched where finer tiles are missing) and asks for the rest here, so the
// first view appears at once and sharpens as tiles arrive.
#include "core/image_pyramid.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace markora::detail {

class TileFetcher
{
public:
    /// Called on the receiver's thread with a tile read for `generation`.
    using Arrived = std::function<void(quint64 generation, const TileIndex& tile, const QImage& pixels)>;

    TileFetcher(QObject* receiver, Arrived arrived);
    /// Drops the tiles not yet read and waits for those being read (their results are dropped).
    ~TileFetcher();

    /// Reads `tiles` of `pyramid` for `generation`, first asked first read. The tiles asked for
    /// before and not read yet are dropped (the view moved on); a tile being read or read but not
    /// yet delivered is not read again.
    void want(std::shared_ptr<const ImagePyramid> pyramid, quint64 generation, const QVector<TileIndex>& tiles);
    /// True while tiles are queued, being read or on their way to the receiver.
    bool busy() const;

private:
    void work();

    QPointer<QObject> _receiver;
    Arrived _arrived;
    QThreadPool _pool;
    mutable std::mutex _mutex; ///< guards everything below
    std::shared_ptr<const ImagePyramid> _pyramid;
    quint64 _generation = 0;
    std::deque<TileIndex> _queue;
    std::unordered_set<quint64> _underway; ///< read or being read, not yet delivered
    int _workers = 0;
};

} // namespace markora::detail
