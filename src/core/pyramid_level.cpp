/*
 * Reads rectangles of pixels from one level, either through a single libvips image kept open or by
 * joining the tile files that the rectangle meets. For a page of a file, pixels, opacity and type
 * all come through opened(), which opens the page on first use under a mutex and keeps it until
 * destruction. A folder of tiles keeps no image: it opens the tile files it needs on each call, so
 * its threads share nothing that changes.
 */
#include "core/pyramid_level.h"

#include "core/vips_image.h"

#include <QDir>

namespace markora::detail {

FilePageLevel::FilePageLevel(const QString& path, int page, QSize size)
    : PyramidLevel(size)
    , _path(path)
    , _page(page)
{
}

FilePageLevel::~FilePageLevel()
{
    // Null when nothing was ever read; otherwise this is the reference opened() took over from its
    // ImageRef.
    if (_image)
        g_object_unref(_image);
}

VipsImage* FilePageLevel::opened() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_image) {
        ImageRef image(native(openImage(_path, VIPS_ACCESS_RANDOM, _page)));
        // Callers choose rectangles by the size given beforehand, so a page that differs now is
        // refused. _image is set only after this check, so a failed open is tried again on the
        // next call.
        if (vips_image_get_width(image.image) != size().width()
            || vips_image_get_height(image.image) != size().height())
            fail(QStringLiteral("%1: page %2 changed its size").arg(_path).arg(_page));
        _image = image.release();
    }
    // The pointer may be used after the lock is gone, because once set it changes no more until
    // the destructor.
    return _image;
}

cv::Mat FilePageLevel::read(const QRect& rect) const
{
    return readRect(opened(), {rect.x(), rect.y(), rect.width(), rect.height()});
}

bool FilePageLevel::alpha() const
{
    return vips_image_hasalpha(opened());
}

int FilePageLevel::type() const
{
    return cvType(opened());
}

TileFolderLevel::TileFolderLevel(const QString& folder, const QString& suffix, int tileSide, QSize size)
    : PyramidLevel(size)
    , _folder(folder)
    , _suffix(suffix)
    , _tileSide(tileSide)
{
}

VipsImage* TileFolderLevel::openTile(int column, int row) const
{
    return openImage(
        QDir(_folder).filePath(QStringLiteral("%1_%2.%3").arg(column).arg(row).arg(_suffix)), VIPS_ACCESS_SEQUENTIAL);
}

cv::Mat TileFolderLevel::readTile(int column, int row) const
{
    const ImageRef image(openTile(column, row));
    return readAll(image.image);
}

cv::Mat TileFolderLevel::read(const QRect& rect) const
{
    // right() and bottom() name the last pixel inside, so both ends are inclusive: with tiles of
    // 256, x 200 and width 100 end at 299 and meet columns 0 and 1.
    const int firstColumn = rect.left() / _tileSide;
    const int firstRow = rect.top() / _tileSide;
    const int lastColumn = rect.right() / _tileSide;
    const int lastRow = rect.bottom() / _tileSide;
    if (firstColumn == lastColumn && firstRow == lastRow) {
        const cv::Mat whole = readTile(firstColumn, firstRow);
        const cv::Rect inside(
            rect.x() - firstColumn * _tileSide, rect.y() - firstRow * _tileSide, rect.width(), rect.height());
        if (inside.x == 0 && inside.y == 0 && inside.width == whole.cols && inside.height == whole.rows)
            return whole;
        if ((cv::Rect(0, 0, whole.cols, whole.rows) & inside) != inside)
            fail(QStringLiteral("a tile in %1 is smaller than its level says").arg(_folder));
        // The clone lets go of the rest of the tile, which a mere view would keep in memory.
        return whole(inside).clone();
    }
    cv::Mat pixels;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const cv::Mat tile = readTile(column, row);
            if (pixels.empty())
                pixels.create(rect.height(), rect.width(), tile.type());
            const QRect tileRect(column * _tileSide, row * _tileSide, tile.cols, tile.rows);
            const QRect common = tileRect.intersected(rect);
            // create() leaves the pixels unset, so each tile must cover its full share of `rect`.
            // The share is worked out from a full square tile, and a smaller file gives a smaller
            // `common`.
            if (tile.type() != pixels.type()
                || common.size()
                    != QRect(column * _tileSide, row * _tileSide, _tileSide, _tileSide).intersected(rect).size())
                fail(QStringLiteral("a tile in %1 does not fit its level").arg(_folder));
            tile(cv::Rect(common.x() - tileRect.x(), common.y() - tileRect.y(), common.width(), common.height()))
                .copyTo(
                    pixels(cv::Rect(common.x() - rect.x(), common.y() - rect.y(), common.width(), common.height())));
        }
    return pixels;
}

bool TileFolderLevel::alpha() const
{
    // The first tile speaks for the whole level.
    const ImageRef image(openTile(0, 0));
    return vips_image_hasalpha(image.image);
}

int TileFolderLevel::type() const
{
    const ImageRef image(openTile(0, 0));
    return cvType(image.image);
}

} // namespace markora::detail
