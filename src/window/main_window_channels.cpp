// The channels of images with samples of their own (16 bits, floats, many channels): the dock
// of display controls, the settings remembered per file, the samples under the pointer.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/channel_pyramid.h"
#include "core/image_pyramid.h"
#include "widgets/brightness_contrast_dialog.h"
#include "widgets/canvas/canvas.h"
#include "widgets/channels_panel.h"
#include "window/slot_guard.h"
#include "window/status_line.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>

#include <cmath>

namespace markora {

// Links the channels dock, the image pyramid and the status line. Whether d->pyramid is a
// ChannelPyramid decides the path: if so, the panel shows its settings and the pointer reads its
// own samples; if not, the panel is cleared and pixels come from d->image. A change in the panel
// goes through applyChannelSettings, which swaps the pyramid, remembers the settings under the
// file name and reloads the canvas; restoreChannels later looks them up by name. The panel is
// created here, so this must run before the other methods.
void MainWindow::buildChannelControls()
{
    d->channelsPanel = new ChannelsPanel();
    d->channelsDock = new QDockWidget(tr("Channels"), this);
    // QMainWindow finds a dock by its object name when it saves and restores a layout, so renaming
    // it would lose its place in saved layouts.
    d->channelsDock->setObjectName(QStringLiteral("Channels"));
    d->channelsDock->setWidget(d->channelsPanel);
    addDockWidget(Qt::RightDockWidgetArea, d->channelsDock);
    d->channelsDock->hide();
    connect(d->channelsPanel, &ChannelsPanel::settingsChanged, this,
        guarded([this](const ChannelSettings& settings) { applyChannelSettings(settings); }));

    actions.channels = new QAction(tr("Channels…"), this);
    actions.channels->setObjectName(QStringLiteral("channels"));
    actions.channels->setToolTip(tr("Show each channel in a colour, with its window and gamma"));
    connect(actions.channels, &QAction::triggered, this, guarded([this] { showChannels(); }));
    menus.image = new QMenu(tr("&Image"), this);
    menus.image->setObjectName(QStringLiteral("imageMenu"));
    // A null action makes insertMenu append, so the menu stands before Help or, without a Help
    // menu, last.
    menuBar()->insertMenu(menus.help ? menus.help->menuAction() : nullptr, menus.image);
    menus.image->addAction(actions.channels);
    // Only placed here, so this action must have been created earlier.
    menus.image->addAction(actions.brightnessContrast);

    connect(d->canvas, &Canvas::pointerMoved, this, guarded([this](const QPointF& pos) { showPixelValue(pos); }));
    connect(d->canvas, &Canvas::pointerLeft, this, guarded([this] { d->statusLine->showPixel(0, 0, {}, true); }));
}

void MainWindow::showChannels()
{
    d->channelsDock->show();
    d->channelsDock->raise();
}

void MainWindow::restoreChannels(const QString& name)
{
    const auto* channels = dynamic_cast<const ChannelPyramid*>(d->pyramid.get());
    if (!channels) {
        d->channelsPanel->clearImage();
        return;
    }
    const auto stored = d->channelSettings_values.find(name);
    // The file may hold another number of channels than when its settings were stored: three
    // stored settings are not applied to an image of four channels.
    if (stored != d->channelSettings_values.end() && stored->second.size() == channels->channels()) {
        d->pyramid = channels->withSettings(stored->second);
        // The old pointer led into the pyramid just replaced, which may be gone, so it is fetched
        // again before the panel reads from it.
        channels = static_cast<const ChannelPyramid*>(d->pyramid.get());
        d->canvas->loadImage(d->pyramid, false);
    }
    d->channelsPanel->showImage(channels->sampleLevel(), channels->sampleUnsigned32(), channels->settings());
}

void MainWindow::applyChannelSettings(const ChannelSettings& settings)
{
    const auto* channels = dynamic_cast<const ChannelPyramid*>(d->pyramid.get());
    // Settings that do not match the channels of the current image are dropped before anything is
    // changed or remembered.
    if (!channels || settings.size() != channels->channels())
        return;
    // `channels` must not be used below this line, as the assignment may free the pyramid it
    // points into.
    d->pyramid = channels->withSettings(settings);
    d->channelSettings_values[d->filename.value_or(QString())] = settings;
    // The same image under other settings: shapes, tools and view stay; the brightness and
    // contrast in force apply to the new composite.
    d->canvas->loadImage(d->pyramid, false);
    const auto adjusted = d->brightnessContrast_values.find(d->filename.value_or(QString()));
    // Either half of the stored pair may be unset and then counts as the neutral slider position.
    if (adjusted != d->brightnessContrast_values.end())
        applyBrightnessContrast(adjusted->second.first.value_or(BrightnessContrastDialog::SLIDER_NEUTRAL),
            adjusted->second.second.value_or(BrightnessContrastDialog::SLIDER_NEUTRAL));
}

void MainWindow::showPixelValue(const QPointF& pos)
{
    // Floor, not a plain cast: -0.5 becomes -1 and is outside, where a cast would give 0 and show
    // the first pixel.
    const int x = int(std::floor(pos.x()));
    const int y = int(std::floor(pos.y()));
    // Without a pyramid the size is QSize(), -1 by -1, so the range check below turns every
    // position away.
    const QSize size = d->pyramid ? d->pyramid->size() : QSize();
    if (x < 0 || y < 0 || x >= size.width() || y >= size.height()) {
        d->statusLine->showPixel(x, y, {}, true);
        return;
    }
    if (const auto* channels = dynamic_cast<const ChannelPyramid*>(d->pyramid.get())) {
        const int depth = CV_MAT_DEPTH(channels->nativeType());
        // The flag tells whole numbers from floats: CV_16U samples pass true, CV_32F samples
        // false.
        d->statusLine->showPixel(x, y, channels->samplesAt(x, y), depth != CV_32F && depth != CV_64F);
        return;
    }
    if (d->image.isNull() || !d->image.valid(x, y)) {
        d->statusLine->showPixel(x, y, {}, true);
        return;
    }
    // QImage::pixel gives 8 bits per component whatever the format, so these values lie between 0
    // and 255.
    const QRgb pixel = d->image.pixel(x, y);
    std::vector<double> values;
    if (imageIsGrey())
        values = {double(qGray(pixel))};
    else
        values = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
    // Alpha comes last, making two values for a grey image and four for a coloured one.
    if (d->image.hasAlphaChannel())
        values.push_back(qAlpha(pixel));
    d->statusLine->showPixel(x, y, values, true);
}

// isGrayscale may have to look at every pixel, too slow for each pointer move, so the answer is
// kept until the cache key shows another or altered image.
bool MainWindow::imageIsGrey()
{
    if (d->greyImageKey != d->image.cacheKey()) {
        d->greyImageKey = d->image.cacheKey();
        d->greyImage = d->image.isGrayscale();
    }
    return d->greyImage;
}

} // namespace markora
