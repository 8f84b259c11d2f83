#pragma once
// How an image of many channels, or of more than 8 bits, is shown: each channel windowed
// (its minimum shown black, its maximum full), bent by a gamma, tinted in a colour, and the
// channels added up. The composition runs through lookup tables and in parallel over rows, so
// changing a window repaints a full view at once.
#include <QColor>
#include <QImage>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>
#include <utility>

namespace markora {

/// The display of one channel.
struct ChannelSetting
{
    bool on = true;
    QColor color = Qt::white;
    double minimum = 0; ///< in the image's own units, shown black
    double maximum = 255; ///< shown at full colour
    double gamma = 1; ///< the windowed value t in [0, 1] is shown as t^gamma

    bool operator==(const ChannelSetting& other) const;
    bool operator!=(const ChannelSetting& other) const { return !(*this == other); }
};

using ChannelSettings = QVector<ChannelSetting>;

/// The colours offered by name, in the order the channels of a new image take them.
QVector<QColor> channel_colors();

/// The full range of a sample type: [0, 255] for 8 bits, [0, 65535] for 16…; for floats [0, 1].
std::pair<double, double> type_range(int depth, bool unsigned32);

/// The 0.1 and 99.9 percentiles of one channel (an ordinary window when all values are
/// equal, max = min + 1); NaN and infinities are skipped.
std::pair<double, double> auto_window(const cv::Mat& pixels, int channel, bool unsigned32);

/// How an image is shown on opening, from `sample` (a reduced copy of its pixels, of its own
/// type): a colour image (3 channels, or 4 with `alpha`, of 8 or 16 bits) as it is, over its
/// type's range, alpha off; grey and many-channel images in the offered colours in order (one
/// channel grey); 8-bit samples over their range, others windowed by auto_window.
ChannelSettings default_settings(const cv::Mat& sample, bool unsigned32, bool alpha);

/// The tables of one set of settings for samples of one type, made once and used for every
/// tile composed under them (a table of 65536 values per channel costs about as much as
/// composing a tile).
class ChannelComposer
{
public:
    /// `depth` is the samples' depth, or their whole OpenCV type.
    ChannelComposer(int depth, const ChannelSettings& settings);
    /// The tables of `settings`, taking over from `previous` those of every channel whose setting
    /// is the same (and, for a channel whose colour alone changed, its window's table): a change
    /// of one channel makes one channel's table.
    ChannelComposer(int depth, const ChannelSettings& settings, const ChannelComposer& previous);
    /// Tables of no channel, for an image of none.
    ChannelComposer();
    /// As compose_channels; samples of another type get tables of their own for the call.
    void compose(const cv::Mat& pixels, bool unsigned32, QImage& target) const;
    QImage composed(const cv::Mat& pixels, bool unsigned32) const;

private:
    struct Tables;
    ChannelSettings _settings;
    std::shared_ptr<const Tables> _tables;
};

/// The composite of `pixels` (H x W x C, any depth; unsigned32 as in NativeImage) under one
/// setting per channel, written into `target` (RGB32 of the same size). A channel's colour
/// times its windowed value are added up over the channels that are on, clipped at white.
/// Integer samples of up to 16 bits go through a table of every value, others through a
/// table of 4096 steps over the window.
void compose_channels(const cv::Mat& pixels, bool unsigned32, const ChannelSettings& settings, QImage& target);
/// The same into a new image.
QImage composed_channels(const cv::Mat& pixels, bool unsigned32, const ChannelSettings& settings);

} // namespace markora
