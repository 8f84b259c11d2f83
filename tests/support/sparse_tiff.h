#pragma once
// A pyramidal BigTIFF of any size that takes a few megabytes: 8-bit grey, black but for one white
// square, its levels each half the one before down to one view tile. Every black tile of every
// level points at the same compressed bytes, so the file holds little more than its tile tables.
// Written byte by byte here because libtiff's writer stores each tile anew.
#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace markora::test {

struct SparseTiff
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    QRect white; ///< the white square, in full-size pixels
    int tileSide = 1024; ///< the file's tiles
    int smallest = 512; ///< levels are added until one is no longer than this on either side
};

namespace detail {

inline void put16(QByteArray& out, std::uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

inline void put64(QByteArray& out, std::uint64_t value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

/// A TIFF deflate stream (zlib) of `pixels`: qCompress' stream without its length prefix.
inline QByteArray deflated(const QByteArray& pixels)
{
    return qCompress(pixels, 9).mid(4);
}

struct Entry
{
    std::uint16_t tag;
    std::uint16_t type; // 3 SHORT, 4 LONG, 16 LONG8
    std::uint64_t count;
    std::uint64_t value; // inline value, or the offset of the values
};

} // namespace detail

/// Writes `tiff` to `path`; false when the file cannot be written.
inline bool writeSparseTiff(const QString& path, const SparseTiff& tiff)
{
    using detail::Entry;
    QByteArray out("II");
    detail::put16(out, 43);
    detail::put16(out, 8);
    detail::put16(out, 0);
    const int firstIfdAt = out.size();
    detail::put64(out, 0);
    const int side = tiff.tileSide;
    const QByteArray black = detail::deflated(QByteArray(side * side, '\0'));
    const std::uint64_t blackAt = std::uint64_t(out.size());
    out.append(black);

    std::int64_t levelWidth = tiff.width;
    std::int64_t levelHeight = tiff.height;
    int nextIfdPointer = firstIfdAt;
    for (int level = 0;; ++level) {
        const std::int64_t across = (levelWidth + side - 1) / side;
        const std::int64_t down = (levelHeight + side - 1) / side;
        std::vector<std::uint64_t> offsets(std::size_t(across * down), blackAt);
        std::vector<std::uint64_t> counts(offsets.size(), std::uint64_t(black.size()));
        // The white square at this level, and the tiles it meets get bytes of their own.
        const QRect white(tiff.white.x() >> level, tiff.white.y() >> level, std::max(1, tiff.white.width() >> level),
            std::max(1, tiff.white.height() >> level));
        for (int row = white.top() / side; row <= white.bottom() / side; ++row)
            for (int column = white.left() / side; column <= white.right() / side; ++column) {
                QByteArray pixels(side * side, '\0');
                const QRect inTile = white.intersected(QRect(column * side, row * side, side, side))
                                         .translated(-column * side, -row * side);
                for (int y = inTile.top(); y <= inTile.bottom(); ++y)
                    std::fill_n(pixels.data() + y * side + inTile.left(), inTile.width(), char(255));
                const QByteArray bytes = detail::deflated(pixels);
                offsets[std::size_t(row * across + column)] = std::uint64_t(out.size());
                counts[std::size_t(row * across + column)] = std::uint64_t(bytes.size());
                out.append(bytes);
            }
        const auto table = [&out](const std::vector<std::uint64_t>& values) {
            const std::uint64_t at = std::uint64_t(out.size());
            for (const std::uint64_t value : values)
                detail::put64(out, value);
            return at;
        };
        const std::uint64_t offsetsAt = table(offsets);
        const std::uint64_t countsAt = table(counts);
        const std::vector<Entry> entries {
            {254, 4, 1, level == 0 ? 0u : 1u},
            {256, 4, 1, std::uint64_t(levelWidth)},
            {257, 4, 1, std::uint64_t(levelHeight)},
            {258, 3, 1, 8},
            {259, 3, 1, 8}, // deflate
            {262, 3, 1, 1}, // black is zero
            {277, 3, 1, 1},
            {284, 3, 1, 1},
            {322, 4, 1, std::uint64_t(side)},
            {323, 4, 1, std::uint64_t(side)},
            {324, 16, offsets.size(), offsets.size() == 1 ? offsets.front() : offsetsAt},
            {325, 16, counts.size(), counts.size() == 1 ? counts.front() : countsAt},
        };
        if (out.size() % 2)
            out.append('\0');
        qToLittleEndian(std::uint64_t(out.size()), out.data() + nextIfdPointer);
        detail::put64(out, entries.size());
        for (const Entry& entry : entries) {
            detail::put16(out, entry.tag);
            detail::put16(out, entry.type);
            detail::put64(out, entry.count);
            detail::put64(out, entry.value);
        }
        nextIfdPointer = out.size();
        detail::put64(out, 0);
        if (levelWidth <= tiff.smallest && levelHeight <= tiff.smallest)
            break;
        levelWidth = (levelWidth + 1) / 2;
        levelHeight = (levelHeight + 1) / 2;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace markora::test
