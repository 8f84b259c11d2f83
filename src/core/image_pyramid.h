#pragma once
// An image as a pyramid of levels, each half the size of the one before (rounded up), each level
// cut into square tiles. A view paints only the tiles it shows, from the level whose resolution
// is just above the screen's, so no paint ever scales the whole image.
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>

namespace markora {

/// A tile of a level. Image sides stay below 2^31 (libvips allows 10^7), so a level has fewer than
/// 2^22 tiles a side; the tile count of a level, pixel counts and keys need 64 bits.
struct TileIndex
{
    int level = 0;
    int column = 0;
    int row = 0;

    bool operator==(const TileIndex& other) const
    {
        return level == other.level && column == other.column && row == other.row;
    }
    /// One number per tile, for caches: level, row and column in disjoint bits.
    quint64 key() const
    {
        return (quint64(quint8(level)) << 56) | (quint64(quint32(row) & 0xFFFFFFF) << 28)
            | (quint64(quint32(column)) & 0xFFFFFFF);
    }
};

/// The geometry of a pyramid, and the tiles' pixels from a subclass.
class ImagePyramid
{
public:
    static constexpr int TILE_SIZE = 512;

    /// `size` is the full image's; levels are added until one tile holds the whole level.
    explicit ImagePyramid(QSize size);
    virtual ~ImagePyramid();

    QSize size() const { return _size; }
    int levelCount() const { return _levelCount; }
    /// Level 0 is the full image; level k is 1/2^k of each side, rounded up.
    QSize levelSize(int level) const;

    /// The level to paint at `scale` (screen pixels per image pixel): the smallest one that still
    /// has at least one pixel per screen pixel.
    int levelForScale(double scale) const;

    /// The tiles of `level` that meet `view`, given in full-image pixels, row by row.
    QVector<TileIndex> tilesInView(int level, const QRectF& view) const;
    /// The tile's pixels within its level.
    QRect tilePixels(const TileIndex& tile) const;
    /// The area the tile covers, in full-image pixels (the last row and column clipped to the image).
    QRectF tileRect(const TileIndex& tile) const;

    /// The tile's pixels for display, tilePixels(tile).size() big, 8 bits a channel; RGB32, or
    /// ARGB32 premultiplied with alpha.
    virtual QImage tile(const TileIndex& tile) const = 0;
    /// The whole image at full size as it is shown, for the tools that read it; a null image
    /// when it is not held in memory.
    virtual QImage fullImage() const { return QImage(); }

    /// The tile's pixels as the image holds them, tilePixels(tile).size() big, for display
    /// controls that work on the image's own values: its own channels in the image's order (grey;
    /// grey, alpha; R, G, B; R, G, B, A; or as many as the file has, alpha not premultiplied) and
    /// its own depth (CV_8U, CV_16U, CV_16S or CV_32F). A fresh matrix the caller may keep.
    /// This base gives the display image's 8-bit R, G, B (and A).
    virtual cv::Mat nativeTile(const TileIndex& tile) const;
    /// The same pixels without a copy where the pyramid already holds them, for callers that only
    /// read them (composing a tile, the samples under the pointer). This base gives nativeTile().
    virtual cv::Mat nativeTileView(const TileIndex& tile) const { return nativeTile(tile); }
    /// The OpenCV type of nativeTile's pixels, e.g. CV_16UC1 for a 16-bit grey image.
    virtual int nativeType() const;
    /// True when a tile takes long to read (from disk, decoded): a view then reads them off its
    /// thread and shows the smallest level meanwhile. tile() is safe to call from any thread.
    virtual bool slowTiles() const { return false; }
    /// True when tile() of a slow pyramid would not wait now: its pixels are already in memory.
    virtual bool tileHeld(const TileIndex& tile) const
    {
        Q_UNUSED(tile);
        return !slowTiles();
    }

    /// How much of what a view made of `other`'s tiles holds for this pyramid: every pixel (the
    /// same pyramid, or the same samples shown the same way), the tiles' places and sizes only
    /// (the same samples shown otherwise: their buffers can be written again), or nothing.
    enum class Likeness
    {
        None,
        Geometry,
        Pixels
    };
    virtual Likeness likeness(const ImagePyramid& other) const
    {
        return &other == this ? Likeness::Pixels : Likeness::None;
    }
    /// True when a part of a tile costs less to make than the whole tile (its pixels are
    /// composed for the screen, not held): a view then makes only the part it shows.
    virtual bool composesParts() const { return false; }
    /// Writes `area` (in the tile's pixels, inside them) of tile(tile) into the same place of
    /// `pixels`, an image of the tile's size in tile()'s format. This base copies it from tile().
    virtual void composeTilePart(const TileIndex& tile, const QRect& area, QImage& pixels) const;

private:
    QSize _size;
    int _levelCount = 1;
};

/// A pyramid held in memory, built from a decoded image (about a third more memory than the
/// image alone).
class MemoryPyramid final : public ImagePyramid
{
public:
    explicit MemoryPyramid(const QImage& image);

    /// Shares the level's pixels: valid as long as the pyramid.
    QImage tile(const TileIndex& tile) const override;
    QImage fullImage() const override { return _levels.first(); }
    const QImage& level(int level) const { return _levels.at(level); }

private:
    QVector<QImage> _levels;
};

} // namespace markora
