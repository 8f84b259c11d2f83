#pragma once
// A region of image pixels held as square tiles: a tile that was never painted costs nothing,
// an edit touches only its tiles, and copies (undo snapshots, the clipboard) share tiles until
// one of them writes.
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace markora {

class PixelMask
{
public:
    /// Side of a tile in pixels.
    static constexpr int TILE = 256;

    /// One tile as painting reads it: TILE × TILE bytes, 1 inside and 0 outside, row after row.
    struct TileView
    {
        QRect rect; ///< the tile's pixels in image coordinates
        const std::uint8_t* pixels;
        std::uint64_t generation; ///< changes whenever the tile's pixels change; never reused
    };

    PixelMask() = default;
    /// An empty region whose box is `box` (image coordinates).
    explicit PixelMask(const QRect& box);
    /// The pixels of `mat` (CV_8UC1, non-zero inside) placed with their top-left at `topLeft`;
    /// the box is the whole of `mat`.
    static PixelMask fromMat(const cv::Mat& mat, QPoint topLeft);

    /// The box of the region: pixels x0 ≤ column < x1, y0 ≤ row < y1. Every inside pixel lies in it.
    QRect box() const { return _box; }
    /// Replaces the box; pixels outside the new box are cleared.
    void setBox(const QRect& box);
    bool isNull() const { return _box.isEmpty(); }

    bool at(int x, int y) const;
    bool at(QPoint p) const { return at(p.x(), p.y()); }
    /// Number of inside pixels.
    std::int64_t area() const;
    /// The smallest rectangle that holds every inside pixel; empty when there is none.
    QRect bounds() const;
    /// Shrinks the box to bounds().
    void crop() { setBox(bounds()); }

    /// The pixels of `area` as CV_8UC1, 1 inside and 0 outside (also beyond the box).
    cv::Mat toMat(const QRect& area) const;
    cv::Mat toMat() const { return toMat(_box); }
    /// Sets (or clears) every pixel where `mat` (CV_8UC1 placed at `topLeft`) is non-zero; setting
    /// grows the box to hold the new pixels.
    void paintMat(const cv::Mat& mat, QPoint topLeft, bool inside);
    /// Sets (or clears) the pixels whose centres lie within `radius` of the segment from `from` to
    /// `to` (image coordinates; pixel (c, r) covers [c, c + 1) × [r, r + 1)); setting grows the box.
    /// Returns the image rectangle the stroke may have changed.
    QRect paintSegment(QPointF from, QPointF to, double radius, bool inside);
    /// Moves the region by whole pixels.
    void translate(QPoint offset);

    /// Calls `visit` for every allocated tile that meets `area`, in row-major tile order.
    void forTiles(const QRect& area, const std::function<void(const TileView&)>& visit) const;

    /// Same box and same inside pixels.
    bool operator==(const PixelMask& other) const;
    bool operator!=(const PixelMask& other) const { return !(*this == other); }
    /// Whether the two share every tile (a copy that neither wrote to since).
    bool sharesTilesWith(const PixelMask& other) const;
    /// Changes whenever the box, the position or any pixel changes (for caches of painting).
    std::uint64_t fingerprint() const;

private:
    struct Tile;
    using Key = std::pair<int, int>; ///< (tile row, tile column) in stored coordinates

    Tile* writableTile(Key key);
    const Tile* tileAt(Key key) const;
    /// Calls `visit(key, stored rect of the tile ∩ area)` for every tile position `area` (stored
    /// coordinates) meets, allocated or not.
    void forTileKeys(const QRect& area, const std::function<void(Key, const QRect&)>& visit) const;
    void clearOutside(const QRect& box);

    std::map<Key, std::shared_ptr<Tile>> _tiles;
    QRect _box;
    QPoint _shift; ///< image position of stored (0, 0): translating moves this, not the tiles
};

} // namespace markora
