/*
 * Checks the brightness and contrast dialog both through its sliders and by calling its static
 * enhance directly. Moving a slider makes the dialog hand an adjusted image to a callback, which
 * the fixture appends to a list, so the list's size counts the callbacks and its last entry is the
 * current result. A slider value of 50 stands for factor 1.0, leaving the image unchanged.
 */
#include "widgets/brightness_contrast_dialog.h"

#include <QSlider>

#include <gtest/gtest.h>

#include <vector>

namespace markora {
namespace {

// Index i lands at column i % 4, row i / 4, so white, index 5, is at (1, 1).
QImage sample()
{
    QImage img(4, 2, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(10, 20, 30), qRgb(100, 120, 140), qRgb(200, 50, 0), qRgb(60, 60, 60), qRgb(0, 0, 0),
        qRgb(255, 255, 255), qRgb(40, 80, 160), qRgb(90, 90, 10)};
    for (int i = 0; i < 8; ++i)
        img.setPixel(i % 4, i / 4, colours[i]);
    return img;
}

class BrightnessContrastTest : public ::testing::Test
{
protected:
    BrightnessContrastDialog dialog {sample(), [this](const QImage& image) { received.push_back(image); }};
    std::vector<QImage> received;
};

TEST_F(BrightnessContrastTest, BuildingAndUnchangedValuesDoNotCallBack)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Brightness/Contrast"));
    EXPECT_TRUE(dialog.isModal());
    for (QSlider* slider : {dialog.slider_brightness, dialog.slider_contrast}) {
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 150);
        EXPECT_EQ(slider->value(), 50);
    }
    // QSlider emits valueChanged only on a real change, so setting 50 again must stay silent.
    dialog.slider_brightness->setValue(50);
    EXPECT_TRUE(received.empty());
}

TEST_F(BrightnessContrastTest, BrightnessScalesAndAdjustmentsNeverAccumulate)
{
    const QImage original = sample();
    // 75 / 50 gives factor 1.5: red 10 becomes 15, while 200 would reach 300 and is clamped to
    // 255.
    dialog.slider_brightness->setValue(75);
    ASSERT_EQ(received.size(), 1u);
    for (int i = 0; i < 8; ++i) {
        const QColor in = original.pixelColor(i % 4, i / 4);
        const QColor out = received[0].pixelColor(i % 4, i / 4);
        EXPECT_EQ(out.red(), std::min(255, qRound(in.red() * 1.5)));
        EXPECT_EQ(out.green(), std::min(255, qRound(in.green() * 1.5)));
        EXPECT_EQ(out.blue(), std::min(255, qRound(in.blue() * 1.5)));
    }
    // Clamped channels can't be recovered from the previous result, so getting the original back
    // proves each adjustment starts from the source image.
    dialog.slider_brightness->setValue(50);
    ASSERT_EQ(received.size(), 2u);
    // QImage equality also compares formats, hence the conversion.
    EXPECT_EQ(received[1].convertToFormat(QImage::Format_RGB32), original);
}

TEST_F(BrightnessContrastTest, ZeroFactorsGiveTheReference)
{
    // Contrast is raised first to show that zero brightness gives black regardless of it.
    dialog.slider_contrast->setValue(120);
    dialog.slider_brightness->setValue(0);
    ASSERT_EQ(received.size(), 2u);
    QImage black(4, 2, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(received.back().convertToFormat(QImage::Format_RGB32), black);

    // This step still carries contrast 120; only the image after contrast drops to 0 is examined.
    dialog.slider_brightness->setValue(50);
    dialog.slider_contrast->setValue(0);
    const QImage grey = received.back();
    const QRgb first = grey.pixel(0, 0);
    EXPECT_EQ(qRed(first), qGreen(first));
    EXPECT_EQ(qGreen(first), qBlue(first));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(grey.pixel(x, y), first);
    // The mean grey level of the sample, weighted 0.299/0.587/0.114.
    EXPECT_NEAR(qRed(first), 87, 1);
}

TEST(BrightnessContrastDialog, AlphaIsKeptAndGreyStaysGrey)
{
    QImage rgba(2, 1, QImage::Format_ARGB32);
    rgba.setPixel(0, 0, qRgba(100, 50, 20, 128));
    rgba.setPixel(1, 0, qRgba(10, 10, 10, 255));
    // Colour channels double, 100 to 200, but alpha stays 128.
    const QImage out = BrightnessContrastDialog::enhance(rgba, 2.0, 1.0);
    EXPECT_EQ(out.pixel(0, 0), qRgba(200, 100, 40, 128));
    EXPECT_EQ(out.pixel(1, 0), qRgba(20, 20, 20, 255));

    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixelColor(0, 0, QColor(40, 40, 40));
    grey.setPixelColor(1, 0, QColor(200, 200, 200));
    // Zero contrast collapses both pixels to their mean, (40 + 200) / 2 = 120.
    const QImage g = BrightnessContrastDialog::enhance(grey, 1.0, 0.0);
    EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(g.pixel(0, 0)), 120);
    EXPECT_EQ(qGray(g.pixel(1, 0)), 120);

    // A null image comes back null, whatever the factors.
    EXPECT_TRUE(BrightnessContrastDialog::enhance(QImage(), 1.5, 1.5).isNull());
}

} // namespace
} // namespace markora
