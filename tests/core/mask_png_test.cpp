// Mask PNGs: written 1-bit grey and read back exactly, grey PNGs of other depths read as
// non-zero inside, and everything else refused.
#include "core/mask_png.h"

#include "support/masks.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace markora;
using markora::test::blobs;
using markora::test::sameMat;

namespace {

QByteArray encoded(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// PNG stores numbers with the highest byte first: 70000 becomes 00 01 11 70.
QByteArray be32(quint32 v)
{
    const char bytes[] = {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
    return QByteArray(bytes, 4);
}

// The length counts the data alone, while the checksum covers type and data. An empty IEND thus
// has length 0 but still a checksum over its four letters.
QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray body = type + data;
    return be32(quint32(data.size())) + body
        + be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

/// A whole grey 1-bit PNG declaring `width` × `height`, with a few bytes of pixel data.
QByteArray declaring(quint32 width, quint32 height)
{
    // The explicit lengths keep zero bytes from ending the strings early. qCompress puts a
    // four-byte length before the zlib stream, which mid(4) drops because IDAT holds the bare
    // stream.
    return QByteArray("\x89PNG\r\n\x1a\n", 8)
        + chunk("IHDR", be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5))
        + chunk("IDAT", qCompress(QByteArray(16, '\0')).mid(4)) + chunk("IEND", QByteArray());
}

} // namespace

TEST(MaskPng, RoundTripsExactlyAndIsOneBitGreyToAnIndependentReader)
{
    // None of these widths is a multiple of eight, so the last byte of each row is only partly
    // used: 513 pixels take 65 bytes, the last holding one pixel.
    for (const QSize size : {QSize(1, 1), QSize(7, 3), QSize(9, 300), QSize(513, 260)}) {
        const cv::Mat pixels = blobs(size.width(), size.height(), unsigned(size.width()));
        const PixelMask mask = PixelMask::fromMat(pixels, {4, -2});
        const QByteArray png = mask_to_png(mask);
        EXPECT_EQ(mask_png_size(png), size);
        EXPECT_TRUE(sameMat(mask_from_png(png, {4, -2}).toMat(), pixels));

        QBuffer buffer(const_cast<QByteArray*>(&png));
        QImageReader reader(&buffer, "png");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.depth(), 1);
        EXPECT_TRUE(image.allGray());
        // Both sides are reduced to zero or non-zero, so the test does not depend on which value
        // marks the inside. ASSERT stops at the first differing pixel instead of reporting
        // thousands.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(qGray(image.pixel(x, y)) != 0, pixels.at<std::uint8_t>(y, x) != 0);
    }
}

TEST(MaskPng, EightBitGreyReadsNonZeroAsInside)
{
    QImage grey(5, 4, QImage::Format_Grayscale8);
    grey.fill(0);
    // 1 is the smallest value that counts as inside; a threshold at mid-grey would lose it and
    // give an area below 3.
    grey.setPixel(0, 0, qRgb(1, 1, 1));
    grey.setPixel(4, 3, qRgb(255, 255, 255));
    grey.setPixel(2, 1, qRgb(128, 128, 128));
    const PixelMask mask = mask_from_png(encoded(grey), {0, 0});
    EXPECT_EQ(mask.area(), 3);
    EXPECT_TRUE(mask.at(0, 0));
    EXPECT_TRUE(mask.at(2, 1));
    EXPECT_TRUE(mask.at(4, 3));
}

TEST(MaskPng, WhatIsNoGreyPngIsRefused)
{
    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(Qt::red);
    QByteArray cut = mask_to_png(PixelMask::fromMat(blobs(60, 60, 1), {0, 0}));
    cut.chop(cut.size() / 2);
    // A few bytes declaring a mask larger than any image: refused before anything is allocated.
    const QByteArray cases[] = {QByteArray(), QByteArray("not a png at all"), encoded(colour), cut,
        declaring(1u << 21, 1), declaring(70000, 70000)};
    // The mask of 1u << 21 by 1 has only about two million pixels, so it tests the limit on a side
    // rather than on the area.
    for (const QByteArray& png : cases)
        EXPECT_THROW(mask_from_png(png, {0, 0}), MaskPngError) << png.left(12).toHex().toStdString();
    EXPECT_THROW(mask_to_png(PixelMask()), MaskPngError);
    // The message is checked as well as the type, to show that the size was the reason. 70000² is
    // 4.9 billion pixels, more than a 32-bit count can hold.
    try {
        mask_png_size(declaring(70000, 70000));
        ADD_FAILURE() << "a 70000² mask was accepted";
    } catch (const MaskPngError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than any image"), std::string::npos) << e.what();
    }
}
