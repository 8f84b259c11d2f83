// Image data helpers: decoding, pixel arrays, Base64 forms and EXIF orientation.
#include "core/colormap.h"
#include "core/image.h"
#include "core/label_file.h"
#include "support/file_bytes.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

using namespace markora;

using markora::test::readFile;

namespace {

const QString kExif = QStringLiteral(MARKORA_FIXTURES_DIR "/exif");

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return data;
}

QImage randomImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, rng.generate() | 0xFF000000u);
    return image;
}

// The upright picture every orientation fixture shows: 48x32, six 16x16 blocks.
QRgb uprightBlock(int row, int col)
{
    static const QRgb colours[2][3] = {
        {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}, {qRgb(255, 255, 0), qRgb(255, 0, 255), qRgb(0, 255, 255)}};
    return colours[row][col];
}

// The ASSERT on the size leaves only this helper, not the calling test, but it keeps the pixel
// reads below inside the image.
void expectUpright(const QImage& image, const std::string& what)
{
    ASSERT_EQ(image.size(), QSize(48, 32)) << what;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) {
            // Samples the centre of each block, x = 8, 24, 40 and y = 8, 24, away from the borders
            // where JPEG blends neighbouring colours.
            const QRgb got = image.pixel(col * 16 + 8, row * 16 + 8);
            const QRgb want = uprightBlock(row, col);
            // The tolerance of 40 absorbs JPEG loss, yet two different blocks differ by 255 in at
            // least one channel, so a misplaced block still fails.
            EXPECT_NEAR(qRed(got), qRed(want), 40) << what << " block " << row << "," << col;
            EXPECT_NEAR(qGreen(got), qGreen(want), 40) << what << " block " << row << "," << col;
            EXPECT_NEAR(qBlue(got), qBlue(want), 40) << what << " block " << row << "," << col;
        }
}

} // namespace

// ---- EXIF orientation ----

class OrientationFixture : public ::testing::TestWithParam<std::tuple<int, const char*>>
{
};

TEST_P(OrientationFixture, LoadsUpright)
{
    const auto [orientation, ext] = GetParam();
    const QString name = kExif + QStringLiteral("/orientation_%1.%2").arg(orientation).arg(ext);
    const QByteArray data = readFile(name);
    EXPECT_EQ(exif_orientation(data), orientation);
    // The decoder leaves the pixels as stored; turning them is a separate step that needs the
    // encoded bytes again, because the orientation is read from there.
    const QImage stored = img_data_to_pil(data);
    expectUpright(apply_exif_orientation(stored, data), "apply_exif_orientation");
    EXPECT_EQ(stored, img_data_to_pil(data)); // the source is left as it was

    // The same fixture through the whole loading path, which reads, turns and encodes in one call.
    const std::optional<QByteArray> loaded = LabelFile::load_image_file(name);
    ASSERT_TRUE(loaded);
    expectUpright(img_data_to_pil(*loaded), "load_image_file");
    // Encoded again without EXIF, so nothing turns it a second time.
    EXPECT_FALSE(exif_orientation(*loaded).has_value());
}

// Range excludes its end, so this runs orientations 1 to 8, each as JPEG and as PNG: 16 cases.
INSTANTIATE_TEST_SUITE_P(
    AllEight, OrientationFixture, ::testing::Combine(::testing::Range(1, 9), ::testing::Values("jpg", "png")));

TEST(Orientation, WithoutExifOrUnknownValueNothingChanges)
{
    // The value 9 lies outside the defined 1 to 8. It is still reported as read, but applying it
    // has to leave the image alone.
    for (const char* name : {"no_exif.png", "orientation_9.png"}) {
        const QByteArray data = readFile(kExif + "/" + name);
        const QImage image = img_data_to_pil(data);
        EXPECT_EQ(apply_exif_orientation(image, data), image) << name;
        expectUpright(img_data_to_pil(*LabelFile::load_image_file(kExif + "/" + name)), name);
    }
    EXPECT_FALSE(exif_orientation(readFile(kExif + "/no_exif.png")).has_value());
    EXPECT_EQ(exif_orientation(readFile(kExif + "/orientation_9.png")), 9);
    // Bytes that are no image give an empty optional, not an exception.
    EXPECT_FALSE(exif_orientation("garbage").has_value());
    EXPECT_FALSE(exif_orientation(QByteArray()).has_value());
}

TEST(Orientation, PixelMappingOfEachValue)
{
    // Unequal sides expose a mix-up of width and height, and random pixels make a wrong mapping
    // visible.
    const QImage src = randomImage(5, 3);
    const int W = src.width(), H = src.height();
    // Where the pixel at row r, column c of the result comes from in the source.
    struct Case
    {
        int orientation;
        QSize size;
        std::function<QPoint(int r, int c)> from; // (x, y) in the source
    };
    // Example for value 6: the 5x3 source becomes 3 wide and 5 high, and the result's top-left
    // pixel (r = 0, c = 0) comes from (0, 3 - 1 - 0) = (0, 2), the source's bottom-left corner.
    const Case cases[] = {
        {1, {W, H}, [](int r, int c) { return QPoint(c, r); }},
        {2, {W, H}, [&](int r, int c) { return QPoint(W - 1 - c, r); }},
        {3, {W, H}, [&](int r, int c) { return QPoint(W - 1 - c, H - 1 - r); }},
        {4, {W, H}, [&](int r, int c) { return QPoint(c, H - 1 - r); }},
        {5, {H, W}, [](int r, int c) { return QPoint(r, c); }}, // transposition
        {6, {H, W}, [&](int r, int c) { return QPoint(r, H - 1 - c); }}, // clockwise
        {7, {H, W}, [&](int r, int c) { return QPoint(W - 1 - r, H - 1 - c); }}, // other diagonal
        {8, {H, W}, [&](int r, int c) { return QPoint(W - 1 - r, c); }}, // counter-clockwise
    };
    // Every pixel size the decoders produce, and a 1-bit one that is not whole bytes.
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_Indexed8,
        QImage::Format_Grayscale8, QImage::Format_Grayscale16, QImage::Format_RGBA64, QImage::Format_Mono};
    for (const QImage::Format format : formats) {
        // Expected pixels are read from this converted copy, not from src, since formats such as
        // Mono and Grayscale8 lose colour in the conversion.
        const QImage in = src.convertToFormat(format);
        for (const Case& k : cases) {
            const QImage out = apply_orientation(in, k.orientation);
            ASSERT_EQ(out.size(), k.size) << k.orientation << " format " << format;
            // The turn has to keep the pixel format, so callers get back the same channels and
            // depth.
            ASSERT_EQ(out.format(), format);
            for (int r = 0; r < out.height(); ++r)
                for (int c = 0; c < out.width(); ++c)
                    ASSERT_EQ(out.pixel(c, r), in.pixel(k.from(r, c)))
                        << k.orientation << " format " << format << " at " << r << "," << c;
        }
    }
    EXPECT_EQ(apply_orientation(src, 0), src);
    EXPECT_EQ(apply_orientation(src, std::nullopt), src);
}

TEST(Orientation, SixTurnsLandscapeClockwise)
{
    QImage src(400, 300, QImage::Format_RGB32);
    src.fill(Qt::white);
    // Marks the bottom-left corner, which a clockwise quarter turn carries to the top left.
    src.setPixel(0, 299, qRgb(255, 0, 0));
    const QImage out = apply_orientation(src, 6);
    EXPECT_EQ(out.size(), QSize(300, 400));
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(Orientation, IndexedImagesKeepTheirPalette)
{
    QImage src(3, 2, QImage::Format_Indexed8);
    src.setColorTable(label_color_table());
    // The indices form the rows 0 1 2 and 3 4 5; a counter-clockwise turn makes the right column,
    // 2 and 5, the new top row.
    for (int i = 0; i < 6; ++i)
        src.setPixel(i % 3, i / 3, i);
    const QImage out = apply_orientation(src, 8);
    EXPECT_EQ(out.size(), QSize(2, 3));
    EXPECT_EQ(out.pixelIndex(0, 0), 2); // the source's top-right corner
}

// ---- Arrays and encodings ----

TEST(ImageData, ArraysHaveTheImagesOwnChannels)
{
    QImage rgb(4, 3, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    // PNG is lossless, so the exact values can be compared after encoding and decoding.
    cv::Mat a = img_data_to_arr(encode(rgb, "PNG"));
    EXPECT_EQ(a.type(), CV_8UC3);
    EXPECT_EQ(a.rows, 3);
    EXPECT_EQ(a.cols, 4);
    EXPECT_EQ(a.at<cv::Vec3b>(2, 3), cv::Vec3b(10, 20, 30)); // R, G, B order

    QImage rgba(4, 3, QImage::Format_ARGB32);
    // The low alpha shows whether colours pass through premultiplied form: 10 * 40 / 255 rounds to
    // 2, which could not be turned back into 10.
    rgba.fill(qRgba(10, 20, 30, 40));
    a = img_data_to_arr(encode(rgba, "PNG"));
    EXPECT_EQ(a.type(), CV_8UC4);
    EXPECT_EQ(a.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 40));

    QImage grey(4, 3, QImage::Format_Grayscale8);
    grey.fill(77);
    a = img_data_to_arr(encode(grey, "PNG"));
    EXPECT_EQ(a.type(), CV_8UC1);
    EXPECT_EQ(a.dims, 2);
    EXPECT_EQ(a.at<uchar>(1, 1), 77);

    QImage deep(4, 3, QImage::Format_Grayscale16);
    deep.fill(0);
    // 4000 does not fit in 8 bits, so a decoder that reduced the depth would be caught here.
    reinterpret_cast<quint16*>(deep.scanLine(1))[2] = 4000;
    a = img_data_to_arr(encode(deep, "PNG"));
    EXPECT_EQ(a.type(), CV_16UC1);
    EXPECT_EQ(a.at<quint16>(1, 2), 4000);

    QImage palette(4, 3, QImage::Format_Indexed8);
    palette.setColorTable(label_color_table());
    palette.fill(0);
    palette.setPixel(3, 2, 5);
    const QByteArray paletteData = encode(palette, "PNG");
    // Guards the checks below: they say something about palettes only if the PNG comes back
    // indexed.
    ASSERT_EQ(img_data_to_pil(paletteData).format(), QImage::Format_Indexed8);
    a = img_data_to_arr(paletteData);
    EXPECT_EQ(a.type(), CV_8UC1);
    // The array holds the palette index 5, not the colour (128, 0, 128) it stands for, which is
    // what label images need.
    EXPECT_EQ(a.at<uchar>(2, 3), 5);
    EXPECT_EQ(a.at<uchar>(0, 0), 0);
}

TEST(ImageData, ArrayBase64RoundTrip)
{
    cv::Mat rgb(7, 5, CV_8UC3);
    cv::randu(rgb, 0, 256);
    const QByteArray b64 = img_arr_to_b64(rgb);
    ASSERT_TRUE(b64.endsWith('\n'));
    // The final newline is cut off first, otherwise split would add an empty last line; every line
    // before the last must then be a full 76 characters.
    const QList<QByteArray> lines = b64.left(b64.size() - 1).split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76);
    EXPECT_LE(lines.last().size(), 76);
    EXPECT_TRUE(img_data_to_pil(b64decode(b64)).size() == QSize(5, 7));

    const cv::Mat back = img_b64_to_arr(b64);
    ASSERT_EQ(back.type(), CV_8UC3);
    // NORM_INF is the largest single difference, so 0 means that every value is equal.
    EXPECT_EQ(cv::norm(back, rgb, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(img_b64_to_arr(QString::fromLatin1(b64)), rgb, cv::NORM_INF), 0);

    // Nine bytes per row are not a multiple of four, while QImage pads its own rows to four, so
    // confusing the two row lengths would shift the pixels.
    cv::Mat grey(3, 9, CV_8UC1);
    cv::randu(grey, 0, 256);
    EXPECT_EQ(cv::norm(img_b64_to_arr(img_arr_to_b64(grey)), grey, cv::NORM_INF), 0);
    cv::Mat rgba(3, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    EXPECT_EQ(cv::norm(img_b64_to_arr(img_arr_to_b64(rgba)), rgba, cv::NORM_INF), 0);
    // A region of a larger array is not continuous in memory.
    cv::Mat big(20, 20, CV_8UC3);
    cv::randu(big, 0, 256);
    // The region shares memory with the larger array: its rows hold 18 bytes but start 60 bytes
    // apart, so the encoder has to go by the row step.
    const cv::Mat part = big(cv::Rect(3, 4, 6, 5));
    EXPECT_EQ(cv::norm(img_b64_to_arr(img_arr_to_b64(part)), part, cv::NORM_INF), 0);

    // Floating-point and empty arrays have no image form here and are refused by exception.
    EXPECT_THROW(img_arr_to_b64(cv::Mat(2, 2, CV_32FC1)), std::runtime_error);
    EXPECT_THROW(img_arr_to_b64(cv::Mat()), std::runtime_error);
}

TEST(ImageData, ReencodingAndRefusals)
{
    const QImage rgb = randomImage(6, 4);
    // JPEG changes the pixels, so only the size is compared on this path; the PNG round trip below
    // can ask for equality.
    const QByteArray jpeg = encode(rgb, "JPEG");
    const QByteArray png = img_data_to_png_data(jpeg);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(img_data_to_pil(png).size(), QSize(6, 4));
    EXPECT_TRUE(img_pil_to_data(rgb).startsWith("\x89PNG"));
    // QImage's comparison includes the format, hence the conversion back to RGB32.
    EXPECT_EQ(img_data_to_pil(img_pil_to_data(rgb)).convertToFormat(QImage::Format_RGB32), rgb);

    EXPECT_THROW(img_data_to_pil(QByteArray()), std::runtime_error);
    EXPECT_THROW(img_data_to_pil("plain text"), std::runtime_error);

    // A cut-off JPEG fails; bytes after its end marker do not matter.
    const QByteArray big = encode(randomImage(64, 64), "JPEG");
    EXPECT_THROW(img_data_to_pil(big.left(big.size() / 2)), std::runtime_error);
    EXPECT_EQ(img_data_to_pil(big + "trailing bytes").size(), QSize(64, 64));
    const QByteArray pngBig = encode(randomImage(64, 64), "PNG");
    EXPECT_THROW(img_data_to_pil(pngBig.left(pngBig.size() / 2)), std::runtime_error);
}

TEST(Base64, DecodingSkipsForeignCharactersAndChecksPadding)
{
    struct Case
    {
        const char* text;
        const char* decoded;
    };
    // Four letters carry 24 bits, or three bytes; each "=" takes one byte away. Whitespace is
    // skipped before the letters are grouped.
    const Case good[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"", ""},
        {"Q U\nJ\r\nD", "ABC"},
        {"QUJDRA==\n", "ABCD"},
    };
    for (const Case& c : good)
        EXPECT_EQ(b64decode(c.text), QByteArray(c.decoded)) << c.text;
    // In turn: no padding, padding one short, a single letter with too few bits for a byte, a
    // letter after padding, a lone fifth letter, and a second group after the padded end.
    for (const char* bad : {"QUJ", "QQ=", "Q===", "QU=I", "QUJDR", "QUI=QUI="})
        EXPECT_THROW(b64decode(bad), std::runtime_error) << bad;
    // Unlike img_arr_to_b64, this adds no newline.
    EXPECT_EQ(b64encode("ABCD"), "QUJDRA==");

    // Bytes of every value, every length modulo 3, broken by foreign bytes (URL-safe letters
    // and bytes above 127 included) and with spare bits set in the last letter.
    QByteArray data;
    // 151 is odd, so multiplying by it modulo 256 reaches each byte value once in the first 256
    // steps.
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i * 151 % 256);
    // Since 7 leaves 1 when divided by 3, successive lengths run through all three padding cases.
    for (int length = 0; length <= data.size(); length += 7) {
        QByteArray text = data.left(length).toBase64();
        // The step of 9 alternates odd and even positions and with them the two kinds of foreign
        // bytes. It is longer than either insertion, so the loop ends although the text grows.
        for (int at = 5; at < text.size(); at += 9)
            text.insert(at, at % 2 ? "\r\n" : "-_\xff ");
        EXPECT_EQ(b64decode(text), data.left(length)) << length;
    }
    // "R" is 010001 where "Q" is 010000; the byte needs only the first two of those bits, so the
    // differing last bit is ignored.
    EXPECT_EQ(b64decode("QR=="), "A");
    EXPECT_EQ(b64decode("QUK="), "AB");
}

// ---- Label colour map ----

TEST(LabelColormap, BitInterleavedTable)
{
    const ColorMap& map = label_colormap();
    // Index bits 0, 1 and 2 become the top bit of red, green and blue, bits 3, 4 and 5 the next
    // one down: 9 = 8 + 1 gives red 128 + 64 = 192.
    const Rgb expected[] = {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {128, 128, 128}, {64, 0, 0}, {192, 0, 0}};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(map[i], expected[i]) << i;
    EXPECT_EQ(map[15], (Rgb {192, 128, 128})); // "person" in the usual 21-class sets
    // With all eight bits set, red and green get three each, 128 + 64 + 32 = 224, and blue only
    // two, 192.
    EXPECT_EQ(map[255], (Rgb {224, 224, 192}));
    // No two labels may share a colour, or they could not be told apart in the picture.
    for (int i = 0; i < 256; ++i)
        for (int j = i + 1; j < 256; ++j)
            ASSERT_NE(map[i], map[j]) << i << " " << j;
    const QVector<QRgb> table = label_color_table();
    ASSERT_EQ(table.size(), 256);
    EXPECT_EQ(table[1], qRgb(128, 0, 0));
    // The entries have to be opaque, as a QRgb colour table carries alpha too.
    EXPECT_EQ(qAlpha(table[255]), 255);
}
