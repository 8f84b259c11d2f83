/*
 * Lets the user edit the display settings of an image's channels, one channel at a time. _settings
 * holds the truth and the controls only mirror it: showImage replaces it, and showChannel fills
 * the controls from it. Edits of colour, window and gamma go through change, which stores them,
 * refills the controls and emits the whole set; the check boxes store and emit on their own. While
 * _updating is set, signals caused by filling the controls are ignored. Counting the histogram is
 * put off until the panel is visible.
 */
#include "widgets/channels_panel.h"

#include "core/native_image.h"
#include "widgets/channel_histogram.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace markora {

namespace {

QIcon swatch(const QColor& colour)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(colour);
    QPainter p(&pixmap);
    p.setPen(Qt::darkGray);
    // A one-pixel pen draws a 13 by 13 rectangle over pixels 0 to 13, which is the whole border of
    // the pixmap.
    p.drawRect(0, 0, 13, 13);
    return QIcon(pixmap);
}

/// The smallest and largest finite sample of one channel, for the histogram's axis.
std::pair<double, double> sampleRange(const cv::Mat& pixels, int channel, bool unsigned32)
{
    NativeImage view;
    view.pixels = pixels;
    view.unsigned32 = unsigned32;
    // Starting inverted, the first finite sample replaces both ends.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int r = 0; r < pixels.rows; ++r)
        for (int c = 0; c < pixels.cols; ++c)
            if (const double v = view.sample(r, c, channel); std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    // Still inverted means that no sample was finite, or that there were none at all.
    if (!(low <= high))
        return {0, 1};
    // A constant channel of 7 gives 7 to 8, so the axis has a width.
    return {low, high > low ? high : low + 1};
}

bool integerSamples(int depth)
{
    return depth != CV_32F && depth != CV_64F;
}

} // namespace

ChannelsPanel::ChannelsPanel(QWidget* parent)
    : QWidget(parent)
{
    // Must come first, since clearImage already uses the list.
    buildControls();
    clearImage();
}

void ChannelsPanel::buildControls()
{
    channelList = new QListWidget(this);
    channelList->setObjectName(QStringLiteral("channelList"));
    // Room for four channels before the list scrolls.
    channelList->setMinimumHeight(4 * channelList->fontMetrics().height() + 16);
    channelList->setMaximumHeight(160);
    colourBox = new QComboBox(this);
    const QStringList names = {tr("Red"), tr("Green"), tr("Blue"), tr("Cyan"), tr("Magenta"), tr("Yellow"), tr("Grey")};
    const QVector<QColor> colours = channel_colors();
    // Names and colours are paired by position, so names must follow the order of channel_colors()
    // and be at least as many. The colour is kept as item data, where showColour and chooseColour
    // look it up.
    for (int i = 0; i < colours.size(); ++i)
        colourBox->addItem(swatch(colours[i]), names[i], colours[i]);
    // Has to stay the last entry and without data: showColour finds it by its position,
    // chooseColour by its missing colour.
    colourBox->addItem(tr("Other…"));
    histogram = new ChannelHistogram(this);
    const auto spinBox = [this](double low, double high) {
        auto* box = new QDoubleSpinBox(this);
        box->setRange(low, high);
        // A typed value counts when it is finished (Enter or leaving the box), not per key.
        box->setKeyboardTracking(false);
        return box;
    };
    minimumBox = spinBox(-1e30, 1e30);
    maximumBox = spinBox(-1e30, 1e30);
    gammaBox = spinBox(0.05, 20);
    gammaBox->setDecimals(2);
    gammaBox->setSingleStep(0.1);
    autoButton = new QPushButton(tr("Auto"), this);
    autoButton->setToolTip(tr("Window from the 0.1 and 99.9 percentiles of the channel"));

    auto* form = new QFormLayout();
    form->addRow(tr("Colour"), colourBox);
    form->addRow(tr("Minimum"), minimumBox);
    form->addRow(tr("Maximum"), maximumBox);
    form->addRow(tr("Gamma"), gammaBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(channelList);
    layout->addWidget(histogram, 1);
    layout->addLayout(form);
    layout->addWidget(autoButton);

    connect(channelList, &QListWidget::currentRowChanged, this, [this](int row) { showChannel(row); });
    connect(channelList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const bool on = item->checkState() == Qt::Checked;
        const int row = channelList->row(item);
        // itemChanged also fires for a new icon, which change sets, so only a check state that
        // differs from the stored one counts as an edit.
        if (_updating || row < 0 || row >= _settings.size() || _settings[row].on == on)
            return;
        _settings[row].on = on;
        emit settingsChanged(_settings);
    });
    // activated comes only from the user, not from setCurrentIndex in showColour, and it comes
    // even when the same entry is picked again, so "Other…" can reopen the dialog.
    connect(colourBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { chooseColour(index); });
    connect(minimumBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { change([value](ChannelSetting& s) { s.minimum = value; }); });
    connect(maximumBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { change([value](ChannelSetting& s) { s.maximum = value; }); });
    connect(gammaBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { change([value](ChannelSetting& s) { s.gamma = value; }); });
    connect(histogram, &ChannelHistogram::windowDragged, this, [this](double minimum, double maximum) {
        // Both ends are set in one edit, so a drag step emits settingsChanged at most once.
        change([minimum, maximum](ChannelSetting& s) {
            s.minimum = minimum;
            s.maximum = maximum;
        });
    });
    connect(autoButton, &QPushButton::clicked, this, [this] { autoWindow(); });
}

void ChannelsPanel::showImage(const cv::Mat& sample, bool unsigned32, const ChannelSettings& settings)
{
    // Read before _settings is replaced, because currentChannel depends on it. The chosen row
    // survives a change of image where it can: row 2 becomes row 1 when the new image has two
    // channels.
    const int keep = std::max(0, currentChannel());
    _sample = sample;
    _unsigned32 = unsigned32;
    _settings = settings;
    _ranges.assign(size_t(settings.size()), std::nullopt);
    // Creating and checking the items and changing the decimals can all emit change signals, which
    // must not be taken for edits.
    _updating = true;
    channelList->clear();
    for (int c = 0; c < settings.size(); ++c) {
        auto* item = new QListWidgetItem(swatch(settings[c].color), tr("Channel %1").arg(c + 1), channelList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(settings[c].on ? Qt::Checked : Qt::Unchecked);
    }
    // Set before showChannel fills the boxes, since setValue rounds to the decimals: with 0
    // decimals a minimum of 0.25 would show as 0.
    const int decimals = integerSamples(sample.depth()) ? 0 : 4;
    minimumBox->setDecimals(decimals);
    maximumBox->setDecimals(decimals);
    _updating = false;
    setEnabled(!settings.isEmpty());
    // The list has no current row after clear, so this fires currentRowChanged, and showChannel
    // fills the controls. Without channels the row is -1, which showChannel ignores.
    channelList->setCurrentRow(std::min(keep, int(settings.size()) - 1));
}

void ChannelsPanel::clearImage()
{
    _sample = cv::Mat();
    // With no settings currentChannel returns -1, so edits find no channel to change.
    _settings.clear();
    _ranges.clear();
    _histogramStale = false;
    _updating = true;
    channelList->clear();
    _updating = false;
    setEnabled(false);
}

int ChannelsPanel::currentChannel() const
{
    return _settings.isEmpty() ? -1 : channelList->currentRow();
}

// Clears _updating at its end, so it must not be called from within a section that still relies on
// the flag.
void ChannelsPanel::showChannel(int channel)
{
    if (channel < 0 || channel >= _settings.size())
        return;
    const ChannelSetting& s = _settings[channel];
    // The boxes may round what they are given, 0.123456 becoming 0.1235; the flag keeps the
    // rounded value from being written back to _settings.
    _updating = true;
    showColour(s.color);
    minimumBox->setValue(s.minimum);
    maximumBox->setValue(s.maximum);
    gammaBox->setValue(s.gamma);
    histogram->setWindow(s.minimum, s.maximum);
    // Stays set while the panel is hidden, and showEvent then does the counting.
    _histogramStale = true;
    if (isVisible())
        showHistogram(channel);
    _updating = false;
}

void ChannelsPanel::showHistogram(int channel)
{
    if (channel < 0 || channel >= _settings.size())
        return;
    // Scanned once per channel and kept until showImage or clearImage resets the ranges.
    std::optional<std::pair<double, double>>& range = _ranges.at(size_t(channel));
    if (!range)
        range = sampleRange(_sample, channel, _unsigned32);
    const ChannelSetting& s = _settings[channel];
    // The axis covers samples and window together: samples from 0 to 200 with a window from 50 to
    // 255 give 0 to 255, so both lines are in view.
    histogram->setSamples(
        _sample, channel, _unsigned32, std::min(range->first, s.minimum), std::max(range->second, s.maximum));
    histogram->setWindow(s.minimum, s.maximum);
    _histogramStale = false;
}

void ChannelsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_histogramStale)
        showHistogram(currentChannel());
}

void ChannelsPanel::showColour(const QColor& colour)
{
    // A colour outside the named ones gives -1 and is shown as "Other…" with its own swatch; a
    // named colour clears that swatch again.
    const int named = colourBox->findData(colour);
    const int other = colourBox->count() - 1;
    colourBox->setItemIcon(other, named >= 0 ? QIcon() : swatch(colour));
    colourBox->setCurrentIndex(named >= 0 ? named : other);
}

// Edits a copy of the current channel's setting and stops if nothing differs, so no signal goes
// out for a repeated value. The new setting is stored before showChannel runs, since that reads
// _settings: a typed minimum thus moves the histogram's line, and a dragged line updates the box.
// The signal comes last, when settings and controls agree.
void ChannelsPanel::change(const std::function<void(ChannelSetting&)>& edit)
{
    const int channel = currentChannel();
    if (_updating || channel < 0)
        return;
    ChannelSetting changed = _settings[channel];
    edit(changed);
    if (changed == _settings[channel])
        return;
    _settings[channel] = changed;
    showChannel(channel);
    if (QListWidgetItem* item = channelList->item(channel))
        item->setIcon(swatch(changed.color));
    emit settingsChanged(_settings);
}

void ChannelsPanel::chooseColour(int index)
{
    QColor colour = colourBox->itemData(index).value<QColor>();
    // Only "Other…" carries no colour, so it opens the dialog, starting from the channel's present
    // colour.
    if (!colour.isValid()) {
        const int channel = currentChannel();
        colour = QColorDialog::getColor(
            channel >= 0 ? _settings[channel].color : QColor(Qt::white), this, tr("Channel colour"));
        if (!colour.isValid()) {
            // Cancelled: the box still stands on "Other…", so it is set back to the channel's
            // colour.
            showChannel(channel);
            return;
        }
    }
    change([colour](ChannelSetting& s) { s.color = colour; });
}

void ChannelsPanel::autoWindow()
{
    const int channel = currentChannel();
    if (channel < 0)
        return;
    const auto [minimum, maximum] = auto_window(_sample, channel, _unsigned32);
    // The init captures copy the values under their own names, because C++17 lambdas can't capture
    // structured bindings directly.
    change([minimum = minimum, maximum = maximum](ChannelSetting& s) {
        s.minimum = minimum;
        s.maximum = maximum;
    });
}

} // namespace markora
