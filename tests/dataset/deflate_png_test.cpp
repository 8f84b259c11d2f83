// PNG through libdeflate: every pixel comes back through an independent reader (Qt's, on
// libpng), each row takes the filter that suits it, and the size stays that of zlib's.
#include "dataset/deflate_png.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdlib>
#include <set>
#include <vector>

using namespace markora;

namespace {

QImage decoded(const QByteArray& png)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image;
}

/// Smooth bands with grain, as a camera gives: what image.png mostly holds.
QImage photoLike(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grain = static_cast<int>(rng.bounded(12u));
            image.setPixel(x, y, qRgb((x / 3 + grain) & 255, (y / 2 + grain) & 255, ((x + y) / 5 + grain) & 255));
        }
    return image.convertToFormat(format);
}

/// The filter byte of every row, from the zlib stream of the PNG's one IDAT chunk.
std::vector<int> rowFilters(const QByteArray& png, int rowBytes, int height)
{
    const int idat = png.indexOf("IDAT");
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(png[idat - 4]) << 24
        | static_cast<unsigned char>(png[idat - 3]) << 16 | static_cast<unsigned char>(png[idat - 2]) << 8
        | static_cast<unsigned char>(png[idat - 1]));
    std::vector<unsigned char> raw(static_cast<std::size_t>(rowBytes + 1) * height);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    std::size_t got = 0;
    const auto result
        = libdeflate_zlib_decompress(inflater, png.constData() + idat + 4, length, raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(inflater);
    EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
    EXPECT_EQ(got, raw.size());
    std::vector<int> filters;
    for (int y = 0; y < height; ++y)
        filters.push_back(raw[static_cast<std::size_t>(y) * (rowBytes + 1)]);
    return filters;
}

QByteArray qtPng(const QImage& image, int zlibLevel)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100 - (zlibLevel * 91 + 8) / 9);
    return bytes;
}

} // namespace

TEST(DeflatePng, everyPixelComesBackAtEveryLevel)
{
    const struct
    {
        const char* name;
        QImage image;
    } cases[] = {
        {"colour", photoLike(61, 37, QImage::Format_RGB32)},
        {"rgb888", photoLike(30, 20, QImage::Format_RGB888)},
        {"grey", photoLike(33, 17, QImage::Format_Grayscale8)},
        {"one column", photoLike(1, 9, QImage::Format_RGB32)},
        {"one row", photoLike(40, 1, QImage::Format_Grayscale8)},
    };
    for (const auto& c : cases)
        for (const int level : {0, 1, 6, 9, 12}) {
            const std::optional<QByteArray> png = deflate_png(c.image, level);
            ASSERT_TRUE(png) << c.name;
            const QImage back = decoded(*png);
            const bool grey = c.image.format() == QImage::Format_Grayscale8;
            EXPECT_EQ(back.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32),
                c.image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32))
                << c.name << " at level " << level;
            EXPECT_EQ(back.isGrayscale(), grey) << c.name;
        }
    EXPECT_FALSE(deflate_png(QImage(4, 4, QImage::Format_ARGB32), 1)) << "alpha is left to Qt's writer";
    EXPECT_FALSE(deflate_png(QImage(4, 4, QImage::Format_Grayscale16), 1));
    EXPECT_FALSE(deflate_png(QImage(), 1));
}

TEST(DeflatePng, rowsTakeTheFilterThatSuitsThemAndTheSizeStaysZlibs)
{
    // Rows made for one filter each: flat (none), a ramp across (sub), a copy of the row above
    // (up), the mean of left and above (average), and below a row of noise, the PNG predictor
    // itself run forward (Paeth).
    const int width = 64;
    QImage image(width, 6, QImage::Format_Grayscale8);
    const auto row = [&image](int y) { return image.scanLine(y); };
    const auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
    };
    QRandomGenerator rng(9);
    for (int x = 0; x < width; ++x) {
        row(0)[x] = 0;
        row(1)[x] = static_cast<uchar>(7 * x + 100);
        row(2)[x] = row(1)[x];
        row(3)[x] = static_cast<uchar>(((x ? row(3)[x - 1] : 0) + row(2)[x]) / 2);
        row(4)[x] = static_cast<uchar>(rng.bounded(256u));
    }
    // Started off the row above: from the same start the predictor would copy it.
    row(5)[0] = static_cast<uchar>(row(4)[0] + 50);
    for (int x = 1; x < width; ++x)
        row(5)[x] = static_cast<uchar>(paeth(row(5)[x - 1], row(4)[x], row(4)[x - 1]));
    const std::optional<QByteArray> png = deflate_png(image, 1);
    ASSERT_TRUE(png);
    std::vector<int> filters = rowFilters(*png, width, 6);
    filters.erase(filters.begin() + 4); // the noise row: any filter
    EXPECT_EQ(filters, (std::vector<int> {0, 1, 2, 3, 4}));
    EXPECT_EQ(decoded(*png), image);

    const QImage photo = photoLike(320, 240, QImage::Format_RGB32);
    const std::set<int> used = [&] {
        const std::vector<int> filters = rowFilters(*deflate_png(photo, 1), 320 * 3, 240);
        return std::set<int>(filters.begin(), filters.end());
    }();
    EXPECT_GT(used.size(), 1u) << "the choice is made per row";
    EXPECT_LE(deflate_png(photo, 1)->size(), 1.1 * qtPng(photo, 1).size()) << "within 1.1x of zlib level 1";
    EXPECT_GT(deflate_png(photo, 0)->size(), deflate_png(photo, 9)->size()) << "the level is used";
}
