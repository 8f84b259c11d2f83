// Painting the image: from the pyramid level that suits the scale, only the tiles in view, the
// filter (brightness and contrast) applied once per tile shown, and a preview stretched over the
// full image until the pyramid arrives; tiles of an image on disk read off the GUI thread.
#include "canvas_driver.h"

#include "core/image_pyramid.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

using namespace markora;
using namespace markora::test;

namespace {

constexpr int IMAGE_W = 3000;
constexpr int IMAGE_H = 2000;

/// Each 512-pixel block of the full image in a colour of its own, so a painted pixel tells
/// which part of the image it came from.
QColor blockColour(int column, int row)
{
    return QColor(40 * column, 60 * row, 200);
}

QImage blockImage()
{
    QImage image(IMAGE_W, IMAGE_H, QImage::Format_RGB32);
    for (int y = 0; y < IMAGE_H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < IMAGE_W; ++x)
            line[x] = blockColour(x / ImagePyramid::TILE_SIZE, y / ImagePyramid::TILE_SIZE).rgb();
    }
    return image;
}

/// A canvas as large as its scaled image, like the window's inside its scroll area.
struct ImageCanvas
{
    explicit ImageCanvas(double scale)
    {
        canvas.setScale(scale);
        canvas.loadImage(std::make_shared<MemoryPyramid>(blockImage()));
        canvas.resize(canvas.sizeHint());
    }
    /// Paints the widget area `exposed` (as a scroll area exposes part of the canvas).
    QImage paint(const QRect& exposed) { return canvas.grab(exposed).toImage(); }
    int painted() const { return state(canvas).paintedTiles; }

    Canvas canvas;
};

struct ViewCase
{
    double scale;
    QRect exposed; ///< widget pixels painted
    int level; ///< the pyramid level expected for the scale
    int tiles; ///< tiles meeting the exposed part, counted by hand
};

class CanvasImageView : public ::testing::TestWithParam<ViewCase>
{
};

TEST_P(CanvasImageView, PaintsOnlyTheTilesInViewFromTheLevelOfTheScale)
{
    const ViewCase c = GetParam();
    ImageCanvas setup(c.scale);
    EXPECT_EQ(state(setup.canvas).pyramid->levelForScale(c.scale), c.level);
    const QImage shown = setup.paint(c.exposed);
    EXPECT_EQ(setup.painted(), c.tiles);

    // The middle of the exposed part shows the image pixel under it.
    const QPoint middle = c.exposed.center();
    const QPointF imagePoint = setup.canvas.transformPos(QPointF(middle) + QPointF(0.5, 0.5));
    const QColor expected
        = blockColour(int(imagePoint.x()) / ImagePyramid::TILE_SIZE, int(imagePoint.y()) / ImagePyramid::TILE_SIZE);
    const QColor got = shown.pixelColor(middle - c.exposed.topLeft());
    EXPECT_NEAR(got.red(), expected.red(), 2) << "at image point " << imagePoint.x() << "," << imagePoint.y();
    EXPECT_NEAR(got.green(), expected.green(), 2);
    EXPECT_NEAR(got.blue(), expected.blue(), 2);
}

INSTANTIATE_TEST_SUITE_P(Scales, CanvasImageView,
    ::testing::Values(
        // Full size: a corner of the image lies in one tile; a square across a tile corner in four.
        ViewCase {1.0, QRect(0, 0, 400, 300), 0, 1}, ViewCase {1.0, QRect(450, 450, 120, 120), 0, 4},
        // The last column and row of tiles are narrower than the others.
        ViewCase {1.0, QRect(2900, 1900, 100, 100), 0, 1},
        // Enlarged: still the full image, the one tile under a small view.
        ViewCase {4.0, QRect(0, 0, 400, 300), 0, 1}, ViewCase {4.0, QRect(2100, 2100, 200, 200), 0, 1},
        // Halved: level 1 (1500x1000) has tiles of 1024 image pixels; a view across its first seam.
        ViewCase {0.5, QRect(500, 0, 40, 40), 1, 2}, ViewCase {0.5, QRect(0, 0, 1500, 1000), 1, 6},
        // A quarter: level 2 (750x500), two tiles side by side.
        ViewCase {0.25, QRect(0, 0, 750, 500), 2, 2},
        // A tenth: level 3 (375x250), one tile holds it all.
        ViewCase {0.1, QRect(0, 0, 300, 200), 3, 1}));

TEST(CanvasImage, FilterRunsOncePerTileShownAndAgainOnlyWhenChanged)
{
    ImageCanvas setup(1.0);
    int filtered = 0;
    const auto darker = [&filtered](const QImage& tile) {
        ++filtered;
        QImage out = tile.copy();
        out.fill(QColor(10, 20, 30));
        return out;
    };
    setup.canvas.setImageFilter(darker);
    const QImage first = setup.paint(QRect(450, 450, 120, 120));
    EXPECT_EQ(filtered, 4);
    EXPECT_EQ(first.pixelColor(10, 10), QColor(10, 20, 30));
    // Seen again: from the cache.
    setup.paint(QRect(450, 450, 120, 120));
    EXPECT_EQ(filtered, 4);
    // One tile more comes into view: one more filtered.
    setup.paint(QRect(450, 450, 600, 120));
    EXPECT_EQ(filtered, 6);
    // A new filter (new slider values) filters what is shown afresh; none shows the image.
    setup.canvas.setImageFilter(darker);
    setup.paint(QRect(0, 0, 100, 100));
    EXPECT_EQ(filtered, 7);
    setup.canvas.setImageFilter(nullptr);
    EXPECT_EQ(setup.paint(QRect(0, 0, 100, 100)).pixelColor(5, 5), blockColour(0, 0));
}

TEST(CanvasImage, PreviewStretchesOverTheFullImageWhoseCoordinatesHoldFromTheStart)
{
    Canvas canvas;
    canvas.setScale(0.1);
    QImage preview(300, 200, QImage::Format_RGB32);
    preview.fill(QColor(0, 128, 0));
    canvas.loadPreview(preview, QSize(IMAGE_W, IMAGE_H));
    canvas.resize(canvas.sizeHint());
    EXPECT_EQ(canvas.imageSize(), QSize(IMAGE_W, IMAGE_H));
    EXPECT_EQ(canvas.sizeHint(), QSize(300, 200));
    EXPECT_FALSE(canvas.outOfPixmap(QPointF(2999, 1999)));
    const QImage shown = canvas.grab().toImage();
    EXPECT_EQ(state(canvas).paintedTiles, 0);
    EXPECT_EQ(shown.pixelColor(299, 199), QColor(0, 128, 0));

    // The image replaces the preview in the same coordinates.
    canvas.loadImage(std::make_shared<MemoryPyramid>(blockImage()), false);
    EXPECT_EQ(canvas.imageSize(), QSize(IMAGE_W, IMAGE_H));
    EXPECT_EQ(canvas.grab().toImage().pixelColor(5, 5), blockColour(0, 0));
    EXPECT_EQ(state(canvas).paintedTiles, 1);
}

TEST(CanvasImage, ANewerPreviewOfTheSameImageReplacesTheOldOneAndNothingElse)
{
    Canvas canvas;
    canvas.setScale(0.1);
    QImage top(300, 200, QImage::Format_RGB32);
    top.fill(Qt::black);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 300; ++x)
            top.setPixelColor(x, y, QColor(0, 128, 0));
    QImage more = top.copy();
    for (int y = 50; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            more.setPixelColor(x, y, QColor(0, 128, 0));
    EXPECT_FALSE(canvas.updatePreview(more, QSize(IMAGE_W, IMAGE_H))) << "no preview shown yet";
    canvas.loadPreview(top, QSize(IMAGE_W, IMAGE_H));
    canvas.resize(canvas.sizeHint());
    EXPECT_EQ(canvas.grab().toImage().pixelColor(150, 150), QColor(Qt::black));
    EXPECT_FALSE(canvas.updatePreview(more, QSize(IMAGE_W + 1, IMAGE_H))) << "another image";
    EXPECT_TRUE(canvas.updatePreview(more, QSize(IMAGE_W, IMAGE_H)));
    EXPECT_EQ(canvas.scale(), 0.1);
    EXPECT_EQ(canvas.grab().toImage().pixelColor(150, 150), QColor(0, 128, 0));
    // Once the image is there, a late preview changes nothing.
    canvas.loadImage(std::make_shared<MemoryPyramid>(blockImage()), false);
    EXPECT_FALSE(canvas.updatePreview(top, QSize(IMAGE_W, IMAGE_H)));
    EXPECT_EQ(canvas.grab().toImage().pixelColor(5, 5), blockColour(0, 0));
}

TEST(CanvasImage, NeighbouringTilesLeaveNoSeamAtOddScales)
{
    // One colour everywhere: any gap or double-drawn edge between tiles changes a pixel.
    QImage plain(IMAGE_W, IMAGE_H, QImage::Format_RGB32);
    plain.fill(QColor(90, 90, 90));
    for (const double scale : {0.37, 0.77, 1.3, 2.9}) {
        Canvas canvas;
        canvas.setScale(scale);
        canvas.loadImage(std::make_shared<MemoryPyramid>(plain));
        canvas.resize(canvas.sizeHint());
        // Around the corner where four tiles of the level painted meet.
        const int level = state(canvas).pyramid->levelForScale(scale);
        const int seam = int(ImagePyramid::TILE_SIZE * (1 << level) * scale);
        const QRect across(seam - 30, seam - 30, 60, 60);
        const QImage shown = canvas.grab(across).toImage();
        // Smooth shrinking may round a channel by one; a gap shows the background, far off.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ASSERT_NEAR(shown.pixelColor(x, y).green(), 90, 1) << "scale " << scale << " at " << x << "," << y;
    }
}

/// The block image as a slow pyramid: every tile but the smallest level's waits at a gate the
/// test opens, and each read is noted with the thread that made it.
class GatedPyramid final : public ImagePyramid
{
public:
    GatedPyramid()
        : ImagePyramid(QSize(IMAGE_W, IMAGE_H))
        , _memory(blockImage())
    {
    }
    bool slowTiles() const override { return true; }
    QImage tile(const TileIndex& tile) const override
    {
        if (tile.level != levelCount() - 1) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                reads.push_back(tile.key());
                onGuiThread = onGuiThread || QThread::currentThread() == qApp->thread();
            }
            // Bounded only so that a broken test ends.
            gate.tryAcquire(1, 60000);
            ++done;
        }
        return _memory.tile(tile).copy();
    }
    std::vector<quint64> readKeys() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return reads;
    }

    mutable QSemaphore gate;
    mutable std::atomic<int> done {0};
    mutable bool onGuiThread = false;

private:
    MemoryPyramid _memory;
    mutable std::mutex _mutex;
    mutable std::vector<quint64> reads;
};

TEST(CanvasImage, TilesFromDiskArriveOffTheGuiThreadWhileTheSmallestLevelStandsIn)
{
    const auto slow = std::make_shared<GatedPyramid>();
    Canvas canvas;
    canvas.setScale(1.0);
    canvas.loadImage(slow);
    canvas.resize(canvas.sizeHint());
    const QRect twoTiles(0, 0, 1024, 512);

    // The paint does not wait: the smallest level shows the right colours at once.
    const QImage first = canvas.grab(twoTiles).toImage();
    EXPECT_EQ(state(canvas).paintedTiles, 0);
    EXPECT_TRUE(canvas.tilesPending());
    EXPECT_EQ(first.pixelColor(100, 100), blockColour(0, 0));
    EXPECT_EQ(first.pixelColor(700, 100), blockColour(1, 0));
    // Painting again before they arrive asks for nothing twice.
    canvas.grab(twoTiles);

    slow->gate.release(2);
    QTRY_VERIFY_WITH_TIMEOUT(!canvas.tilesPending(), 60000);
    const QImage sharp = canvas.grab(twoTiles).toImage();
    EXPECT_EQ(state(canvas).paintedTiles, 2);
    EXPECT_EQ(sharp.pixelColor(511, 100), blockColour(0, 0));
    EXPECT_EQ(sharp.pixelColor(512, 100), blockColour(1, 0));
    const std::vector<quint64> keys = slow->readKeys();
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(std::set<quint64>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_FALSE(slow->onGuiThread);
}

TEST(CanvasImage, TilesOfAnImageLeftBeforeTheyArriveAreNeverShown)
{
    const auto slow = std::make_shared<GatedPyramid>();
    Canvas canvas;
    canvas.setScale(1.0);
    canvas.loadImage(slow);
    canvas.resize(canvas.sizeHint());
    canvas.grab(QRect(0, 0, 1024, 512));
    QTRY_VERIFY_WITH_TIMEOUT(slow->readKeys().size() == 2, 60000);

    // Another image of the same size comes while both reads wait; then they end.
    QImage red(IMAGE_W, IMAGE_H, QImage::Format_RGB32);
    red.fill(QColor(220, 0, 0));
    canvas.loadImage(std::make_shared<MemoryPyramid>(red));
    slow->gate.release(2);
    QTRY_VERIFY_WITH_TIMEOUT(slow->done == 2, 60000);
    // Their results were posted before `done` counted them: handled here, and dropped.
    QCoreApplication::sendPostedEvents();
    const QImage shown = canvas.grab(QRect(0, 0, 1024, 512)).toImage();
    EXPECT_EQ(shown.pixelColor(100, 100), QColor(220, 0, 0));
    EXPECT_EQ(shown.pixelColor(700, 100), QColor(220, 0, 0));
}

} // namespace
