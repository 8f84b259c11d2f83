#pragma once
// The display controls of an image's channels: each channel on or off in the list; for the
// chosen one its colour, its window (typed, or dragged on its histogram), its gamma and Auto.
// Every change is reported as the whole set of settings.
#include "core/channel_display.h"

#include <QWidget>

#include <opencv2/core.hpp>

#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QPushButton;

namespace markora {

class ChannelHistogram;

class ChannelsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ChannelsPanel(QWidget* parent = nullptr);

    /// Shows the channels of an image: `sample` (a reduced copy of its pixels, for the
    /// histograms and Auto) and the settings in force. Emits nothing.
    void showImage(const cv::Mat& sample, bool unsigned32, const ChannelSettings& settings);
    /// No image with channels of its own: the controls are disabled.
    void clearImage();
    const ChannelSettings& settings() const { return _settings; }
    /// The channel whose controls are shown (from 0); -1 without image.
    int currentChannel() const;

    // The controls, for the window's tests and the user's keys.
    QListWidget* channelList = nullptr;
    QComboBox* colourBox = nullptr;
    QDoubleSpinBox* minimumBox = nullptr;
    QDoubleSpinBox* maximumBox = nullptr;
    QDoubleSpinBox* gammaBox = nullptr;
    QPushButton* autoButton = nullptr;
    ChannelHistogram* histogram = nullptr;

signals:
    void settingsChanged(const markora::ChannelSettings& settings);

private:
    void showEvent(QShowEvent* event) override;
    void buildControls();
    void showChannel(int channel);
    /// Counts the channel's samples into the histogram: only while the panel shows, since a
    /// hidden panel would make every image open wait for it.
    void showHistogram(int channel);
    void showColour(const QColor& colour);
    void change(const std::function<void(ChannelSetting&)>& edit);
    void chooseColour(int index);
    void autoWindow();

    cv::Mat _sample;
    bool _unsigned32 = false;
    ChannelSettings _settings;
    bool _updating = false; ///< set while the controls are filled from the settings
    bool _histogramStale = false; ///< the histogram waits for the panel to show
    /// Each channel's smallest and largest sample, found when first needed.
    std::vector<std::optional<std::pair<double, double>>> _ranges;
};

} // namespace markora
