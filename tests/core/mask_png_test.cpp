// Mask PNGs: written 1-bit grey and read back exactly, grey PNGs of other depths read as
// non-zero inside, and everything else refused.
#include "core/mask_png.h"

#include "support/masks.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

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

} // namespace

TEST(MaskPng, RoundTripsExactlyAndIsOneBitGreyToAnIndependentReader)
{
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
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(qGray(image.pixel(x, y)) != 0, pixels.at<std::uint8_t>(y, x) != 0);
    }
}

TEST(MaskPng, EightBitGreyReadsNonZeroAsInside)
{
    QImage grey(5, 4, QImage::Format_Grayscale8);
    grey.fill(0);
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
    const QByteArray cases[] = {QByteArray(), QByteArray("not a png at all"), encoded(colour), cut};
    for (const QByteArray& png : cases)
        EXPECT_THROW(mask_from_png(png, {0, 0}), MaskPngError) << png.left(12).toHex().toStdString();
    EXPECT_THROW(mask_to_png(PixelMask()), MaskPngError);
}
