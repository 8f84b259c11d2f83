#include "core/channel_display.h"

#include "core/native_image.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace markora {

bool ChannelSetting::operator==(const ChannelSetting& other) const
{
    return on == other.on && color == other.color && minimum == other.minimum && maximum == other.maximum
        && gamma == other.gamma;
}

QVector<QColor> channel_colors()
{
    return {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::white};
}

std::pair<double, double> type_range(int depth, bool unsigned32)
{
    switch (depth) {
    case CV_8U:
        return {0, 255};
    case CV_8S:
        return {-128, 127};
    case CV_16U:
        return {0, 65535};
    case CV_16S:
        return {-32768, 32767};
    case CV_32S:
        return unsigned32 ? std::pair<double, double> {0, 4294967295.0}
                          : std::pair<double, double> {-2147483648.0, 2147483647.0};
    default:
        return {0, 1};
    }
}

namespace {

/// Every finite value of one channel, as doubles.
std::vector<double> channelValues(const cv::Mat& pixels, int channel, bool unsigned32)
{
    NativeImage view;
    view.pixels = pixels;
    view.unsigned32 = unsigned32;
    std::vector<double> values;
    values.reserve(pixels.total());
    for (int r = 0; r < pixels.rows; ++r)
        for (int c = 0; c < pixels.cols; ++c)
            if (const double v = view.sample(r, c, channel); std::isfinite(v))
                values.push_back(v);
    return values;
}

constexpr double LOW_PERCENTILE = 0.001;
constexpr double HIGH_PERCENTILE = 0.999;

/// The values at the two percentile ranks, by a histogram for samples of at most 16 bits.
template <typename T> std::pair<double, double> histogramWindow(const cv::Mat& pixels, int channel)
{
    const int offset = std::is_signed<T>::value ? -int(std::numeric_limits<T>::min()) : 0;
    std::vector<size_t> counts(size_t(std::numeric_limits<T>::max()) + offset + 1, 0);
    const int step = pixels.channels();
    for (int r = 0; r < pixels.rows; ++r) {
        const T* row = pixels.ptr<T>(r);
        for (int c = 0; c < pixels.cols; ++c)
            ++counts[size_t(int(row[size_t(c) * step + channel]) + offset)];
    }
    const size_t n = pixels.total();
    const auto valueAtRank = [&](size_t rank) {
        size_t seen = 0;
        for (size_t v = 0; v < counts.size(); ++v) {
            seen += counts[v];
            if (seen > rank)
                return double(int(v) - offset);
        }
        return double(int(counts.size()) - 1 - offset);
    };
    return {valueAtRank(size_t(std::llround(LOW_PERCENTILE * double(n - 1)))),
        valueAtRank(size_t(std::llround(HIGH_PERCENTILE * double(n - 1))))};
}

std::pair<double, double> sortedWindow(std::vector<double> values)
{
    if (values.empty())
        return {0, 1};
    const size_t n = values.size();
    const auto low = values.begin() + std::llround(LOW_PERCENTILE * double(n - 1));
    const auto high = values.begin() + std::llround(HIGH_PERCENTILE * double(n - 1));
    std::nth_element(values.begin(), low, values.end());
    const double lowValue = *low;
    std::nth_element(values.begin(), high, values.end());
    return {lowValue, *high};
}

} // namespace

std::pair<double, double> auto_window(const cv::Mat& pixels, int channel, bool unsigned32)
{
    if (pixels.empty() || channel < 0 || channel >= pixels.channels())
        return {0, 1};
    std::pair<double, double> window;
    switch (pixels.depth()) {
    case CV_8U:
        window = histogramWindow<uchar>(pixels, channel);
        break;
    case CV_8S:
        window = histogramWindow<schar>(pixels, channel);
        break;
    case CV_16U:
        window = histogramWindow<ushort>(pixels, channel);
        break;
    case CV_16S:
        window = histogramWindow<short>(pixels, channel);
        break;
    default:
        window = sortedWindow(channelValues(pixels, channel, unsigned32));
        break;
    }
    if (!(window.second > window.first))
        window.second = window.first + 1;
    return window;
}

ChannelSettings default_settings(const cv::Mat& sample, bool unsigned32, bool alpha)
{
    const int channels = sample.channels();
    const int depth = sample.depth();
    const bool colour = (channels == 3 || (channels == 4 && alpha)) && (depth == CV_8U || depth == CV_16U);
    const QVector<QColor> colours = channel_colors();
    const auto [low, high] = type_range(depth, unsigned32);
    ChannelSettings settings(channels);
    for (int c = 0; c < channels; ++c) {
        ChannelSetting& setting = settings[c];
        setting.color = channels == 1 ? QColor(Qt::white) : colours[std::min(c, colours.size() - 1)];
        if (colour || depth == CV_8U) {
            setting.minimum = low;
            setting.maximum = high;
        } else {
            std::tie(setting.minimum, setting.maximum) = auto_window(sample, c, unsigned32);
        }
    }
    if (alpha && channels >= 2)
        settings.back().on = false;
    return settings;
}

// ---- Composition ----

namespace {

/// A channel's colour times each intensity 0-255, its red, green and blue in 16-bit lanes of one
/// word, so that a pixel's channels add up in one addition each (8 x 255 stays far below 2^16).
using ColourTable = std::array<quint64, 256>;

ColourTable colourTable(const QColor& colour)
{
    ColourTable table;
    for (int i = 0; i < 256; ++i) {
        const quint64 r = (quint64(colour.red()) * i + 127) / 255;
        const quint64 g = (quint64(colour.green()) * i + 127) / 255;
        const quint64 b = (quint64(colour.blue()) * i + 127) / 255;
        table[i] = (r << 32) | (g << 16) | b;
    }
    return table;
}

uchar intensity(double t, double gamma)
{
    if (!(t > 0))
        return 0;
    if (t >= 1)
        return 255;
    return uchar(std::lround(255.0 * (gamma == 1.0 ? t : std::pow(t, gamma))));
}

/// Steps of the table for samples that have no table of every value.
constexpr int SCALED_STEPS = 4096;

/// One channel ready to compose: its intensity per sample value (or per step of its window)
/// and its colour per intensity.
struct ChannelTables
{
    int channel = 0;
    std::vector<uchar> intensities;
    ColourTable colours;
    int offset = 0; ///< added to a signed sample to index the table
    double minimum = 0; ///< for scaled samples
    double stepScale = 0; ///< steps per unit of the sample
};

ChannelTables tablesFor(int channel, const ChannelSetting& setting, int depth)
{
    ChannelTables tables;
    tables.channel = channel;
    tables.colours = colourTable(setting.color);
    const double width = setting.maximum - setting.minimum;
    const auto windowed = [&](double value) {
        if (!(width > 0))
            return value >= setting.maximum ? 1.0 : 0.0;
        return (value - setting.minimum) / width;
    };
    const double gamma = setting.gamma > 0 ? setting.gamma : 1.0;
    int first = 0;
    int count = SCALED_STEPS;
    switch (depth) {
    case CV_8U:
        count = 256;
        break;
    case CV_8S:
        first = -128;
        count = 256;
        break;
    case CV_16U:
        count = 65536;
        break;
    case CV_16S:
        first = -32768;
        count = 65536;
        break;
    default:
        break;
    }
    tables.intensities.resize(size_t(count));
    if (depth == CV_8U || depth == CV_8S || depth == CV_16U || depth == CV_16S) {
        tables.offset = -first;
        for (int i = 0; i < count; ++i)
            tables.intensities[size_t(i)] = intensity(windowed(double(first + i)), gamma);
    } else {
        tables.minimum = setting.minimum;
        tables.stepScale = width > 0 ? (SCALED_STEPS - 1) / width : 0;
        for (int i = 0; i < count; ++i)
            tables.intensities[size_t(i)] = intensity(double(i) / (SCALED_STEPS - 1), gamma);
    }
    return tables;
}

inline quint32 packed(quint64 sum)
{
    const quint32 r = std::min<quint32>(quint32(sum >> 32) & 0xffff, 255);
    const quint32 g = std::min<quint32>(quint32(sum >> 16) & 0xffff, 255);
    const quint32 b = std::min<quint32>(quint32(sum) & 0xffff, 255);
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

/// Samples looked up in a table of every value, pixel by pixel: the channels of a pixel lie
/// side by side, so each sample is read once and the sum stays in a register.
template <typename T>
void composeIndexed(
    const cv::Mat& pixels, const std::vector<ChannelTables>& channels, QImage& target, const cv::Range& rows)
{
    const int step = pixels.channels();
    const size_t count = channels.size();
    std::vector<const uchar*> intensities(count);
    std::vector<const quint64*> colours(count);
    std::vector<int> offsets(count);
    for (size_t k = 0; k < count; ++k) {
        intensities[k] = channels[k].intensities.data() + channels[k].offset;
        colours[k] = channels[k].colours.data();
        offsets[k] = channels[k].channel;
    }
    for (int r = rows.start; r < rows.end; ++r) {
        const T* sample = pixels.ptr<T>(r);
        quint32* out = reinterpret_cast<quint32*>(target.scanLine(r));
        for (int c = 0; c < pixels.cols; ++c, sample += step) {
            quint64 sum = 0;
            for (size_t k = 0; k < count; ++k)
                sum += colours[k][intensities[k][int(sample[offsets[k]])]];
            out[c] = packed(sum);
        }
    }
}

/// Samples scaled to the steps of their window first (32-bit integers, floats).
template <typename T>
void composeScaled(const cv::Mat& pixels, bool unsigned32, const std::vector<ChannelTables>& channels, QImage& target,
    const cv::Range& rows)
{
    const int step = pixels.channels();
    std::vector<quint64> sums(size_t(pixels.cols));
    for (int r = rows.start; r < rows.end; ++r) {
        const T* row = pixels.ptr<T>(r);
        std::fill(sums.begin(), sums.end(), 0);
        for (const ChannelTables& tables : channels) {
            const T* sample = row + tables.channel;
            for (int c = 0; c < pixels.cols; ++c, sample += step) {
                double value = double(*sample);
                if constexpr (std::is_same<T, qint32>::value)
                    if (unsigned32)
                        value = double(quint32(*sample));
                const double s = (value - tables.minimum) * tables.stepScale + 0.5;
                // NaN fails both tests and shows black.
                const int index = s >= SCALED_STEPS - 1 ? SCALED_STEPS - 1 : s > 0 ? int(s) : 0;
                sums[size_t(c)] += tables.colours[tables.intensities[size_t(index)]];
            }
        }
        quint32* out = reinterpret_cast<quint32*>(target.scanLine(r));
        for (int c = 0; c < pixels.cols; ++c)
            out[c] = packed(sums[size_t(c)]);
    }
}

bool indexedDepth(int depth)
{
    return depth == CV_8U || depth == CV_8S || depth == CV_16U || depth == CV_16S;
}

} // namespace

struct ChannelComposer::Tables
{
    int depth = CV_8U;
    std::vector<ChannelTables> channels; ///< the channels that are on, for samples of `depth`
};

ChannelComposer::ChannelComposer(int depth, const ChannelSettings& settings)
    : _settings(settings)
{
    auto tables = std::make_shared<Tables>();
    tables->depth = indexedDepth(depth) ? depth : CV_32F;
    for (int c = 0; c < settings.size(); ++c)
        if (settings[c].on)
            tables->channels.push_back(tablesFor(c, settings[c], tables->depth));
    _tables = std::move(tables);
}

void ChannelComposer::compose(const cv::Mat& pixels, bool unsigned32, QImage& target) const
{
    if (target.size() != QSize(pixels.cols, pixels.rows) || target.format() != QImage::Format_RGB32)
        throw std::invalid_argument("the composite needs an RGB32 image of the pixels' size");
    if (_settings.size() != pixels.channels())
        throw std::invalid_argument("one display setting per channel is needed");
    const int depth = pixels.depth();
    if (indexedDepth(depth) != indexedDepth(_tables->depth) || (indexedDepth(depth) && depth != _tables->depth)) {
        // Samples of another type than the tables were made for (a reduced level): tables of theirs.
        ChannelComposer(depth, _settings).compose(pixels, unsigned32, target);
        return;
    }
    const std::vector<ChannelTables>& channels = _tables->channels;
    // About 64 rows per stripe: enough work per task, enough tasks for every core.
    const double stripes = std::max(1.0, pixels.rows / 64.0);
    cv::parallel_for_(
        cv::Range(0, pixels.rows),
        [&](const cv::Range& rows) {
            switch (depth) {
            case CV_8U:
                composeIndexed<uchar>(pixels, channels, target, rows);
                break;
            case CV_8S:
                composeIndexed<schar>(pixels, channels, target, rows);
                break;
            case CV_16U:
                composeIndexed<ushort>(pixels, channels, target, rows);
                break;
            case CV_16S:
                composeIndexed<short>(pixels, channels, target, rows);
                break;
            case CV_32S:
                composeScaled<qint32>(pixels, unsigned32, channels, target, rows);
                break;
            case CV_32F:
                composeScaled<float>(pixels, unsigned32, channels, target, rows);
                break;
            default:
                composeScaled<double>(pixels, unsigned32, channels, target, rows);
                break;
            }
        },
        stripes);
}

QImage ChannelComposer::composed(const cv::Mat& pixels, bool unsigned32) const
{
    QImage target(pixels.cols, pixels.rows, QImage::Format_RGB32);
    if (target.isNull())
        throw std::runtime_error("not enough memory for the composite");
    compose(pixels, unsigned32, target);
    return target;
}

void compose_channels(const cv::Mat& pixels, bool unsigned32, const ChannelSettings& settings, QImage& target)
{
    ChannelComposer(pixels.depth(), settings).compose(pixels, unsigned32, target);
}

QImage composed_channels(const cv::Mat& pixels, bool unsigned32, const ChannelSettings& settings)
{
    return ChannelComposer(pixels.depth(), settings).composed(pixels, unsigned32);
}

} // namespace markora
