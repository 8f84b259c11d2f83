// Images of more than 8 bits in the window: shown windowed to their samples, embedded as a
// 16-bit PNG bit for bit, never reduced, and left out of the label file when a PNG cannot hold
// them.
#include "core/image.h"
#include "core/json.h"
#include "core/native_image.h"

#include "support/native_fixtures.h"
#include "window/document_helpers.h"
#include "window/window_fixture.h"

#include "core/channel_pyramid.h"
#include "widgets/channel_histogram.h"
#include "widgets/channels_panel.h"
#include "window/status_line.h"

#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

namespace markora::test {
namespace {

class ScientificImagesTest : public WindowTest
{
protected:
    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }

    std::unique_ptr<MainWindow> windowStoringData()
    {
        Json config = defaultConfig();
        config["store_data"] = true;
        return makeWindow(config);
    }

    static Json savedJson(const QString& file) { return Json::parse(readAll(file).toStdString()); }
};

/// The samples of Base64 PNG data as libvips reads them.
cv::Mat vipsSamplesOf(const std::string& base64)
{
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    VipsImage* image = vips_image_new_from_buffer(png.constData(), size_t(png.size()), "", nullptr);
    if (!image)
        return cv::Mat();
    size_t bytes = 0;
    void* memory = vips_image_write_to_memory(image, &bytes);
    const int depth = vips_image_get_format(image) == VIPS_FORMAT_USHORT ? CV_16U : CV_8U;
    cv::Mat samples = cv::Mat(image->Ysize, image->Xsize, CV_MAKETYPE(depth, image->Bands), memory).clone();
    g_free(memory);
    g_object_unref(image);
    return samples;
}

/// The shown pixel (x, y) of the canvas's pyramid at full size.
QRgb shownPixel(MainWindow& window, int x, int y)
{
    const auto& pyramid = state(window).canvasState().pyramid;
    const TileIndex tile {0, x / ImagePyramid::TILE_SIZE, y / ImagePyramid::TILE_SIZE};
    return pyramid->tile(tile).pixel(x % ImagePyramid::TILE_SIZE, y % ImagePyramid::TILE_SIZE);
}

TEST_F(ScientificImagesTest, SixteenBitImageIsEmbeddedBitForBitAndReopensWithItsSamples)
{
    const cv::Mat ramp = twelveBitRamp(90, 70);
    writeWithVips(ramp, path("ramp.png"));
    auto window = windowStoringData();
    ASSERT_TRUE(openAndWait(*window, path("ramp.png")));
    // Shown windowed to the 12 bits it uses: the brightest value is white, not a sixteenth grey.
    EXPECT_EQ(qGray(shownPixel(*window, 4095 % 90, 4095 / 90)), 255);

    ASSERT_TRUE(window->saveLabels(path("ramp.json")));
    const Json saved = savedJson(path("ramp.json"));
    EXPECT_EQ(saved["imageHeight"], 70);
    EXPECT_EQ(saved["imageWidth"], 90);
    ASSERT_TRUE(saved["imageData"].is_string());
    EXPECT_TRUE(sameSamples(vipsSamplesOf(saved["imageData"].get<std::string>()), ramp));

    // The label file alone brings the 16-bit samples back.
    QFile::remove(path("ramp.png"));
    window->resetState();
    ASSERT_TRUE(openAndWait(*window, path("ramp.json")));
    EXPECT_EQ(qGray(shownPixel(*window, 4095 % 90, 4095 / 90)), 255);
    ASSERT_TRUE(window->saveLabels(path("again.json")));
    EXPECT_EQ(savedJson(path("again.json"))["imageData"], saved["imageData"]);
}

TEST_F(ScientificImagesTest, ImagesAPngCannotHoldAreSavedWithoutImageDataAndSaySo)
{
    cv::Mat floats(20, 30, CV_32FC1);
    cv::randu(floats, -5.0f, 5.0f);
    writeWithVips(floats, path("floats.tif"));
    cv::Mat channels(12, 16, CV_16UC(5));
    cv::randu(channels, 0, 65535);
    writePlanarTiff(channels, path("five.tif"));
    auto window = windowStoringData();
    for (const char* name : {"floats", "five"}) {
        SCOPED_TRACE(name);
        const QString image = path(QStringLiteral("%1.tif").arg(name));
        const QString labels = path(QStringLiteral("%1.json").arg(name));
        ASSERT_TRUE(openAndWait(*window, image));
        ASSERT_TRUE(window->saveLabels(labels));
        const Json saved = savedJson(labels);
        EXPECT_TRUE(saved["imageData"].is_null());
        EXPECT_EQ(saved["imageWidth"], name == std::string("floats") ? 30 : 16);
        EXPECT_TRUE(window->statusBar()->currentMessage().contains("a PNG cannot hold"))
            << window->statusBar()->currentMessage().toStdString();
        window->resetState();
    }
}

/// The channels dock, opened from Image → Channels… as the user opens it.
ChannelsPanel* openChannelsDock(MainWindow& window)
{
    auto* menu = window.findChild<QMenu*>(QStringLiteral("imageMenu"));
    if (!menu || !window.menuBar()->actions().contains(menu->menuAction()))
        return nullptr;
    QAction* action = nullptr;
    for (QAction* entry : menu->actions())
        if (entry->objectName() == QLatin1String("channels"))
            action = entry;
    if (!action)
        return nullptr;
    action->trigger();
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("Channels"));
    return dock && dock->isVisible() ? qobject_cast<ChannelsPanel*>(dock->widget()) : nullptr;
}

/// Types `value` into a spin box and finishes it with Enter, as a user does.
void typeInto(QDoubleSpinBox* box, double value)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Return);
}

/// Two channels of 16 bits: a ramp and its mirror.
cv::Mat twoChannels()
{
    cv::Mat pixels(40, 60, CV_16UC2);
    for (int r = 0; r < pixels.rows; ++r)
        for (int c = 0; c < pixels.cols; ++c)
            pixels.at<cv::Vec2w>(r, c) = cv::Vec2w(ushort(c * 100), ushort(6000 - c * 100));
    return pixels;
}

TEST_F(ScientificImagesTest, TheChannelsDockChangesTheDisplayAndIsRememberedPerImage)
{
    writeWithVips(twoChannels(), path("two.tif"));
    writeWithVips(twelveBitRamp(30, 20), path("other.tif"));
    auto window = makeWindow();
    ASSERT_TRUE(openAndWait(*window, path("two.tif")));
    ChannelsPanel* panel = openChannelsDock(*window);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->channelList->count(), 2);
    EXPECT_TRUE(panel->isEnabled());

    // Channel 1 red over [1000, 3000], channel 2 off: the reference is computed from the ramp.
    panel->channelList->setCurrentRow(0);
    panel->colourBox->setFocus();
    while (panel->colourBox->currentIndex() > 0)
        QTest::keyClick(panel->colourBox, Qt::Key_Up);
    EXPECT_EQ(panel->settings()[0].color, QColor(Qt::red));
    typeInto(panel->minimumBox, 1000);
    typeInto(panel->maximumBox, 3000);
    // The second row's check box turns its channel off.
    panel->channelList->item(1)->setCheckState(Qt::Unchecked);
    ASSERT_FALSE(panel->settings()[1].on);
    panel->channelList->setCurrentRow(0);
    for (const int column : {5, 20, 25, 45}) {
        const double t = std::clamp((column * 100 - 1000) / 2000.0, 0.0, 1.0);
        EXPECT_EQ(shownPixel(*window, column, 7), qRgb(int(std::lround(255 * t)), 0, 0)) << column;
    }

    // Dragging on the histogram moves the nearer line: here the maximum, to the right end.
    ChannelHistogram* histogram = panel->histogram;
    const int maxX = histogram->xOf(3000);
    QTest::mousePress(histogram, Qt::LeftButton, {}, QPoint(maxX, histogram->height() / 2));
    QTest::mouseMove(histogram, QPoint(histogram->width() - 1, histogram->height() / 2));
    QTest::mouseRelease(histogram, Qt::LeftButton, {}, QPoint(histogram->width() - 1, histogram->height() / 2));
    EXPECT_DOUBLE_EQ(panel->maximumBox->value(), histogram->axisHigh());
    EXPECT_DOUBLE_EQ(panel->settings()[0].minimum, 1000);

    // Auto gives the percentiles back.
    QTest::mouseClick(panel->autoButton, Qt::LeftButton);
    const auto* pyramid = dynamic_cast<const ChannelPyramid*>(state(window).canvasState().pyramid.get());
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(std::make_pair(panel->settings()[0].minimum, panel->settings()[0].maximum),
        auto_window(pyramid->sampleLevel(), 0, false));
    const ChannelSettings chosen = panel->settings();

    // Another image has its own settings; coming back brings these again.
    ASSERT_TRUE(openAndWait(*window, path("other.tif")));
    EXPECT_EQ(panel->channelList->count(), 1);
    ASSERT_TRUE(openAndWait(*window, path("two.tif")));
    EXPECT_EQ(panel->settings(), chosen);
    EXPECT_EQ(dynamic_cast<const ChannelPyramid*>(state(window).canvasState().pyramid.get())->settings(), chosen);

    // An ordinary image has no channels of its own to set.
    QImage rgb(8, 8, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(rgb.save(path("rgb.png")));
    ASSERT_TRUE(openAndWait(*window, path("rgb.png")));
    EXPECT_FALSE(panel->isEnabled());
}

TEST_F(ScientificImagesTest, TheStatusLineShowsTheSamplesUnderThePointerInTheirOwnUnits)
{
    writeWithVips(twoChannels(), path("two.tif"));
    cv::Mat floats(10, 10, CV_32FC1, cv::Scalar(-2.5f));
    writeWithVips(floats, path("floats.tif"));
    auto window = makeWindow();
    CanvasDriver driver(*canvasOf(window));
    ASSERT_TRUE(openAndWait(*window, path("two.tif")));
    driver.move(QPointF(12.5, 3.5));
    EXPECT_EQ(statusLineOf(window)->pixelPart(), QStringLiteral("(12, 3): 1200, 4800"));
    driver.move(QPointF(-3, 3));
    EXPECT_EQ(statusLineOf(window)->pixelPart(), QString());
    ASSERT_TRUE(openAndWait(*window, path("floats.tif")));
    driver.move(QPointF(1.2, 9.9));
    EXPECT_EQ(statusLineOf(window)->pixelPart(), QStringLiteral("(1, 9): -2.5"));
}

} // namespace
} // namespace markora::test
