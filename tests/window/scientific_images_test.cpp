// Images of more than 8 bits in the window: shown windowed to their samples, embedded as a
// 16-bit PNG bit for bit, never reduced, and left out of the label file when a PNG cannot hold
// them.
#include "core/image.h"
#include "core/json.h"
#include "core/native_image.h"

#include "support/native_fixtures.h"
#include "window/document_helpers.h"
#include "window/window_fixture.h"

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

TEST_F(ScientificImagesTest, SixteenBitImageIsEmbeddedBitForBitAndReopensWithItsSamples)
{
    const cv::Mat ramp = twelveBitRamp(90, 70);
    writeWithVips(ramp, path("ramp.png"));
    auto window = windowStoringData();
    ASSERT_EQ(window->loadFile(path("ramp.png")), std::optional<bool>(true));
    // Shown windowed to the 12 bits it uses: the brightest value is white, not a sixteenth grey.
    EXPECT_EQ(qGray(state(window).image.pixel(4095 % 90, 4095 / 90)), 255);

    ASSERT_TRUE(window->saveLabels(path("ramp.json")));
    const Json saved = savedJson(path("ramp.json"));
    EXPECT_EQ(saved["imageHeight"], 70);
    EXPECT_EQ(saved["imageWidth"], 90);
    ASSERT_TRUE(saved["imageData"].is_string());
    EXPECT_TRUE(sameSamples(vipsSamplesOf(saved["imageData"].get<std::string>()), ramp));

    // The label file alone brings the 16-bit samples back.
    QFile::remove(path("ramp.png"));
    window->resetState();
    ASSERT_EQ(window->loadFile(path("ramp.json")), std::optional<bool>(true));
    EXPECT_EQ(qGray(state(window).image.pixel(4095 % 90, 4095 / 90)), 255);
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
        ASSERT_EQ(window->loadFile(image), std::optional<bool>(true));
        ASSERT_TRUE(window->saveLabels(labels));
        const Json saved = savedJson(labels);
        EXPECT_TRUE(saved["imageData"].is_null());
        EXPECT_EQ(saved["imageWidth"], name == std::string("floats") ? 30 : 16);
        EXPECT_TRUE(window->statusBar()->currentMessage().contains("a PNG cannot hold"))
            << window->statusBar()->currentMessage().toStdString();
        window->resetState();
    }
}

} // namespace
} // namespace markora::test
