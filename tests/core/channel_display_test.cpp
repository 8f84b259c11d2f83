// The composite of channels under known windows, colours and gammas equals a reference
// computed here sample by sample; Auto finds the 0.1 and 99.9 percentiles.
#include "core/channel_display.h"
#include "core/channel_pyramid.h"
#include "core/native_image.h"

#include "support/native_fixtures.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace markora;

namespace {

/// What the screen should show at one pixel, from the definition: each channel's value
/// windowed to [0, 1], raised to its gamma, scaled to 0-255, times its colour; summed, clipped.
QRgb referencePixel(const NativeImage& image, int row, int column, const ChannelSettings& settings)
{
    // The sums stay plain integers so that bright channels can pass 255 together and are clipped
    // once at the end. Clipping after each channel is not needed, as the contributions are never
    // negative.
    int sum[3] = {0, 0, 0};
    for (int c = 0; c < image.channels(); ++c) {
        const ChannelSetting& s = settings[c];
        if (!s.on)
            continue;
        const double value = image.sample(row, column, c);
        // A window of no width shows its value and above at full colour.
        const double t = s.maximum > s.minimum ? std::clamp((value - s.minimum) / (s.maximum - s.minimum), 0.0, 1.0)
            : value >= s.maximum               ? 1.0
                                               : 0.0;
        // With a window of 0 to 4095 and gamma 0.5, the value 1024 gives t = 0.25006, its root
        // 0.50006 and level 128. Rounding to a whole level comes before the colour is applied, and
        // the exact comparisons below rely on that order. Adding 127 before dividing by 255 then
        // rounds to the nearest: colour 128 at level 128 gives 16511 / 255 = 64.
        const long level = std::lround(255.0 * std::pow(t, s.gamma));
        const int colour[3] = {s.color.red(), s.color.green(), s.color.blue()};
        for (int k = 0; k < 3; ++k)
            sum[k] += int((colour[k] * level + 127) / 255);
    }
    return qRgb(std::min(sum[0], 255), std::min(sum[1], 255), std::min(sum[2], 255));
}

// Returns the worst error of a single red, green or blue value over the image, so a result of 0
// means that the two agree exactly. The shown image must be at least as large as the samples,
// since it is read at each of their positions.
int largestDifference(const QImage& shown, const NativeImage& image, const ChannelSettings& settings)
{
    int largest = 0;
    for (int r = 0; r < image.pixels.rows; ++r)
        for (int c = 0; c < image.pixels.cols; ++c) {
            const QRgb expected = referencePixel(image, r, c, settings);
            // QImage takes x before y, while the samples are addressed by row and then column.
            const QRgb got = shown.pixel(c, r);
            largest = std::max({largest, std::abs(qRed(got) - qRed(expected)), std::abs(qGreen(got) - qGreen(expected)),
                std::abs(qBlue(got) - qBlue(expected))});
        }
    return largest;
}

// The fixed seed gives the same samples on each run. For integer types the upper bound is
// exclusive, so 4096 yields values up to 4095. Height and width differ, which lets a mix-up of
// rows and columns show.
NativeImage randomImage(int type, double low, double high)
{
    NativeImage image;
    image.pixels.create(61, 97, type);
    cv::RNG(11).fill(image.pixels, cv::RNG::UNIFORM, low, high);
    return image;
}

// Left out, gamma is 1, which keeps the window linear, and the channel is on.
ChannelSetting setting(QColor colour, double minimum, double maximum, double gamma = 1, bool on = true)
{
    ChannelSetting s;
    s.on = on;
    s.color = colour;
    s.minimum = minimum;
    s.maximum = maximum;
    s.gamma = gamma;
    return s;
}

} // namespace

TEST(ChannelComposite, EqualsTheReferenceForKnownSettings)
{
    struct Case
    {
        const char* name;
        NativeImage image;
        ChannelSettings settings;
        int tolerance; ///< table steps of samples without a table of every value
    };
    // The switched-off magenta channel has a window of 0 to 1, so it would colour nearly every
    // pixel if its switch were ignored. The window from 255 to 255 has no width: only samples of
    // 255 light up there. Orange, with its green of 128, checks the rounding of a partial colour.
    const std::vector<Case> cases = {
        {"16-bit, four channels in their colours", randomImage(CV_16UC4, 0, 4096),
            {setting(Qt::red, 100, 3000), setting(Qt::green, 0, 4095, 0.5), setting(QColor(255, 128, 0), 2000, 2100),
                setting(Qt::magenta, 0, 1, 1, false)},
            0},
        {"16-bit grey, full range", randomImage(CV_16UC1, 0, 65536), {setting(Qt::white, 0, 65535)}, 0},
        {"8-bit, five channels clipping at white", randomImage(CV_8UC(5), 0, 256),
            {setting(Qt::white, 0, 255), setting(Qt::cyan, 50, 60), setting(Qt::yellow, 10, 250, 2.2),
                setting(Qt::blue, 0, 128), setting(Qt::red, 255, 255)},
            0},
        {"signed 16-bit", randomImage(CV_16SC2, -3000, 3000),
            {setting(Qt::green, -1000, 1000), setting(Qt::red, -3000, 0)}, 0},
        {"float with negative values", randomImage(CV_32FC2, -500, 500),
            {setting(Qt::white, -250.5, 125.25), setting(Qt::blue, -500, 0, 0.7)}, 1},
        {"32-bit integers", randomImage(CV_32SC1, -100000, 100000), {setting(Qt::yellow, -50000, 90000)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage shown = composed_channels(c.image.pixels, false, c.settings);
        // The size must match before pixels are compared, because the comparison walks the
        // samples' rows and columns and reads the shown image at the same places.
        ASSERT_EQ(shown.size(), c.image.size());
        EXPECT_LE(largestDifference(shown, c.image, c.settings), c.tolerance);
    }
}

TEST(ChannelComposite, TablesTakenOverFromEarlierSettingsShowTheNewOnes)
{
    // Each change keeps some of a channel's tables and must make the rest: a kept table of the
    // wrong window or colour shows the old display.
    const NativeImage image = randomImage(CV_16UC4, 0, 4096);
    // The starting point for the changes below. Its last channel is off, so turning it on needs a
    // display that the earlier settings never showed.
    const ChannelSettings before = {setting(Qt::red, 100, 3000), setting(Qt::green, 0, 4095, 0.5),
        setting(Qt::blue, 2000, 2100), setting(Qt::magenta, 0, 1, 1, false)};
    struct Change
    {
        const char* name;
        int channel;
        ChannelSetting to;
    };
    const Change changes[] = {
        {"colour only", 0, setting(Qt::cyan, 100, 3000)},
        {"maximum only", 1, setting(Qt::green, 0, 1000, 0.5)},
        {"gamma only", 1, setting(Qt::green, 0, 4095, 2)},
        {"minimum and colour", 2, setting(Qt::yellow, 50, 2100)},
        {"a channel turned on", 3, setting(Qt::magenta, 0, 100)},
        {"a channel turned off", 0, setting(Qt::red, 100, 3000, 1, false)},
    };
    // One composer serves as the source for all the changes, so taking tables over from it must
    // leave it fit for the next change.
    const ChannelComposer earlier(CV_16UC4, before);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Starting again from the first settings keeps the changes independent: exactly one
        // channel differs from the earlier composer each time.
        ChannelSettings after = before;
        after[change.channel] = change.to;
        QImage shown(image.size(), QImage::Format_RGB32);
        ChannelComposer(CV_16UC4, after, earlier).compose(image.pixels, false, shown);
        EXPECT_EQ(largestDifference(shown, image, after), 0);
    }
}

TEST(ChannelComposite, ManyChannelsAndPartsOfTilesEqualTheReference)
{
    // Beyond eight channels on, the sums go through the other tables; a part of a tile is
    // composed alone into the same place of the tile's image, the rest left as it was.
    NativeImage many = randomImage(CV_16UC(10), 0, 65536);
    ChannelSettings settings;
    // Hues 36 degrees apart run from 0 to 324 and give ten different colours, and the value of 120
    // keeps a single channel well below white. The windows differ too, from 0 to 30000 for the
    // first channel up to 9000 to 57000 for the last, so a swapped table would show.
    for (int c = 0; c < 10; ++c)
        settings.push_back(setting(QColor::fromHsv(c * 36, 255, 120), 1000.0 * c, 30000.0 + 3000 * c));
    EXPECT_EQ(largestDifference(composed_channels(many.pixels, false, settings), many, settings), 0);

    auto image = std::make_shared<NativeImage>();
    image->pixels = randomImage(CV_16UC3, 0, 4096).pixels;
    const ChannelSettings three = {setting(Qt::red, 0, 4095), setting(Qt::green, 500, 3000), setting(Qt::blue, 0, 900)};
    // The pyramid that withSettings() is called on is a temporary and is gone after this
    // statement, so the result must hold what it needs by itself.
    const auto pyramid = ChannelPyramid(image).withSettings(three);
    const TileIndex tile {0, 0, 0};
    QImage pixels(image->pixels.cols, image->pixels.rows, QImage::Format_RGB32);
    // A marker colour: pixels outside the part must still have it afterwards, which proves that
    // nothing was written there.
    pixels.fill(qRgb(1, 2, 3));
    // Covers x from 13 to 53 and y from 7 to 36, so it touches no side of the image and an offset
    // lost in either direction is noticed.
    const QRect part(13, 7, 41, 30);
    pyramid->composeTilePart(tile, part, pixels);
    const QImage whole = composed_channels(image->pixels, false, three);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            ASSERT_EQ(pixels.pixel(x, y), part.contains(x, y) ? whole.pixel(x, y) : qRgb(1, 2, 3)) << x << "," << y;
}

TEST(ChannelComposite, NotANumberShowsBlackAndBadSettingsAreRefused)
{
    NativeImage image;
    // One row of three samples. In the window from 0 to 1 the infinities clamp to its ends, full
    // white and black, whereas NaN has no place in the window and is expected black.
    image.pixels = (cv::Mat_<float>(1, 3) << std::nanf(""), INFINITY, -INFINITY);
    const QImage shown = composed_channels(image.pixels, false, {setting(Qt::white, 0, 1)});
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(2, 0), qRgb(0, 0, 0));
    // One channel without any setting: the mismatch must throw.
    EXPECT_THROW(composed_channels(image.pixels, false, {}), std::invalid_argument);
}

TEST(ChannelComposite, AutoWindowIsThePercentilesOfTheSamples)
{
    NativeImage image = randomImage(CV_16UC2, 0, 60000);
    NativeImage floats = randomImage(CV_32FC1, -7, 3);
    // Sorts all samples of one channel and picks by nearest index. The 61 x 97 = 5917 samples have
    // 5916 as last index, so the picks are 6 (from 5.916) and 5910 (from 5910.084). Since the
    // results are compared exactly, the window's ends must be real samples, not interpolated ones.
    const auto percentiles = [](const NativeImage& im, int channel) {
        std::vector<double> values;
        for (int r = 0; r < im.pixels.rows; ++r)
            for (int c = 0; c < im.pixels.cols; ++c)
                values.push_back(im.sample(r, c, channel));
        std::sort(values.begin(), values.end());
        const double last = double(values.size() - 1);
        return std::make_pair(values[size_t(std::lround(0.001 * last))], values[size_t(std::lround(0.999 * last))]);
    };
    EXPECT_EQ(auto_window(image.pixels, 1, false), percentiles(image, 1));
    EXPECT_EQ(auto_window(floats.pixels, 0, false), percentiles(floats, 0));
    // Both percentiles of a flat image are 77. The maximum is expected one higher, so that the
    // window keeps a width.
    const cv::Mat flat(4, 4, CV_16UC1, cv::Scalar(77));
    EXPECT_EQ(auto_window(flat, 0, false), std::make_pair(77.0, 78.0));
}

TEST(ChannelComposite, NewImagesOpenInTheirColoursWindowedToTheirSamples)
{
    NativeImage rgb;
    rgb.pixels = test::twelveBitRamp(10, 10, 3);
    const ChannelSettings colour = default_settings(rgb.pixels, false, false);
    // Stops the test before the settings are indexed if their number is wrong.
    ASSERT_EQ(colour.size(), 3);
    EXPECT_EQ(colour[0].color, QColor(Qt::red));
    EXPECT_EQ(colour[2].color, QColor(Qt::blue));
    EXPECT_EQ(colour[1].maximum, 65535);

    NativeImage stack = randomImage(CV_16UC(5), 1000, 2000);
    const ChannelSettings channels = default_settings(stack.pixels, false, false);
    EXPECT_EQ(channels[3].color, QColor(Qt::cyan));
    // The last of the five channels is checked against its own samples, so a window taken from
    // another channel would fail.
    EXPECT_EQ(std::make_pair(channels[4].minimum, channels[4].maximum), auto_window(stack.pixels, 4, false));

    NativeImage grey;
    grey.pixels = test::twelveBitRamp(64, 64);
    EXPECT_EQ(default_settings(grey.pixels, false, false)[0].color, QColor(Qt::white));
}

TEST(ChannelComposite, APyramidUnderNewSettingsSharesItsLevelsAndShowsThem)
{
    auto image = std::make_shared<NativeImage>();
    image->pixels = randomImage(CV_16UC2, 0, 65536).pixels;
    cv::resize(image->pixels, image->pixels, cv::Size(3000, 2200));
    const ChannelPyramid pyramid(image);
    // Halving 3000 x 2200 gives 1500 x 1100, 750 x 550 and 375 x 275, four levels with the image
    // itself. The second has 1.65 million pixels and the third only 0.41 million, so the second is
    // the smallest that still reaches a megapixel.
    ASSERT_EQ(pyramid.levelCount(), 4);
    EXPECT_EQ(pyramid.sampleLevel().size(), cv::Size(1500, 1100))
        << "the smallest level of at least 1 MP, or the image";
    ChannelSettings settings = {setting(Qt::red, 0, 30000), setting(Qt::green, 10000, 20000, 1, false)};
    const auto changed = pyramid.withSettings(settings);
    const TileIndex tile {1, 1, 0};
    const QImage shown = changed->tile(tile);
    const QRect part = changed->tilePixels(tile);
    NativeImage level;
    // The tile is compared with the same rectangle cut from the sample level, so its index must
    // name a tile of that level. The cut shares the level's memory, and its rows and columns count
    // from 0 just like the tile's pixels.
    level.pixels = changed->sampleLevel()(cv::Rect(part.x(), part.y(), part.width(), part.height()));
    EXPECT_EQ(largestDifference(shown, level, settings), 0);
    EXPECT_THROW(pyramid.withSettings({}), std::invalid_argument);
}
