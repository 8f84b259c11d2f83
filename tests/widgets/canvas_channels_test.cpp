// Painting an image of its own samples: the canvas composes only the parts of tiles in view,
// into the tiles' own buffers, and a change of the channels' settings composes them again in
// place. What shows must equal the composite of the samples however the view came about.
#include "canvas_driver.h"

#include "core/channel_display.h"
#include "core/channel_pyramid.h"
#include "core/native_image.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>

using namespace markora;
using namespace markora::test;

namespace {

/// Three 16-bit channels of noise over 3x3 tiles, the last row and column of tiles narrower.
std::shared_ptr<const NativeImage> noise()
{
    auto image = std::make_shared<NativeImage>();
    image->pixels.create(1300, 1150, CV_16UC3);
    cv::RNG(5).fill(image->pixels, cv::RNG::UNIFORM, 0, 4096);
    return image;
}

ChannelSettings windows(double red, double green, QColor third, bool thirdOn = true)
{
    ChannelSettings settings(3);
    settings[0] = {true, Qt::red, 0, red, 1};
    settings[1] = {true, Qt::green, 200, green, 0.6};
    settings[2] = {thirdOn, third, 100, 3000, 1};
    return settings;
}

struct ChannelCanvas
{
    explicit ChannelCanvas(std::shared_ptr<const ChannelPyramid> pyramid, double scale)
    {
        canvas.setScale(scale);
        canvas.loadImage(std::move(pyramid));
        canvas.resize(canvas.sizeHint());
    }
    QImage paint(const QRect& exposed) { return canvas.grab(exposed).toImage().convertToFormat(QImage::Format_RGB32); }

    Canvas canvas;
};

/// The first pixel where `shown` (painted at `exposed`, full size) differs from the composite.
std::string firstDifference(const QImage& shown, const QRect& exposed, const QImage& composite)
{
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != composite.pixel(exposed.x() + x, exposed.y() + y))
                return "at " + std::to_string(exposed.x() + x) + "," + std::to_string(exposed.y() + y);
    return {};
}

/// The samples of an image served as a pyramid on disk serves them: slow, held once read, and
/// each read of a full-size tile noted with whether it ran on the GUI thread.
class SamplesOnDisk final : public ImagePyramid
{
public:
    explicit SamplesOnDisk(std::shared_ptr<const NativeImage> image)
        : ImagePyramid(image->size())
        , _memory(std::move(image))
    {
    }
    QImage tile(const TileIndex& tile) const override { return _memory.tile(tile); }
    cv::Mat nativeTile(const TileIndex& tile) const override { return nativeTileView(tile).clone(); }
    cv::Mat nativeTileView(const TileIndex& tile) const override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (tile.level == 0 && !_held.count(tile.key())) {
            ++reads;
            readOnGuiThread = readOnGuiThread || QThread::currentThread() == qApp->thread();
        }
        _held.insert(tile.key());
        return _memory.nativeTileView(tile);
    }
    int nativeType() const override { return _memory.nativeType(); }
    bool slowTiles() const override { return true; }
    bool tileHeld(const TileIndex& tile) const override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _held.count(tile.key()) > 0;
    }

    mutable int reads = 0;
    mutable bool readOnGuiThread = false;

private:
    ChannelPyramid _memory;
    mutable std::mutex _mutex;
    mutable std::set<quint64> _held;
};

} // namespace

TEST(CanvasChannels, SamplesOnDiskAreReadOffTheGuiThreadAndNewSettingsComposeTheHeldOnesAtOnce)
{
    // Large enough that Auto reads a reduced level, so full-size tiles are read only for the view.
    auto image = std::make_shared<NativeImage>();
    image->pixels.create(2000, 2400, CV_16UC3);
    cv::RNG(9).fill(image->pixels, cv::RNG::UNIFORM, 0, 4096);
    const auto disk = std::make_shared<SamplesOnDisk>(image);
    const auto first = std::make_shared<const ChannelPyramid>(std::shared_ptr<const ImagePyramid>(disk));
    ASSERT_TRUE(first->slowTiles());
    ChannelCanvas setup(first, 1.0);
    const QRect view(300, 200, 900, 500);

    setup.paint(view);
    EXPECT_TRUE(setup.canvas.tilesPending());
    QTRY_VERIFY_WITH_TIMEOUT(!setup.canvas.tilesPending(), 60000);
    EXPECT_EQ(firstDifference(setup.paint(view), view, composed_channels(image->pixels, false, first->settings())), "");
    EXPECT_EQ(disk->reads, 6) << "the six full-size tiles in view, each once";
    EXPECT_FALSE(disk->readOnGuiThread);

    // A window changed: the tiles are held, so the next paint shows them composed anew at once.
    const ChannelSettings later = windows(700, 3000, Qt::magenta);
    setup.canvas.loadImage(first->withSettings(later), false);
    const QImage shown = setup.paint(view);
    EXPECT_FALSE(setup.canvas.tilesPending());
    EXPECT_EQ(firstDifference(shown, view, composed_channels(image->pixels, false, later)), "");
    EXPECT_EQ(disk->reads, 6) << "the six full-size tiles in view, each once";
}

TEST(CanvasChannels, ViewsAfterSettingsChangesShowTheCompositeOfTheSamples)
{
    const auto image = noise();
    const auto first = std::make_shared<const ChannelPyramid>(image);
    ChannelCanvas setup(first->withSettings(windows(4095, 4095, Qt::blue)), 1.0);
    // Steps a user takes: look somewhere, change a window, pan across tile seams, change a
    // colour, turn a channel off, look at the whole image.
    struct Step
    {
        const char* name;
        ChannelSettings settings;
        QRect exposed;
    };
    const Step steps[] = {
        {"first view", windows(4095, 4095, Qt::blue), QRect(300, 200, 600, 500)},
        {"a window changed", windows(1500, 4095, Qt::blue), QRect(300, 200, 600, 500)},
        {"panned across seams", windows(1500, 4095, Qt::blue), QRect(430, 450, 700, 620)},
        {"a colour changed", windows(1500, 4095, QColor(255, 128, 0)), QRect(0, 0, 520, 530)},
        {"a channel off", windows(1500, 4095, QColor(255, 128, 0), false), QRect(500, 500, 200, 200)},
        {"the whole image", windows(1500, 900, QColor(255, 128, 0), false), QRect(0, 0, 1150, 1300)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        setup.canvas.loadImage(first->withSettings(step.settings), false);
        const QImage composite = composed_channels(image->pixels, false, step.settings);
        EXPECT_EQ(firstDifference(setup.paint(step.exposed), step.exposed, composite), "");
    }
}

TEST(CanvasChannels, ReducedViewsMatchTilesComposedWhole)
{
    // At a reduced scale each view pixel blends its neighbours: parts made around the view must
    // reach them. A brightness filter makes the canvas compose whole tiles, the reference here.
    const auto image = noise();
    const auto first = std::make_shared<const ChannelPyramid>(image);
    const ChannelSettings later = windows(900, 2500, Qt::cyan);
    for (const double scale : {0.37, 0.5, 0.77, 2.5}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        ChannelCanvas parts(first, scale);
        ChannelCanvas whole(first->withSettings(later), scale);
        whole.canvas.setImageFilter([](const QImage& tile) { return tile; });
        const QRect view(QPointF(210 * scale, 330 * scale).toPoint(), QSize(int(700 * scale), int(500 * scale)));
        const QRect panned = view.translated(int(170 * scale), int(260 * scale));
        parts.paint(view);
        parts.canvas.loadImage(first->withSettings(later), false);
        for (const QRect& exposed : {view, panned}) {
            const QImage got = parts.paint(exposed);
            const QImage expected = whole.paint(exposed);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "view " << exposed.x() << "," << exposed.y();
        }
    }
}

TEST(CanvasChannels, AnotherImageOfTheSameSizeIsShownAfreshAndAFilterStillApplies)
{
    const auto image = noise();
    const auto other = std::make_shared<NativeImage>();
    other->pixels = cv::Mat(image->pixels.size(), image->pixels.type(), cv::Scalar::all(4000));
    const ChannelSettings settings = windows(4095, 4095, Qt::blue);
    ChannelCanvas setup(std::make_shared<const ChannelPyramid>(image)->withSettings(settings), 1.0);
    const QRect view(100, 100, 800, 700);
    setup.paint(view);

    // Samples of their own, not the same under other settings: nothing of the old tiles stays.
    setup.canvas.loadImage(std::make_shared<const ChannelPyramid>(other)->withSettings(settings), false);
    const QImage composite = composed_channels(other->pixels, false, settings);
    EXPECT_EQ(firstDifference(setup.paint(view), view, composite), "");

    setup.canvas.setImageFilter([](const QImage& tile) {
        QImage inverted = tile.convertToFormat(QImage::Format_RGB32);
        inverted.invertPixels();
        return inverted;
    });
    QImage inverted = composite.copy();
    inverted.invertPixels();
    EXPECT_EQ(firstDifference(setup.paint(view), view, inverted), "");
}
