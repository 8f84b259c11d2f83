// Images of more than 8 bits decoded without loss: the samples read equal those written, in
// their own type and channels, page by page; a PNG of them holds them bit for bit.
#include "core/channel_pyramid.h"
#include "core/image.h"
#include "core/image_loader.h"
#include "core/native_image.h"

#include "support/native_fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace markora;
using namespace markora::test;

namespace {

// The fixed seed gives the same matrix on every call. Negative and fractional values would not
// survive a detour through unsigned or whole-number samples.
cv::Mat floatsWithNegatives()
{
    cv::Mat floats(37, 53, CV_32FC1);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> values(-1000.5f, 250.25f);
    for (int r = 0; r < floats.rows; ++r)
        for (int c = 0; c < floats.cols; ++c)
            floats.at<float>(r, c) = values(random);
    return floats;
}

// The upper bound is exclusive, so 16-bit samples span 0 to 65535. The same seed and shape give
// the same samples again.
cv::Mat randomSamples(int rows, int cols, int type, unsigned seed)
{
    cv::Mat samples(rows, cols, type);
    cv::RNG random(seed);
    random.fill(samples, cv::RNG::UNIFORM, 0, 65536);
    return samples;
}

struct Written
{
    const char* name;
    cv::Mat pixels;
    const char* dtype;
    // A function pointer lets files from the libvips writer and from the planar TIFF writer run
    // through the same loop.
    void (*write)(const cv::Mat&, const QString&);
};

// Each test gets its own fixture object and so its own temporary folder, which is removed with the
// object; file names may repeat between tests.
class NativeDecode : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(NativeDecode, SamplesReadEqualThoseWritten)
{
    // The int32 samples are shifted by 30000 to span -30000 to 35535, a range that neither signed
    // nor unsigned 16-bit samples can hold. The file names matter too, since their endings choose
    // the format.
    const std::vector<Written> cases = {
        {"ramp12.png", twelveBitRamp(64, 64), "uint16", writeWithVips},
        {"ramp12.tif", twelveBitRamp(64, 64), "uint16", writeWithVips},
        {"rgb16.png", twelveBitRamp(31, 17, 3), "uint16", writeWithVips},
        {"floats.tif", floatsWithNegatives(), "float32", writeWithVips},
        {"planar5.tif", randomSamples(29, 41, CV_16UC(5), 3), "uint16", writePlanarTiff},
        {"interleaved8.tif", randomSamples(20, 30, CV_16UC(8), 4), "uint16", writeWithVips},
        {"int32.tif", randomSamples(9, 11, CV_32SC2, 5) - cv::Scalar::all(30000), "int32", writeWithVips},
        {"grey8x2.tif", randomSamples(12, 12, CV_8UC2, 6), "uint8", writeWithVips},
    };
    for (const Written& written : cases) {
        SCOPED_TRACE(written.name);
        written.write(written.pixels, path(written.name));
        ASSERT_TRUE(wants_native_decode(path(written.name)));
        const NativeImage read = decode_native_image(path(written.name));
        EXPECT_TRUE(sameSamples(read.pixels, written.pixels));
        EXPECT_STREQ(read.dtype(), written.dtype);
        // One page is expected even for planar5.tif, whose five channels are stored as separate
        // planes: planes must not be counted as pages.
        EXPECT_EQ(read.pages, 1);
    }
}

TEST_F(NativeDecode, EveryPageOfAStackReadsAsWritten)
{
    // All three pages are 40 wide and 30 high, but randomSamples takes rows first. Different
    // contents make a swapped page show up in the comparison.
    const std::vector<cv::Mat> pages
        = {twelveBitRamp(40, 30), randomSamples(30, 40, CV_16UC1, 1), randomSamples(30, 40, CV_16UC1, 2)};
    writePages(pages, path("stack.tif"));
    EXPECT_TRUE(wants_native_decode(path("stack.tif")));
    EXPECT_EQ(native_page_count(path("stack.tif")), 3);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const NativeImage read = decode_native_image(path("stack.tif"), page);
        EXPECT_TRUE(sameSamples(read.pixels, pages[size_t(page)]));
        EXPECT_EQ(read.page, page);
        EXPECT_EQ(read.pages, 3);
    }
    // Pages count from 0, so 3 is the first index past the end of a three-page stack.
    EXPECT_THROW(decode_native_image(path("stack.tif"), 3), std::runtime_error);
}

TEST_F(NativeDecode, OrdinaryImagesAndBrokenFilesStayWithTheOrdinaryDecoder)
{
    // Eight bits alone do not decide: one or three 8-bit channels stay with the ordinary decoder,
    // while the two-channel grey8x2.tif above is wanted here.
    writeWithVips(randomSamples(10, 10, CV_8UC3, 1), path("rgb8.tif"));
    writeWithVips(randomSamples(10, 10, CV_8UC1, 1), path("grey8.png"));
    QFile cut(path("cut.tif"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // This is only a TIFF header, pointing to a first directory at byte 8, exactly where the file
    // ends. The length is given because the text contains zero bytes.
    cut.write("II*\0\x08\0\0\0", 8);
    cut.close();
    for (const char* name : {"rgb8.tif", "grey8.png", "cut.tif", "missing.tif"})
        EXPECT_FALSE(wants_native_decode(path(name))) << name;
    EXPECT_THROW(decode_native_image(path("cut.tif")), std::runtime_error);
}

TEST_F(NativeDecode, SixteenBitPixelsSurviveThePngBitForBit)
{
    const std::vector<cv::Mat> cases = {twelveBitRamp(33, 21), twelveBitRamp(33, 21, 3),
        randomSamples(8, 9, CV_16UC4, 9), randomSamples(8, 9, CV_16UC2, 10)};
    for (const cv::Mat& pixels : cases) {
        SCOPED_TRACE(pixels.channels());
        NativeImage native;
        native.pixels = pixels;
        // This image is built by hand rather than decoded, so the alpha flag must be set here: two
        // channels mean grey with alpha, four mean colour with alpha.
        native.alpha = pixels.channels() == 2 || pixels.channels() == 4;
        ASSERT_TRUE(native.fits_png());
        const QByteArray png = img_pil_to_data(native.png_image());
        // libvips reads the PNG, not the program's decoder.
        VipsImage* read = vips_image_new_from_buffer(png.constData(), size_t(png.size()), "", nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(vips_image_get_format(read), VIPS_FORMAT_USHORT);
        size_t bytes = 0;
        void* memory = vips_image_write_to_memory(read, &bytes);
        // The Mat borrows the buffer without copying it, so the buffer may be freed only after the
        // comparisons. Reading it as 16-bit samples relies on the format checked above.
        const cv::Mat decoded(read->Ysize, read->Xsize, CV_16UC(read->Bands), memory);
        if (pixels.channels() == 2) {
            // Grey with alpha goes as RGBA: grey three times, then alpha.
            std::vector<cv::Mat> planes;
            cv::split(decoded, planes);
            cv::Mat greyAlpha;
            cv::merge(std::vector<cv::Mat> {planes[0], planes[3]}, greyAlpha);
            EXPECT_TRUE(sameSamples(greyAlpha, pixels));
        } else {
            EXPECT_TRUE(sameSamples(decoded, pixels));
        }
        g_free(memory);
        g_object_unref(read);
    }
    NativeImage floats;
    floats.pixels = floatsWithNegatives();
    EXPECT_FALSE(floats.fits_png());
    EXPECT_THROW(floats.png_image(), std::runtime_error);
}

TEST_F(NativeDecode, TheLoaderShowsOwnPixelsThroughAChannelPyramid)
{
    writeWithVips(twelveBitRamp(700, 600), path("big12.png"));
    const LoadedImage loaded = ImageDecoder().load(path("big12.png"));
    ASSERT_TRUE(loaded.native);
    EXPECT_TRUE(sameSamples(loaded.native->pixels, twelveBitRamp(700, 600)));
    EXPECT_TRUE(loaded.imageDataFromPixels);
    // The cast gives null for any other kind of pyramid, and the ASSERT then stops the test before
    // the pointer is used.
    const auto* pyramid = dynamic_cast<const ChannelPyramid*>(loaded.pyramid.get());
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(pyramid->size(), QSize(700, 600));
    EXPECT_EQ(pyramid->levelCount(), 2);
    const QImage shown = pyramid->composite();
    EXPECT_EQ(shown.size(), QSize(700, 600));
    // A 12-bit ramp is windowed to its own range, not to 16 bits: it reaches white.
    EXPECT_EQ(qGray(shown.pixel(4094 % 700, 4094 / 700)), 255);
    EXPECT_EQ(qGray(shown.pixel(0, 0)), 0);
}
