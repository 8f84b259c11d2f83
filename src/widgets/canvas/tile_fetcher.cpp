#include "widgets/canvas/tile_fetcher.h"

#include <QMetaObject>

namespace markora::detail {

namespace {

// Reads from disk overlap well: a view's tiles arrive about this many times sooner.
constexpr int READERS = 3;

} // namespace

TileFetcher::TileFetcher(QObject* receiver, Arrived arrived)
    : _receiver(receiver)
    , _arrived(std::move(arrived))
{
    _pool.setMaxThreadCount(READERS);
}

TileFetcher::~TileFetcher()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.clear();
    }
    _pool.waitForDone();
}

void TileFetcher::want(std::shared_ptr<const ImagePyramid> pyramid, quint64 generation, const QVector<TileIndex>& tiles)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (generation != _generation || pyramid != _pyramid) {
        _underway.clear();
        _generation = generation;
        // This may hold the last reference to the image just left, hundreds of megabytes that
        // are given back on a reader rather than on the GUI thread.
        if (_pyramid && _pyramid != pyramid)
            _pool.start([left = std::move(_pyramid)]() mutable { left.reset(); });
        _pyramid = std::move(pyramid);
    }
    _queue.clear();
    for (const TileIndex& tile : tiles)
        if (!_underway.count(tile.key()))
            _queue.push_back(tile);
    while (_workers < READERS && _workers < static_cast<int>(_queue.size())) {
        ++_workers;
        _pool.start([this] { work(); });
    }
}

bool TileFetcher::busy() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return !_queue.empty() || !_underway.empty();
}

void TileFetcher::work()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_queue.empty()) {
        const TileIndex tile = _queue.front();
        _queue.pop_front();
        const quint64 generation = _generation;
        const std::shared_ptr<const ImagePyramid> pyramid = _pyramid;
        _underway.insert(tile.key());
        lock.unlock();
        const QImage pixels = pyramid->tile(tile);
        // The receiver takes the tile in its own thread; only then is it no longer underway, so
        // that a paint in between does not ask for it again.
        QMetaObject::invokeMethod(
            _receiver,
            [this, generation, tile, pixels] {
                {
                    std::lock_guard<std::mutex> done(_mutex);
                    if (generation == _generation)
                        _underway.erase(tile.key());
                }
                _arrived(generation, tile, pixels);
            },
            Qt::QueuedConnection);
        lock.lock();
    }
    --_workers;
}

} // namespace markora::detail
