#pragma once
// Two sliders that adjust the brightness and contrast of the picture on the canvas. Works on
// a decoded copy of the loaded image and hands every adjusted version to a callback.
#include <QDialog>
#include <QImage>

#include <functional>

class QSlider;

namespace markora {

class BrightnessContrastDialog : public QDialog
{
    Q_OBJECT

public:
    using Callback = std::function<void(const QImage&)>;

    /// Slider range and the neutral value, which stands for the factor 1.
    static constexpr int SLIDER_MAX = 150;
    static constexpr int SLIDER_NEUTRAL = 50;

    /// Building the dialog never calls the callback.
    BrightnessContrastDialog(const QImage& img, Callback callback, QWidget* parent = nullptr);

    /// Adjusts the unadjusted image by both sliders and hands the result to the callback;
    /// `value` is not used (the sliders pass their new value).
    void onNewValue(int value = 0);

    /// A horizontal slider, 0 to SLIDER_MAX at SLIDER_NEUTRAL, connected to onNewValue after its value is set.
    QSlider* _create_slider();

    /// The picture the dialog shows for these slider values (the neutral value when none).
    static QImage adjusted(const QImage& img, int brightness, int contrast);

    /// Brightness factor b, then contrast factor c (slider value / 50), applied to `img`:
    /// blend with black by b, then with the mean grey level by c. Exposed for tests and benches.
    static QImage enhance(const QImage& img, double brightness, double contrast);

    /// The grey level contrast blends with when the image `sample` stands for is brightened by
    /// the slider value `brightness`: a reduced copy of a large image gives its mean cheaply.
    static int contrastReference(const QImage& sample, int brightness);
    /// adjusted() for a part of an image (a tile), contrast blending with `reference` from
    /// contrastReference, so that every part of the image gets the same adjustment.
    static QImage adjustedPart(const QImage& part, int brightness, int contrast, int reference);

    QSlider* slider_brightness = nullptr;
    QSlider* slider_contrast = nullptr;
    QImage img; ///< the unadjusted picture; every adjustment starts from it
    Callback callback;
};

} // namespace markora
