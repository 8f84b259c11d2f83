// The view on the current image: zoom modes and steps, zoom at the pointer, refitting on
// resize, wheel scrolling, brightness/contrast, and the per-file memories of all three.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/image.h"
#include "core/image_pyramid.h"
#include "core/logger.h"
#include "widgets/brightness_contrast_dialog.h"
#include "widgets/canvas/canvas.h"
#include "widgets/zoom_widget.h"

#include <QAction>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace markora {

namespace {

/// The memories are keyed by the current file name; before any file is open that is the
/// null text, which no real file name equals.
QString memoryKey(const std::optional<QString>& filename)
{
    return filename.value_or(QString());
}

/// Truncates toward zero into the int range (the scroll bars clamp to their own range).
int truncatedToInt(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::min(std::max(value, lo), hi)));
}

} // namespace

void MainWindow::paintCanvas()
{
    // A preview has no decoded image yet, but is zoomed like one.
    if (!hasImage() && d->canvas->imageSize().isEmpty())
        return;
    d->canvas->setScale((1.0 / ORIGINAL_SIZE_PERCENT) * d->zoomWidget->value());
    d->canvas->adjustSize();
    d->canvas->update();
}

void MainWindow::setZoom(int value)
{
    actions.fitWidth->setChecked(false);
    actions.fitWindow->setChecked(false);
    d->zoomMode = MANUAL_ZOOM;
    d->zoomWidget->setValue(value);
    d->zoom_values[memoryKey(d->filename)] = {MANUAL_ZOOM, value};
}

void MainWindow::addZoom(double increment)
{
    const double zoom = d->zoomWidget->value() * increment;
    const double stepped = increment > 1 ? std::ceil(zoom) : std::floor(zoom);
    setZoom(truncatedToInt(stepped));
}

void MainWindow::zoomRequest(int delta, const QPoint& pos)
{
    const int canvas_width_old = d->canvas->width();
    addZoom(delta < 0 ? ZOOM_OUT_STEP : ZOOM_IN_STEP);
    const int canvas_width_new = d->canvas->width();

    // A canvas without width (never laid out) gives no ratio to keep the pointer's point by.
    if (canvas_width_new == canvas_width_old || canvas_width_old <= 0)
        return;
    const double canvas_scale_factor = static_cast<double>(canvas_width_new) / canvas_width_old;
    // std::nearbyint rounds halves to even in the default rounding mode.
    const int x_shift = static_cast<int>(std::nearbyint(pos.x() * canvas_scale_factor)) - pos.x();
    const int y_shift = static_cast<int>(std::nearbyint(pos.y() * canvas_scale_factor)) - pos.y();
    setScroll(Qt::Horizontal, d->scrollBars.at(Qt::Horizontal)->value() + x_shift);
    setScroll(Qt::Vertical, d->scrollBars.at(Qt::Vertical)->value() + y_shift);
}

void MainWindow::setFitWindow(bool value)
{
    if (value)
        actions.fitWidth->setChecked(false);
    d->zoomMode = value ? FIT_WINDOW : MANUAL_ZOOM;
    adjustScale();
}

void MainWindow::setFitWidth(bool value)
{
    if (value)
        actions.fitWindow->setChecked(false);
    d->zoomMode = value ? FIT_WIDTH : MANUAL_ZOOM;
    adjustScale();
}

void MainWindow::adjustScale(bool initial)
{
    // The fit computations need the canvas's image: nothing to fit before a load or after a reset.
    if (!d->canvas->hasImage() || d->canvas->imageSize().isEmpty())
        return;
    const int mode = initial ? FIT_WINDOW : d->zoomMode;
    double scale = 1.0;
    if (const auto scaler = d->scalers.find(mode); scaler != d->scalers.end() && scaler->second)
        scale = scaler->second();
    else if (mode == FIT_WINDOW)
        scale = scaleFitWindow();
    else if (mode == FIT_WIDTH)
        scale = scaleFitWidth();
    const int value = truncatedToInt(ORIGINAL_SIZE_PERCENT * scale);
    d->zoomWidget->setValue(value);
    d->zoom_values[memoryKey(d->filename)] = {d->zoomMode, value};
}

double MainWindow::scaleFitWindow()
{
    const double w1 = centralWidget()->width() - FIT_MARGIN;
    const double h1 = centralWidget()->height() - FIT_MARGIN;
    const double a1 = w1 / h1;
    const double w2 = d->canvas->imageSize().width();
    const double h2 = d->canvas->imageSize().height();
    if (w2 <= 0 || h2 <= 0)
        return 1.0;
    const double a2 = w2 / h2;
    return a2 >= a1 ? w1 / w2 : h1 / h2;
}

double MainWindow::scaleFitWidth()
{
    const double w = centralWidget()->width() - FIT_MARGIN;
    const double imageWidth = d->canvas->imageSize().width();
    if (imageWidth <= 0)
        return 1.0;
    return w / imageWidth;
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    if (hasImage() && d->zoomMode != MANUAL_ZOOM) {
        try {
            adjustScale();
        } catch (const std::exception& error) {
            LOG_ERROR(std::string("Refitting the zoom failed: ") + error.what());
        }
    }
    QMainWindow::resizeEvent(event);
}

void MainWindow::scrollRequest(int delta, int orientation)
{
    const auto bar_orientation = static_cast<Qt::Orientation>(orientation);
    const auto bar = d->scrollBars.find(bar_orientation);
    if (bar == d->scrollBars.end())
        return;
    const double units = -delta * SCROLL_STEPS_PER_WHEEL_UNIT;
    const double value = bar->second->value() + bar->second->singleStep() * units;
    setScroll(bar_orientation, value);
}

void MainWindow::setScroll(Qt::Orientation orientation, double value)
{
    d->scrollBars.at(orientation)->setValue(truncatedToInt(value));
    d->scroll_values[orientation][memoryKey(d->filename)] = value;
}

void MainWindow::enableKeepPrevScale(bool enabled)
{
    d->_config["keep_prev_scale"] = enabled;
    actions.keepPrevScale->setChecked(enabled);
}

void MainWindow::brightnessContrast(bool)
{
    if (!d->pyramid)
        return;
    // The dialog previews on the pyramid's smallest level; the canvas adjusts the tiles it shows.
    const QImage sample = d->pyramid->tile({d->pyramid->levelCount() - 1, 0, 0});
    BrightnessContrastDialog* shown = nullptr;
    BrightnessContrastDialog dialog(
        sample,
        [this, &shown](const QImage&) {
            if (shown)
                applyBrightnessContrast(shown->slider_brightness->value(), shown->slider_contrast->value());
        },
        this);
    shown = &dialog;
    const QString key = memoryKey(d->filename);
    if (const auto stored = d->brightnessContrast_values.find(key); stored != d->brightnessContrast_values.end()) {
        if (stored->second.first)
            dialog.slider_brightness->setValue(*stored->second.first);
        if (stored->second.second)
            dialog.slider_contrast->setValue(*stored->second.second);
    }
    dialog.exec();

    // The dialog has no cancelling: whatever was adjusted stays shown and is remembered.
    d->brightnessContrast_values[key] = {dialog.slider_brightness->value(), dialog.slider_contrast->value()};
}

void MainWindow::applyBrightnessContrast(int brightness, int contrast)
{
    if (!d->pyramid)
        return;
    if (brightness == BrightnessContrastDialog::SLIDER_NEUTRAL
        && contrast == BrightnessContrastDialog::SLIDER_NEUTRAL) {
        d->canvas->setImageFilter(nullptr);
        return;
    }
    // Contrast blends with the mean grey of the whole image, read from the smallest level.
    const int reference = BrightnessContrastDialog::contrastReference(
        d->pyramid->tile({d->pyramid->levelCount() - 1, 0, 0}), brightness);
    d->canvas->setImageFilter([brightness, contrast, reference](const QImage& tile) {
        return BrightnessContrastDialog::adjustedPart(tile, brightness, contrast, reference);
    });
}

} // namespace markora
