#pragma once
// An image too big to decode whole, shown from a pyramid on disk. libvips reads the image in
// strips once and writes every level in that pass, as tile files in a folder of the cache (a TIFF
// that holds its own reduced levels is read as it is, and one cut in tiles serves as its own
// full-size level); tiles are then read from the level a view needs, so memory stays bounded
// whatever the image's size.
#include "core/image_pyramid.h"
#include "core/tile_display.h"

#include <QHash>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace markora {

namespace detail {
class PyramidLevel;
}

/// Where the pyramids are kept and how much they may take, oldest used first
/// out.
struct PyramidCache
{
    QString folder;
    qint64 maxBytes = qint64(10) << 30;

    /// The user's cache location (QStandardPaths), folder "pyramids".
    static PyramidCache standard();
};

class DiskPyramid final : public ImagePyramid
{
public:
    /// Asked now and then while a pyramid is built; true stops the build.
    using CancelCheck = std::function<bool()>;
    /// Given now and then while a build reads the image (from the thread that reads): the rows
    /// read so far, reduced to at most ROWS_PREVIEW_SIDE pixels on the longer side, the rest
    /// black; once more complete when the whole image has been read.
    using RowsSeen = std::function<void(const QImage& picture)>;
    static constexpr int ROWS_PREVIEW_SIDE = 1024;

    /// The upright size of the image at `path` from its header alone, or an empty
    /// size when libvips cannot read it.
    static QSize imageSize(const QString& path);

    /// Opens the pyramid of the image at `path`, building it first when the cache
    /// holds none for the file as it is now. Throws std::runtime_error with the
    /// reason when the image cannot be read, the cache cannot be written or
    /// `cancelled` said so; nothing half built is left. `rowsSeen` follows the read of a build.
    static std::shared_ptr<DiskPyramid> open(const QString& path, const PyramidCache& cache = PyramidCache::standard(),
        const CancelCheck& cancelled = {}, const RowsSeen& rowsSeen = {});

    /// A small upright picture of the image at `path`, at most `side` pixels on
    /// its longer side, where the format gives one cheaply (JPEG shrinks while
    /// decoding, a TIFF with reduced levels reads one, a TIFF in JPEG tiles decodes
    /// them reduced); otherwise, or when it
    /// cannot be read, a null image.
    static QImage thumbnail(const QString& path, int side);

    ~DiskPyramid() override;

    /// The tile shown through a plain stretch of the image's values to 8 bits (none for 8-bit
    /// images): between the lowest and highest value of the smallest level.
    QImage tile(const TileIndex& tile) const override;
    /// The tile at the image's own depth and channels: the cache keeps grey images one channel,
    /// 16-bit ones 16 bits and float ones float (other integer formats become float).
    cv::Mat nativeTile(const TileIndex& tile) const override;
    cv::Mat nativeTileView(const TileIndex& tile) const override;
    int nativeType() const override { return _nativeType; }
    bool slowTiles() const override { return true; }
    bool tileHeld(const TileIndex& tile) const override;
    /// Where the tiles are read from: the pyramid's folder in the cache, or the image itself when
    /// it holds its own reduced levels (a pyramidal TIFF, as microscopes and map tools write).
    QString file() const { return _file; }

private:
    DiskPyramid(const QString& file, QSize size, std::vector<std::unique_ptr<detail::PyramidLevel>> levels);
    /// The tile's native pixels, shared with the cache; empty when they cannot be read.
    cv::Mat cachedTile(const TileIndex& tile) const;
    cv::Mat readTile(const TileIndex& tile) const;

    QString _file;
    std::vector<std::unique_ptr<detail::PyramidLevel>> _levels; ///< largest first
    int _nativeType = 0;
    DisplayRange _range;

    // Reading a tile takes a few milliseconds; a view repaints the same ones
    // while it pans.
    static constexpr int CACHED_TILES = 96;
    mutable std::mutex _mutex;
    mutable std::list<std::pair<quint64, cv::Mat>> _recent; ///< most recent first
    mutable QHash<quint64, std::list<std::pair<quint64, cv::Mat>>::iterator> _recentByKey;
};

} // namespace markora
