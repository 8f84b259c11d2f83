/*
 * Builds a small picture of a tiled JPEG TIFF by decoding each tile at a reduced size and copying
 * it into a mosaic, which is then scaled to the requested side. The tags are checked first, then a
 * reduction is chosen, and only then are raw tile bytes read, joined with the file's shared tables
 * and decoded. An unsuitable layout, an oversized mosaic or one unreadable tile ends the whole
 * attempt with a null image, never a partial picture.
 */
#include "core/tiff_preview.h"

#include "core/image_buffer.h"
#include "core/jpeg.h"
#include "core/tiff_file.h"

#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace markora {

namespace {

// That is 67,108,864 pixels, or 256 MiB at the four bytes per pixel of RGB32.
constexpr qint64 MAX_MOSAIC_PIXELS = qint64(1) << 26;

// `T` must be exactly the type libtiff stores for the tag: the value is written through an untyped
// variadic pointer, so a wrong width corrupts memory without a compiler error.
template <typename T> T field(TIFF* tiff, ttag_t tag, T fallback)
{
    T value = fallback;
    return TIFFGetFieldDefaulted(tiff, tag, &value) ? value : fallback;
}

/// One tile as a JPEG stream of its own: the file's shared tables, then the tile's frame and scan.
QByteArray tileStream(const QByteArray& tables, const QByteArray& tile)
{
    QByteArray stream = tables;
    // The tables are a complete small JPEG stream. Its end marker has to go, or a decoder would
    // stop before reaching the tile's frame.
    if (stream.endsWith("\xFF\xD9"))
        stream.chop(2);
    if (stream.isEmpty())
        return tile;
    // The tables already supplied the start marker, so the tile's own is dropped.
    return stream + (tile.startsWith("\xFF\xD8") ? tile.mid(2) : tile);
}

} // namespace

QImage tiled_jpeg_tiff_preview(const QString& path, int side)
{
    try {
        const TiffFile tiff = open_tiff_quietly(path, "rm");
        if (!tiff || !TIFFIsTiled(tiff.get()))
            return QImage();
        TIFF* t = tiff.get();
        const auto samples = field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 0);
        const auto photometric = field<uint16_t>(t, TIFFTAG_PHOTOMETRIC, 0);
        if (field<uint16_t>(t, TIFFTAG_COMPRESSION, 0) != COMPRESSION_JPEG
            || field<uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 0) != 8
            || field<uint16_t>(t, TIFFTAG_PLANARCONFIG, 0) != PLANARCONFIG_CONTIG
            || field<uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != ORIENTATION_TOPLEFT
            || !((samples == 1 && photometric == PHOTOMETRIC_MINISBLACK)
                || (samples == 3 && (photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_RGB))))
            return QImage();
        const auto width = field<uint32_t>(t, TIFFTAG_IMAGEWIDTH, 0);
        const auto height = field<uint32_t>(t, TIFFTAG_IMAGELENGTH, 0);
        const auto tileWidth = field<uint32_t>(t, TIFFTAG_TILEWIDTH, 0);
        const auto tileHeight = field<uint32_t>(t, TIFFTAG_TILELENGTH, 0);
        if (width == 0 || height == 0 || tileWidth == 0 || tileHeight == 0 || tileWidth > 4096 || tileHeight > 4096)
            return QImage();
        QByteArray tables;
        uint32_t tablesSize = 0;
        void* tablesData = nullptr;
        if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &tablesSize, &tablesData) && tablesData)
            tables = QByteArray(static_cast<const char*>(tablesData), static_cast<int>(tablesSize));
        uint64_t* byteCounts = nullptr;
        if (!TIFFGetField(t, TIFFTAG_TILEBYTECOUNTS, &byteCounts) || !byteCounts)
            return QImage();

        // The largest reduction that still leaves at least `side` pixels on the longer side.
        const uint32_t longer = std::max(width, height);
        // The last entry that passes wins. With a longer side of 6000 and `side` 1000, 4 passes
        // (1500) and 8 does not (750). The tile size must divide evenly so that reduced tiles meet
        // on whole pixels.
        int reduction = 1;
        for (const int r : jpeg::REDUCTIONS)
            if (longer / static_cast<uint32_t>(r) >= static_cast<uint32_t>(side) && tileWidth % r == 0
                && tileHeight % r == 0)
                reduction = r;
        // Reduced at most eight times, a very large file would make a mosaic too big to hold.
        if ((qint64(width) / reduction) * (qint64(height) / reduction) > MAX_MOSAIC_PIXELS)
            return QImage();
        const int reducedTileWidth = static_cast<int>(tileWidth) / reduction;
        const int reducedTileHeight = static_cast<int>(tileHeight) / reduction;
        // Rounded up to count a partly filled last tile: width 1000 with 256-pixel tiles gives 4.
        const int across = static_cast<int>((width + tileWidth - 1) / tileWidth);
        const int down = static_cast<int>((height + tileHeight - 1) / tileHeight);
        QImage mosaic = large_image((static_cast<int>(width) + reduction - 1) / reduction,
            (static_cast<int>(height) + reduction - 1) / reduction, QImage::Format_RGB32);
        if (mosaic.isNull())
            return QImage();

        QByteArray raw;
        for (int row = 0; row < down; ++row) {
            for (int column = 0; column < across; ++column) {
                const ttile_t index = TIFFComputeTile(
                    t, static_cast<uint32_t>(column) * tileWidth, static_cast<uint32_t>(row) * tileHeight, 0, 0);
                const uint64_t bytes = byteCounts[index];
                // Zero means the tile has no stored data; the upper bound keeps the size within
                // the `int` that resize takes.
                if (bytes == 0 || bytes > (uint64_t(1) << 30))
                    return QImage();
                raw.resize(static_cast<int>(bytes));
                if (TIFFReadRawTile(t, index, raw.data(), static_cast<tmsize_t>(bytes)) != static_cast<tmsize_t>(bytes))
                    return QImage();
                const QImage tile
                    = jpeg::decode(tileStream(tables, raw), reduction).convertToFormat(QImage::Format_RGB32);
                // A null image has zero width and is refused here too. The check also keeps the
                // row copies below inside the tile's memory.
                if (tile.width() < reducedTileWidth || tile.height() < reducedTileHeight)
                    return QImage();
                const int left = column * reducedTileWidth;
                const int top = row * reducedTileHeight;
                // Tiles at the right and bottom edges are stored at full size, so their padding is
                // cut off. For width 1000, 256-pixel tiles and reduction 2, the last column starts
                // at 384 of 500 and copies 116 pixels.
                const int copyWidth = std::min(reducedTileWidth, mosaic.width() - left);
                const int copyHeight = std::min(reducedTileHeight, mosaic.height() - top);
                for (int y = 0; y < copyHeight; ++y)
                    std::memcpy(
                        mosaic.scanLine(top + y) + left * 4, tile.constScanLine(y), static_cast<size_t>(copyWidth) * 4);
            }
        }
        // A small image is returned as it is, never enlarged.
        if (std::max(mosaic.width(), mosaic.height()) <= side)
            return mosaic;
        return mosaic.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception&) {
        return QImage();
    }
}

} // namespace markora
