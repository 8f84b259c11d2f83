/*
 * Works out the levels and tiles of an image pyramid and serves tile pixels from memory. The base
 * constructor fixes the number of levels from the image size, and the other geometry derives from
 * levelSize and tilePixels. The base's pixel methods go through the virtual tile(), so a subclass
 * that supplies only tile() gets working native tiles and partial copies. MemoryPyramid fills its
 * levels once, each from the one above, and then hands out windows into them.
 */
#include "core/image_pyramid.h"

#include "core/image_buffer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace markora {

namespace {

// Divides by 2^level, rounding up: 1025 gives 513 at level 1 and 257 at level 2, the same as
// halving step by step. The sum is 64-bit so that a large side cannot overflow.
int halvedUp(int side, int level)
{
    return static_cast<int>((static_cast<qint64>(side) + (qint64(1) << level) - 1) >> level);
}

/// The format every level is painted from: the one QPainter draws without converting.
QImage paintable(const QImage& image)
{
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// Wraps the image's pixels without copying, so the image must outlive the matrix and have four
// bytes a pixel.
cv::Mat view(const QImage& image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
        static_cast<size_t>(image.bytesPerLine()));
}

} // namespace

ImagePyramid::ImagePyramid(QSize size)
    : _size(size)
{
    if (size.isEmpty())
        throw std::invalid_argument("a pyramid needs an image of at least one pixel");
    // 1300x700 goes to 650x350 and then 325x175, which fits one tile, so it gets three levels.
    while (levelSize(_levelCount - 1).width() > TILE_SIZE || levelSize(_levelCount - 1).height() > TILE_SIZE)
        ++_levelCount;
}

ImagePyramid::~ImagePyramid() = default;

QSize ImagePyramid::levelSize(int level) const
{
    return {halvedUp(_size.width(), level), halvedUp(_size.height(), level)};
}

int ImagePyramid::levelForScale(double scale) const
{
    // Written as a negation so that NaN also ends up at level 0.
    if (!(scale > 0) || scale >= 1)
        return 0;
    // Rounding down keeps enough resolution: scale 0.3 gives log2(3.33) = 1.7, so level 1, which
    // has 0.5 pixels per image pixel.
    const int level = static_cast<int>(std::floor(std::log2(1.0 / scale)));
    return std::clamp(level, 0, _levelCount - 1);
}

QVector<TileIndex> ImagePyramid::tilesInView(int level, const QRectF& view) const
{
    QVector<TileIndex> tiles;
    const QRectF inside = view.intersected(QRectF(QPointF(0, 0), QSizeF(_size)));
    if (inside.isEmpty())
        return tiles;
    const double span = static_cast<double>(TILE_SIZE) * (qint64(1) << level);
    const QSize levelTiles((levelSize(level).width() + TILE_SIZE - 1) / TILE_SIZE,
        (levelSize(level).height() + TILE_SIZE - 1) / TILE_SIZE);
    // A view edge that falls exactly on a tile border does not reach into the next tile.
    const int firstColumn = static_cast<int>(inside.left() / span);
    const int firstRow = static_cast<int>(inside.top() / span);
    // At level 0 a right edge of 1024 gives ceil(2) - 1 = column 1, while 1025 reaches column 2.
    const int lastColumn = std::min(levelTiles.width() - 1, static_cast<int>(std::ceil(inside.right() / span)) - 1);
    const int lastRow = std::min(levelTiles.height() - 1, static_cast<int>(std::ceil(inside.bottom() / span)) - 1);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            tiles.append({level, column, row});
    return tiles;
}

QRect ImagePyramid::tilePixels(const TileIndex& tile) const
{
    const QSize level = levelSize(tile.level);
    const qint64 left = qint64(tile.column) * TILE_SIZE;
    const qint64 top = qint64(tile.row) * TILE_SIZE;
    // A tile outside its level gets an empty rectangle; one on the right or bottom edge is cut to
    // what remains, so column 2 of a 1300-pixel level is 276 wide.
    if (tile.column < 0 || tile.row < 0 || left >= level.width() || top >= level.height())
        return QRect();
    return QRect(int(left), int(top), int(std::min<qint64>(TILE_SIZE, level.width() - left)),
        int(std::min<qint64>(TILE_SIZE, level.height() - top)));
}

QRectF ImagePyramid::tileRect(const TileIndex& tile) const
{
    const double factor = static_cast<double>(qint64(1) << tile.level);
    const QRect pixels = tilePixels(tile);
    const QRectF covered(pixels.x() * factor, pixels.y() * factor, pixels.width() * factor, pixels.height() * factor);
    // Rounded-up levels can reach past the image: at level 1 of a 1025-pixel width, the last tile
    // would end at 1026 and is clipped to 1025.
    return covered.intersected(QRectF(QPointF(0, 0), QSizeF(size())));
}

cv::Mat ImagePyramid::nativeTile(const TileIndex& index) const
{
    const QImage shown = tile(index);
    const bool alpha = shown.hasAlphaChannel();
    const QImage plain = shown.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const cv::Mat pixels(plain.height(), plain.width(), alpha ? CV_8UC4 : CV_8UC3,
        const_cast<uchar*>(plain.constBits()), static_cast<size_t>(plain.bytesPerLine()));
    // `pixels` only borrows the buffer of the local `plain`, so the caller needs a copy of its
    // own.
    return pixels.clone();
}

void ImagePyramid::composeTilePart(const TileIndex& index, const QRect& area, QImage& pixels) const
{
    // Both images must share one format, as the rows below are copied as raw bytes.
    const QImage whole = tile(index).convertToFormat(pixels.format());
    const QRect part = area.intersected(whole.rect()).intersected(pixels.rect());
    const size_t bytes = size_t(part.width()) * size_t(whole.depth() / 8);
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(pixels.scanLine(y) + size_t(part.x()) * size_t(whole.depth() / 8),
            whole.constScanLine(y) + size_t(part.x()) * size_t(whole.depth() / 8), bytes);
}

int ImagePyramid::nativeType() const
{
    // Asks the last level, which is a single tile, so tile 0, 0 exists there for any image size.
    return tile({levelCount() - 1, 0, 0}).hasAlphaChannel() ? CV_8UC4 : CV_8UC3;
}

MemoryPyramid::MemoryPyramid(const QImage& image)
    : ImagePyramid(image.size())
{
    _levels.append(paintable(image));
    for (int level = 1; level < levelCount(); ++level) {
        const QImage& above = _levels.back();
        QImage halved = large_image(levelSize(level).width(), levelSize(level).height(), above.format());
        if (halved.isNull())
            throw std::runtime_error("not enough memory for the image pyramid");
        // `target` already has the size and type that resize produces, so resize writes straight
        // into `halved` instead of allocating a new buffer.
        cv::Mat target = view(halved);
        // Area averaging: every pixel of the level below counts once, no aliasing.
        cv::resize(view(above), target, target.size(), 0, 0, cv::INTER_AREA);
        _levels.append(halved);
    }
}

QImage MemoryPyramid::tile(const TileIndex& tile) const
{
    const QImage& level = _levels.at(tile.level);
    const QRect pixels = tilePixels(tile);
    // The level's own line length lets the tile be a window into its rows; the const buffer makes
    // Qt copy the pixels before anyone writes to the returned image.
    return QImage(level.constBits() + pixels.y() * level.bytesPerLine() + pixels.x() * 4, pixels.width(),
        pixels.height(), level.bytesPerLine(), level.format());
}

} // namespace markora
