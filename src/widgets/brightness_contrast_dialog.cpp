/*
 * Scales the brightness and contrast of a picture, either live from two sliders or directly for
 * given values. Each slider change recomputes the result from the stored picture and hands it to
 * the callback. The pixels are copied into an 8-bit layout, viewed as a cv::Mat and blended in
 * place, brightness before contrast. For a picture processed in parts, contrastReference supplies
 * one pivot that adjustedPart then applies to each part.
 */
#include "widgets/brightness_contrast_dialog.h"

#include <QFormLayout>
#include <QSlider>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <optional>
#include <vector>

namespace markora {

namespace {

/// The picture as a cv::Mat view: grey stays grey, anything with alpha becomes RGBA, the rest RGB.
QImage normalised(const QImage& img)
{
    if (img.format() == QImage::Format_Grayscale8)
        return img;
    return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

// The Mat borrows the pixels of `img`, so `img` must outlive it. The stride is passed because
// QImage pads its rows: three RGB888 pixels take 9 bytes in a 12-byte row.
cv::Mat matView(QImage& img)
{
    const int type = img.format() == QImage::Format_Grayscale8 ? CV_8UC1
        : img.format() == QImage::Format_RGBA8888              ? CV_8UC4
                                                               : CV_8UC3;
    return cv::Mat(img.height(), img.width(), type, img.bits(), size_t(img.bytesPerLine()));
}

/// result = reference + factor * (picture - reference) on the colour channels, alpha kept.
void blendColour(cv::Mat& mat, double factor, double reference)
{
    // Factor 1.5 around 100 gives offset -50, so 120 becomes 130, while 20 would become -20 and
    // saturates to 0.
    const double offset = (1.0 - factor) * reference;
    if (mat.channels() != 4) {
        mat.convertTo(mat, -1, factor, offset);
        return;
    }
    std::vector<cv::Mat> channels;
    cv::split(mat, channels);
    for (int c = 0; c < 3; ++c)
        channels[size_t(c)].convertTo(channels[size_t(c)], -1, factor, offset);
    cv::merge(channels, mat);
}

// The mean rounded to the nearest whole grey: 99.6 gives 100.
int meanGrey(const cv::Mat& mat)
{
    cv::Mat grey;
    if (mat.channels() == 1)
        grey = mat;
    else
        cv::cvtColor(mat, grey, mat.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    return int(cv::mean(grey)[0] + 0.5);
}

} // namespace

BrightnessContrastDialog::BrightnessContrastDialog(const QImage& img, Callback callback, QWidget* parent)
    : QDialog(parent)
    , img(img)
    , callback(std::move(callback))
{
    setModal(true);
    setWindowTitle(tr("Brightness/Contrast"));

    slider_brightness = _create_slider();
    slider_contrast = _create_slider();

    auto* formLayout = new QFormLayout(this);
    formLayout->addRow(tr("Brightness"), slider_brightness);
    formLayout->addRow(tr("Contrast"), slider_contrast);
}

QSlider* BrightnessContrastDialog::_create_slider()
{
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, SLIDER_MAX);
    // Set before the signal is connected, so building the dialog does not run onNewValue while the
    // second slider is still missing.
    slider->setValue(SLIDER_NEUTRAL);
    connect(slider, &QSlider::valueChanged, this, &BrightnessContrastDialog::onNewValue);
    return slider;
}

namespace {

/// Brightness, then contrast around `reference` (none: the mean grey of the brightened picture).
QImage enhanced(const QImage& img, double brightness, double contrast, std::optional<int> reference)
{
    if (img.isNull())
        return QImage();
    QImage out = normalised(img);
    // The normalised picture may still share its pixels with the caller's, and the blends below
    // write in place.
    out.detach();
    cv::Mat mat = matView(out);
    blendColour(mat, brightness, 0.0);
    // The mean is taken after the brightness step, so the two blends cannot be swapped.
    blendColour(mat, contrast, reference ? *reference : meanGrey(mat));
    // The same pixel format a PNG of this picture decodes to.
    if (out.format() == QImage::Format_Grayscale8)
        return out;
    return out.convertToFormat(out.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace

QImage BrightnessContrastDialog::enhance(const QImage& img, double brightness, double contrast)
{
    return enhanced(img, brightness, contrast, std::nullopt);
}

int BrightnessContrastDialog::contrastReference(const QImage& sample, int brightness)
{
    if (sample.isNull())
        return 0;
    QImage out = normalised(sample);
    out.detach();
    cv::Mat mat = matView(out);
    // The same brightness step as in `enhanced`, so the pivot equals the one a whole-picture run
    // over `sample` would find.
    blendColour(mat, double(brightness) / SLIDER_NEUTRAL, 0.0);
    return meanGrey(mat);
}

QImage BrightnessContrastDialog::adjustedPart(const QImage& part, int brightness, int contrast, int reference)
{
    return enhanced(part, double(brightness) / SLIDER_NEUTRAL, double(contrast) / SLIDER_NEUTRAL, reference);
}

QImage BrightnessContrastDialog::adjusted(const QImage& img, int brightness, int contrast)
{
    return enhance(img, double(brightness) / SLIDER_NEUTRAL, double(contrast) / SLIDER_NEUTRAL);
}

void BrightnessContrastDialog::onNewValue(int)
{
    // Starting from the unmodified `img` keeps successive slider moves from accumulating.
    const QImage picture = adjusted(img, slider_brightness->value(), slider_contrast->value());
    if (callback)
        callback(picture);
}

} // namespace markora
