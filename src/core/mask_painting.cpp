/*
 * Paints a mask as one cached image per visible tile. paint_mask works out which image area the
 * device shows, asks the mask for the tiles there and fetches each one's image from a process-wide
 * cache. On a miss the image is rendered from the mask, with an erosion to tell boundary pixels
 * from inner ones. A mutex guards the cache, but rendering happens outside it, so one thread's
 * render does not hold up the others.
 */
#include "core/mask_painting.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <deque>
#include <mutex>
#include <unordered_map>

namespace markora {

namespace {

// Neither mask nor tile position is part of the key, so the generation alone has to tell one
// tile's content from another's.
struct TileKey
{
    std::uint64_t generation;
    QRgb fill;
    QRgb line;
    bool operator==(const TileKey& o) const { return generation == o.generation && fill == o.fill && line == o.line; }
};

struct TileKeyHash
{
    std::size_t operator()(const TileKey& k) const
    {
        // The shift keeps equal fill and line colours from cancelling out in the XOR.
        return std::hash<std::uint64_t>()(k.generation * 31 + k.fill) ^ (std::size_t(k.line) << 1);
    }
};

/// Images of recently painted tiles, oldest dropped first; at most this many (each 256 KiB).
constexpr std::size_t CACHE_TILES = 600;

class TileImages
{
public:
    QImage image(const PixelMask& mask, const PixelMask::TileView& tile, const TileKey& key)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            const auto it = _images.find(key);
            if (it != _images.end())
                return it->second;
        }
        // Two threads may both miss and render the same tile; each returns its own, equal image.
        QImage made = render(mask, tile, key);
        std::lock_guard<std::mutex> lock(_mutex);
        // emplace adds nothing if another thread was first, and the key is then not queued again.
        // So the map and the queue hold the same keys, which the eviction below relies on.
        if (_images.emplace(key, made).second) {
            _order.push_back(key);
            while (_order.size() > CACHE_TILES) {
                _images.erase(_order.front());
                _order.pop_front();
            }
        }
        return made;
    }

private:
    static QImage render(const PixelMask& mask, const PixelMask::TileView& tile, const TileKey& key)
    {
        // A ring of the neighbouring tiles' pixels decides which edge pixels are boundary.
        const cv::Mat ringed = mask.toMat(tile.rect.adjusted(-1, -1, 1, 1));
        cv::Mat eroded;
        // With a cross-shaped kernel a pixel survives only if it and its four side neighbours are
        // inside.
        cv::erode(ringed, eroded, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
        const int n = PixelMask::TILE;
        QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
        const QRgb fill = qPremultiply(key.fill), line = qPremultiply(key.line);
        for (int r = 0; r < n; ++r) {
            // The + 1 on row and column steps over the ring, so index 0 is the tile's own first
            // pixel.
            const std::uint8_t* inside = ringed.ptr<std::uint8_t>(r + 1) + 1;
            const std::uint8_t* core = eroded.ptr<std::uint8_t>(r + 1) + 1;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(r));
            // A lone 3 by 3 block gets the fill colour at its centre and the line colour on the
            // other eight pixels.
            for (int c = 0; c < n; ++c)
                out[c] = !inside[c] ? 0 : core[c] ? fill : line;
        }
        return image;
    }

    std::mutex _mutex;
    std::unordered_map<TileKey, QImage, TileKeyHash> _images;
    std::deque<TileKey> _order;
};

TileImages& tileImages()
{
    static TileImages images;
    return images;
}

// The device's rectangle is mapped back to image coordinates, where the clip bounds already are,
// and rounded outwards so that partly shown pixels count.
QRect shownArea(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    QRectF shown = painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    if (painter.hasClipping())
        shown &= painter.clipBoundingRect();
    return shown.toAlignedRect();
}

} // namespace

void paint_mask(QPainter& painter, const PixelMask& mask, const QColor& fill, const QColor& line)
{
    if (mask.isNull())
        return;
    // The generation of 0 is a placeholder that each tile replaces in its own copy.
    const TileKey base {0, fill.rgba(), line.rgba()};
    mask.forTiles(shownArea(painter), [&](const PixelMask::TileView& tile) {
        TileKey key = base;
        key.generation = tile.generation;
        // Pixels beyond the box never show, whatever a tile holds there.
        const QRect visible = tile.rect & mask.box();
        const QImage image = tileImages().image(mask, tile, key);
        // The source rectangle is relative to the tile: for a tile at x = 256 in a box starting at
        // x = 300 it begins at column 44.
        painter.drawImage(QRectF(visible), image, QRectF(visible.translated(-tile.rect.topLeft())));
    });
}

} // namespace markora
