// Images load off the GUI thread: a slow image leaves the window responsive with a busy
// indicator and its preview shown, the user may go on to another image or cancel, and a load the
// user left never lands.
#include "document_helpers.h"

#include "core/image_limit.h"
#include "core/image_loader.h"
#include "core/image_pyramid.h"
#include "support/image_bytes.h"

#include <QProgressBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStatusBar>

namespace markora::test {
namespace {

/// Holds the full decode of files named "slow*" until the test lets it go; the preview and
/// every other file load as usual.
class SlowDecoder final : public ImageDecoder
{
public:
    LoadedImage load(const QString& path) override
    {
        if (QFileInfo(path).fileName().startsWith(QLatin1String("slow"))) {
            started.release();
            release.acquire();
        }
        return ImageDecoder::load(path);
    }
    QSemaphore started;
    QSemaphore release;
};

class ImageLoadingTest : public WindowTest
{
protected:
    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }

    /// A 2400x1600 JPEG turned by EXIF orientation 6: large enough for a reduced preview.
    QString writePhoto(const QString& name)
    {
        const QString file = path(name);
        writeText(file, withOrientation(encoded(noiseImage(2400, 1600), "JPEG", 85), 6));
        return file;
    }

    std::unique_ptr<MainWindow> slowWindow()
    {
        auto window = makeWindow();
        state(window).imageDecoder = decoder;
        return window;
    }

    std::shared_ptr<SlowDecoder> decoder = std::make_shared<SlowDecoder>();
};

TEST_F(ImageLoadingTest, SlowImageShowsItsPreviewAndTheBusyIndicatorWhileTheWindowGoesOn)
{
    const QString slow = writePhoto("slow.jpg");
    auto window = slowWindow();
    QSignalSpy ended(window.get(), &MainWindow::loadFinished);
    window->loadFile(slow);
    ASSERT_TRUE(decoder->started.tryAcquire(1, 60000));
    EXPECT_TRUE(window->loading());

    // The window's own loop runs: timers fire, the preview arrives, the indicator shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(window).canvasState().preview.width() > 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(window).busyIndicator->isVisible(); }, 60000));
    // The preview stands for the upright full image: coordinates are full-image pixels already.
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(1600, 2400));
    EXPECT_LT(state(window).canvasState().preview.width(), 1600);
    EXPECT_FALSE(canvasOf(window)->isEnabled());
    EXPECT_TRUE(shownFile(window).isEmpty());

    EXPECT_TRUE(ended.isEmpty());
    decoder->release.release();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_EQ(ended.takeFirst(), (QVariantList {slow, true}));
    EXPECT_FALSE(window->loading());
    EXPECT_EQ(shownFile(window), slow);
    EXPECT_TRUE(canvasOf(window)->isEnabled());
    EXPECT_FALSE(state(window).busyIndicator->isVisible());
    ASSERT_TRUE(state(window).canvasState().pyramid);
    EXPECT_EQ(state(window).canvasState().pyramid->size(), QSize(1600, 2400));
    EXPECT_TRUE(state(window).canvasState().preview.isNull());
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Loaded slow.jpg"));
}

TEST_F(ImageLoadingTest, GoingOnToAnotherImageDropsTheSlowOneForGood)
{
    const QString slow = writePhoto("slow.jpg");
    const QString next = writeImage(path("next.png"), 40, 30);
    auto window = slowWindow();
    window->loadFile(slow);
    ASSERT_TRUE(decoder->started.tryAcquire(1, 60000));

    // The user goes on while the slow decode is still held: the next image opens at once.
    QSignalSpy ended(window.get(), &MainWindow::loadFinished);
    EXPECT_TRUE(openAndWait(*window, next));
    EXPECT_EQ(ended, (QList<QVariantList> {{slow, false}, {next, true}})) << "the slow load ends cancelled";
    EXPECT_EQ(shownFile(window), next);
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(40, 30));

    decoder->release.release();
    // The held decode runs to its end and what it posts is handled, then dropped.
    ASSERT_TRUE(state(window).load->waitForIdle(60000));
    EXPECT_EQ(shownFile(window), next);
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(40, 30));
    EXPECT_FALSE(window->loading());
    EXPECT_FALSE(state(window).busyIndicator->isVisible());
}

TEST_F(ImageLoadingTest, CancellingLeavesTheWindowWithoutImage)
{
    const QString slow = writePhoto("slow.jpg");
    const QString first = writeImage(path("first.png"), 40, 30);
    auto window = slowWindow();
    ASSERT_TRUE(openAndWait(*window, first));
    ASSERT_EQ(window->windowTitle(), QStringLiteral("markora - ") + first);
    window->loadFile(slow);
    ASSERT_TRUE(decoder->started.tryAcquire(1, 60000));
    QSignalSpy ended(window.get(), &MainWindow::loadFinished);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->loading());
    EXPECT_EQ(ended, (QList<QVariantList> {{slow, false}}));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Loading cancelled"));
    // The title names no image: neither the one before nor the one abandoned.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("markora"));
    decoder->release.release();
    // The held decode runs to its end and what it posts is handled, then dropped.
    ASSERT_TRUE(state(window).load->waitForIdle(60000));
    EXPECT_TRUE(shownFile(window).isEmpty());
    EXPECT_FALSE(showsImage(window));
    EXPECT_EQ(ended.count(), 1) << "a cancelled load reports nothing more";
}

TEST_F(ImageLoadingTest, CtrlShiftCarriesTheShapesOverEvenWhenTheKeysAreLetGoBeforeTheImageArrives)
{
    const QString first = writeImage(path("a.png"), 40, 30);
    writeText(path("a.json"), QByteArray(R"({"version": "5.1.1", "flags": {}, "shapes": [
      {"label": "cat", "points": [[1, 1], [9, 1], [9, 9]], "shape_type": "polygon"}],
      "imagePath": "a.png", "imageData": null})"));
    writeText(path("slow.jpg"), encoded(noiseImage(64, 48), "JPEG", 85));
    auto window = slowWindow();
    window->importDirImages(workDir());
    waitForLoad(*window);
    ASSERT_EQ(shownFile(window), first);

    QTest::keyPress(window.get(), Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    trigger(window, "openNextImg");
    QTest::keyRelease(window.get(), Qt::Key_Shift, Qt::NoModifier);
    ASSERT_TRUE(decoder->started.tryAcquire(1, 60000));
    ASSERT_EQ(QApplication::keyboardModifiers(), Qt::NoModifier);
    decoder->release.release();
    waitForLoad(*window);

    EXPECT_EQ(shownFile(window), path("slow.jpg"));
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("cat"));
    EXPECT_TRUE(showsUnsaved(window));
}

TEST_F(ImageLoadingTest, ImagesAboveTheLimitAreShownFromDiskAndSavedWithoutImageData)
{
    const std::int64_t limit = max_image_pixels();
    set_max_image_pixels(1000);
    const auto restore = qScopeGuard([limit] { set_max_image_pixels(limit); });
    const QString big = writeImage(path("big.png"), 60, 40);
    Json config = defaultConfig();
    config["store_data"] = true;
    auto window = makeWindow(config);
    EXPECT_TRUE(openAndWait(*window, big));
    EXPECT_EQ(shownFile(window), big);
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(60, 40));
    ASSERT_TRUE(state(window).canvasState().pyramid);
    EXPECT_EQ(state(window).canvasState().pyramid->tile({0, 0, 0}).size(), QSize(60, 40));

    ASSERT_TRUE(window->saveLabels(path("big.json")));
    const QByteArray saved = readAll(path("big.json"));
    EXPECT_TRUE(saved.contains("\"imageData\": null")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"imageHeight\": 40")) << saved.toStdString();
    EXPECT_TRUE(window->statusBar()->currentMessage().contains("without image data"))
        << window->statusBar()->currentMessage().toStdString();

    // Opened again through its label file, it is shown from disk the same way.
    window->resetState();
    EXPECT_TRUE(openAndWait(*window, big));
    ASSERT_TRUE(state(window).labelFile.has_value());
    EXPECT_EQ(canvasOf(window)->imageSize(), QSize(60, 40));
}

} // namespace
} // namespace markora::test
