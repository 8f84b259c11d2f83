// The fast JPEG path and the pixel limit: reduced decoding, lossless upright storage, data cut
// short, and images declaring more pixels than the limit.
#include "core/image.h"
#include "core/image_limit.h"
#include "core/jpeg.h"
#include "core/label_file.h"

#include "support/image_bytes.h"
#include "support/stderr_capture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <gtest/gtest.h>

using namespace markora;
using markora::test::encoded;
using markora::test::noiseImage;
using markora::test::withOrientation;

namespace {

/// Four flat quadrants, so that a reduced decode keeps their colours.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                x < width / 2 ? (y < height / 2 ? qRgb(200, 30, 30) : qRgb(30, 200, 30))
                              : (y < height / 2 ? qRgb(30, 30, 200) : qRgb(220, 220, 40)));
    return image;
}

/// Mean absolute difference per channel value of two images of the same size.
double meanDifference(const QImage& a, const QImage& b)
{
    const cv::Mat x = img_pil_to_arr(a);
    const cv::Mat y = img_pil_to_arr(b);
    return cv::norm(x, y, cv::NORM_L1) / static_cast<double>(x.total() * x.channels());
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

/// Keeps the limit of a test from leaking into the next one.
class LimitGuard
{
public:
    explicit LimitGuard(std::int64_t pixels) { set_max_image_pixels(pixels); }
    ~LimitGuard() { set_max_image_pixels(DEFAULT_MAX_IMAGE_PIXELS); }
};

class TempFiles : public ::testing::Test
{
protected:
    QString write(const QString& name, const QByteArray& bytes) { return test::writeFile(dir, name, bytes); }
    QTemporaryDir dir;
};

} // namespace

// ---- Decoding ----

TEST(JpegDecode, ReducedSizesRoundUpAndKeepTheColours)
{
    const QImage source = quadrants(100, 60);
    const QByteArray data = encoded(source, "JPEG", 95);
    struct Case
    {
        int reduction;
        QSize size;
    };
    for (const Case& c : {Case {1, {100, 60}}, Case {2, {50, 30}}, Case {4, {25, 15}}, Case {8, {13, 8}}}) {
        const QImage image = jpeg::decode(data, c.reduction);
        ASSERT_EQ(image.size(), c.size) << c.reduction;
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        const int w = image.width(), h = image.height();
        for (const QPoint& at :
            {QPoint(w / 4, h / 4), QPoint(w / 4, 3 * h / 4), QPoint(3 * w / 4, h / 4), QPoint(3 * w / 4, 3 * h / 4)})
            EXPECT_TRUE(near(image.pixel(at), source.pixel(at.x() * c.reduction, at.y() * c.reduction), 12))
                << "reduction " << c.reduction << " at " << at.x() << "," << at.y();
    }
    EXPECT_THROW(jpeg::decode(data, 3), std::invalid_argument);
}

TEST(JpegDecode, ImageAndArrayAgreeWithEachOtherAndWithQt)
{
    const QImage colour = noiseImage(37, 21);
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    for (const QImage& source : {colour, grey}) {
        const QByteArray data = encoded(source, "JPEG", 90);
        const QImage image = img_data_to_pil(data);
        EXPECT_EQ(image.format(), source.format());
        // The array comes straight from the decoder, in R, G, B order.
        const cv::Mat array = img_data_to_arr(data);
        EXPECT_EQ(array.channels(), source.isGrayscale() ? 1 : 3);
        EXPECT_EQ(cv::norm(array, img_pil_to_arr(image), cv::NORM_INF), 0);
        // Qt decodes the same file with the same library: a rounding step apart at most.
        EXPECT_LE(meanDifference(image, QImage::fromData(data).convertToFormat(image.format())), 1.0);
    }
}

TEST(JpegDecode, CmykIsLeftToQt)
{
    // TurboJPEG writes CMYK from CMYK pixels; a flat colour keeps the check simple.
    std::vector<unsigned char> cmyk(24 * 16 * 4);
    for (size_t i = 0; i < cmyk.size(); i += 4) {
        cmyk[i] = 0; // cyan
        cmyk[i + 1] = 255; // magenta
        cmyk[i + 2] = 255; // yellow
        cmyk[i + 3] = 0; // black
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(handle, cmyk.data(), 24, 0, 16, TJPF_CMYK, &out, &size, TJSAMP_444, 95, 0), 0);
    const QByteArray data(reinterpret_cast<const char*>(out), static_cast<int>(size));
    tjFree(out);
    tjDestroy(handle);

    ASSERT_TRUE(jpeg::read_header(data));
    EXPECT_TRUE(jpeg::read_header(data)->cmyk);
    EXPECT_TRUE(jpeg::decode(data).isNull());
    const QImage image = img_data_to_pil(data);
    ASSERT_EQ(image.size(), QSize(24, 16));
    EXPECT_EQ(img_data_to_arr(data).channels(), 3);
}

// ---- Data cut short or damaged ----

TEST(JpegDamage, CutDataIsRefusedAndHarmlessOddsAreNot)
{
    const QByteArray whole = encoded(noiseImage(64, 64), "JPEG", 90);
    const QByteArray png = encoded(noiseImage(64, 64), "PNG");
    const QByteArray bmp = encoded(noiseImage(64, 64), "BMP");
    const QByteArray bmpPadded = encoded(noiseImage(63, 64), "BMP"); // rows of 189 bytes padded to 192
    const QByteArray gif = markora::test::gifOf(64, 64);
    const int app0End = 4 + ((static_cast<uchar>(whole[4]) << 8) | static_cast<uchar>(whole[5]));
    struct Case
    {
        const char* name;
        QByteArray data;
        bool refused;
        QSize size = {64, 64};
    };
    const Case cases[] = {
        {"whole", whole, false},
        {"cut in half", whole.left(whole.size() / 2), true},
        {"only the end marker missing", whole.left(whole.size() - 2), true},
        // The end marker is there, so only the decoder can tell that scan data is missing.
        {"cut, then an end marker", whole.left(whole.size() / 2) + "\xFF\xD9", true},
        {"bytes after the end", whole + "trailing", false},
        // libjpeg warns about stray bytes between segments, but the picture is whole.
        {"stray bytes before a marker", whole.left(app0End) + QByteArray(3, '\0') + whole.mid(app0End), false},
        {"PNG cut in half", png.left(png.size() / 2), true},
        // Qt's BMP and GIF readers fill what is missing and report success.
        {"BMP", bmp, false},
        {"BMP cut in half", bmp.left(bmp.size() / 2), true},
        {"BMP without its last row's padding", bmpPadded.left(bmpPadded.size() - 3), false, {63, 64}},
        {"GIF", gif, false},
        {"GIF cut in half", gif.left(gif.size() / 2), true},
        {"GIF without its trailer", gif.left(gif.size() - 1), true},
    };
    for (const Case& c : cases) {
        if (c.refused) {
            EXPECT_THROW(img_data_to_pil(c.data), std::runtime_error) << c.name;
            EXPECT_THROW(img_data_to_arr(c.data), std::runtime_error) << c.name;
            EXPECT_THROW(img_data_size(c.data), std::runtime_error) << c.name;
        } else {
            EXPECT_EQ(img_data_to_pil(c.data).size(), c.size) << c.name;
            EXPECT_EQ(img_data_size(c.data), c.size) << c.name;
        }
    }
    try {
        img_data_to_pil(whole.left(whole.size() / 2) + "\xFF\xD9");
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
    }
}

// ---- Stored upright ----

struct UprightCase
{
    QSize size;
    int orientation;
    bool lossless; ///< the blocks the turn moves are whole: no decode, no generation loss
};

class UprightStorage : public TempFiles, public ::testing::WithParamInterface<UprightCase>
{
};

TEST_P(UprightStorage, TurnsWithoutLossWhereTheBlocksAllow)
{
    const UprightCase c = GetParam();
    const QByteArray data
        = withOrientation(encoded(noiseImage(c.size.width(), c.size.height()), "JPEG", 90), c.orientation);
    const QImage expected = apply_orientation(img_data_to_pil(data), c.orientation);

    const std::optional<QByteArray> loaded = LabelFile::load_image_file(write("photo.jpg", data));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(jpeg::is_jpeg(*loaded));
    EXPECT_FALSE(exif_orientation(*loaded).has_value());
    const QImage upright = img_data_to_pil(*loaded);
    ASSERT_EQ(upright.size(), expected.size());
    // Noise encoded again at quality 75 is off by several levels on average; moving the DCT
    // blocks differs from turning the pixels by rounding only.
    const double difference = meanDifference(upright, expected);
    if (c.lossless)
        EXPECT_LT(difference, 1.0);
    else
        EXPECT_GT(difference, 3.0);
}

// 4:2:0 blocks are 16x16. A flip needs whole blocks along its axis, a quarter turn along the
// side that becomes the left or top edge, a transposition none.
INSTANTIATE_TEST_SUITE_P(Orientations, UprightStorage,
    ::testing::Values(UprightCase {{64, 48}, 2, true}, UprightCase {{64, 48}, 3, true}, UprightCase {{64, 48}, 4, true},
        UprightCase {{64, 48}, 5, true}, UprightCase {{64, 48}, 6, true}, UprightCase {{64, 48}, 7, true},
        UprightCase {{64, 48}, 8, true}, UprightCase {{40, 48}, 2, false}, UprightCase {{40, 48}, 4, true},
        UprightCase {{64, 40}, 6, false}, UprightCase {{40, 48}, 6, true}, UprightCase {{40, 48}, 8, false},
        UprightCase {{40, 40}, 5, true}, UprightCase {{40, 40}, 7, false}));

namespace {

/// `image` through TurboJPEG's encoder with the given sampling and flags.
QByteArray turboEncoded(const QImage& image, int subsampling, int flags)
{
    const QImage source
        = image.convertToFormat(subsampling == TJSAMP_GRAY ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(handle, source.constBits(), source.width(), source.bytesPerLine(), source.height(),
        subsampling == TJSAMP_GRAY ? TJPF_GRAY : TJPF_BGRX, &out, &size, subsampling, 85, flags);
    const QByteArray data
        = result == 0 ? QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(size)) : QByteArray();
    tjFree(out);
    tjDestroy(handle);
    return data;
}

/// What TurboJPEG's own lossless transform writes for the same operation.
QByteArray turboTransformed(const QByteArray& data, int operation)
{
    tjhandle handle = tjInitTransform();
    tjtransform transform {};
    transform.op = operation;
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int result = tjTransform(handle, reinterpret_cast<const unsigned char*>(data.constData()),
        static_cast<unsigned long>(data.size()), 1, &out, &size, &transform, 0);
    const QByteArray turned
        = result == 0 ? QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(size)) : QByteArray();
    tjFree(out);
    tjDestroy(handle);
    return turned;
}

} // namespace

// The turn keeps the source's coefficients in a buffer the thread reuses: every case runs after a
// noisier or bigger one, so a block left over from an earlier image would change the bytes.
TEST(LosslessTurn, WritesTheBytesTurboJpegWrites)
{
    struct Case
    {
        const char* name;
        QByteArray data;
    };
    const QImage noise = noiseImage(96, 64);
    QImage smooth(64, 48, QImage::Format_RGB32);
    smooth.fill(QColor(90, 140, 200));
    const Case cases[] = {
        {"4:2:0 noise", turboEncoded(noise, TJSAMP_420, 0)},
        {"4:2:0 flat, smaller", turboEncoded(smooth, TJSAMP_420, 0)},
        {"4:4:4", turboEncoded(noiseImage(40, 24, 3), TJSAMP_444, 0)},
        {"4:2:2, partial last block row", turboEncoded(noiseImage(48, 36, 5), TJSAMP_422, 0)},
        {"grey", turboEncoded(noiseImage(40, 24, 7), TJSAMP_GRAY, 0)},
        {"progressive", turboEncoded(noise, TJSAMP_420, TJFLAG_PROGRESSIVE)},
        {"progressive flat", turboEncoded(smooth, TJSAMP_420, TJFLAG_PROGRESSIVE)},
        {"Qt's writer, optimised tables",
            [&] {
                QByteArray data;
                QBuffer buffer(&data);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter writer(&buffer, "jpeg");
                writer.setOptimizedWrite(true);
                writer.write(noiseImage(64, 32, 9));
                return data;
            }()},
    };
    const int operations[] = {TJXOP_NONE, TJXOP_HFLIP, TJXOP_VFLIP, TJXOP_ROT180, TJXOP_TRANSPOSE, TJXOP_ROT90,
        TJXOP_TRANSVERSE, TJXOP_ROT270};
    for (const Case& c : cases) {
        ASSERT_FALSE(c.data.isEmpty()) << c.name;
        int compared = 0;
        for (const int operation : operations) {
            const QByteArray expected = turboTransformed(c.data, operation);
            // TurboJPEG refuses the operations that would need partial edge blocks moved.
            if (expected.isEmpty())
                continue;
            ++compared;
            EXPECT_EQ(jpeg::detail::turn_losslessly(c.data, operation), expected)
                << c.name << ", operation " << operation;
        }
        EXPECT_GE(compared, 4) << c.name;
    }
}

TEST(LosslessTurn, RefusesCutAndBrokenData)
{
    const QByteArray whole = turboEncoded(noiseImage(64, 64), TJSAMP_420, 0);
    for (const QByteArray& data : {whole.left(whole.size() / 2), whole.left(whole.size() / 2) + "\xFF\xD9",
             whole.left(200), QByteArray("\xFF\xD8\xFF\xE0 not a JPEG")})
        EXPECT_THROW(jpeg::detail::turn_losslessly(data, TJXOP_ROT90), std::runtime_error);
    // The same thread turns a whole file correctly afterwards.
    EXPECT_EQ(jpeg::detail::turn_losslessly(whole, TJXOP_ROT90), turboTransformed(whole, TJXOP_ROT90));
}

TEST_F(TempFiles, JpegWithoutOrientationIsKeptByteForByte)
{
    const QByteArray data = encoded(noiseImage(30, 20), "JPEG", 95);
    const std::optional<QByteArray> loaded = LabelFile::load_image_file(write("plain.jpeg", data));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, data);
    // Still decoded first: a cut file is refused, not passed on.
    markora::test::StderrCapture log;
    EXPECT_FALSE(LabelFile::load_image_file(write("cut.jpeg", data.left(data.size() / 2) + "\xFF\xD9")));
    EXPECT_NE(log.text().find("truncated"), std::string::npos);
}

// ---- Pixel limit ----

TEST(PixelLimit, RefusedFromTheDeclaredSizeBeforeDecoding)
{
    LimitGuard guard(40 * 30);
    const QImage fits = noiseImage(40, 30);
    const QImage over = noiseImage(41, 30);
    for (const char* format : {"JPEG", "PNG", "BMP"}) {
        EXPECT_EQ(img_data_to_pil(encoded(fits, format)).size(), fits.size()) << format;
        const QByteArray data = encoded(over, format);
        EXPECT_THROW(img_data_to_pil(data), ImageTooLarge) << format;
        EXPECT_THROW(img_data_to_arr(data), ImageTooLarge) << format;
        // The size alone decides: the pixel data behind the header is never read.
        EXPECT_THROW(img_data_to_pil(data.left(data.size() / 2)), ImageTooLarge) << format;
    }
}

TEST(PixelLimit, BombsAreRefusedAtOnceWithTheLimitNamed)
{
    EXPECT_EQ(max_image_pixels(), std::int64_t(1) << 30);
    struct Case
    {
        const char* name;
        QByteArray data;
        const char* size;
    };
    const Case cases[] = {
        {"PNG", markora::test::pngDeclaring(50000, 50000), "50000x50000"},
        {"JPEG", markora::test::jpegDeclaring(65000, 65000), "65000x65000"},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.data.size(), 4096) << c.name;
        try {
            img_data_to_pil(c.data);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const ImageTooLarge& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.size), std::string::npos) << message;
            EXPECT_NE(message.find("1073741824"), std::string::npos) << message;
            EXPECT_NE(message.find("max_image_pixels"), std::string::npos) << message;
        }
    }
    EXPECT_THROW(set_max_image_pixels(0), std::invalid_argument);
}

TEST_F(TempFiles, LoadImageFileLogsWhyABombIsRefused)
{
    const QString path = write("bomb.png", markora::test::pngDeclaring(50000, 50000));
    LabelFile::ImageFileFailure failure;
    markora::test::StderrCapture log;
    EXPECT_FALSE(LabelFile::load_image_file(path, &failure));
    const std::string text = log.text();
    EXPECT_TRUE(failure.too_large);
    EXPECT_TRUE(failure.reason.contains("max_image_pixels")) << failure.reason.toStdString();
    EXPECT_FALSE(LabelFile::load_image_file(write("text.png", "not an image"), &failure));
    EXPECT_FALSE(failure.too_large);
    EXPECT_NE(text.find("max_image_pixels"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed opening image file: " + path.toStdString()), std::string::npos) << text;
}
