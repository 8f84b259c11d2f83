#include "core/channel_display.h"

#include "core/native_image.h"

#include <opencv2/core/hal/intrin.hpp>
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
        setting.minimum = low;
        setting.maximum = high;
    }
    if (!colour && depth != CV_8U) {
        // A pass over a megapixel per channel, on the way to the first view: the channels at once.
        ChannelSetting* each = settings.data();
        cv::parallel_for_(cv::Range(0, channels), [&](const cv::Range& range) {
            for (int c = range.start; c < range.end; ++c)
                std::tie(each[c].minimum, each[c].maximum) = auto_window(sample, c, unsigned32);
        });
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

/// Up to this many channels on, a sample's colour is one look-up in a table of every sample
/// value (the colour of its intensity, in the lanes above): one load and one addition per sample.
constexpr int BY_VALUE_CHANNELS = 8;
/// The alpha lane of a sum: saturated to 255, the pixel comes out opaque.
constexpr quint64 OPAQUE = quint64(255) << 48;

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

bool indexedDepth(int depth)
{
    return depth == CV_8U || depth == CV_8S || depth == CV_16U || depth == CV_16S;
}

/// One channel ready to compose: its intensity per sample value (or per step of its window),
/// its colour per intensity, and for samples of up to 16 bits its colour per sample value.
struct ChannelTables
{
    int channel = 0;
    int depth = CV_8U;
    ChannelSetting setting; ///< what the tables were made for
    std::vector<uchar> intensities;
    ColourTable colours;
    std::vector<quint64> byValue; ///< colours[intensities[v]] for samples of up to 16 bits
    int offset = 0; ///< added to a signed sample to index the tables
    double minimum = 0; ///< for scaled samples
    double stepScale = 0; ///< steps per unit of the sample

    bool sameWindow(const ChannelSetting& other, int otherDepth) const
    {
        return depth == otherDepth && setting.minimum == other.minimum && setting.maximum == other.maximum
            && setting.gamma == other.gamma;
    }
};

void fillIntensities(ChannelTables& tables)
{
    const ChannelSetting& setting = tables.setting;
    const double width = setting.maximum - setting.minimum;
    const auto windowed = [&](double value) {
        if (!(width > 0))
            return value >= setting.maximum ? 1.0 : 0.0;
        return (value - setting.minimum) / width;
    };
    const double gamma = setting.gamma > 0 ? setting.gamma : 1.0;
    int first = 0;
    int count = SCALED_STEPS;
    switch (tables.depth) {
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
    if (indexedDepth(tables.depth)) {
        tables.offset = -first;
        for (int i = 0; i < count; ++i)
            tables.intensities[size_t(i)] = intensity(windowed(double(first + i)), gamma);
    } else {
        tables.minimum = setting.minimum;
        tables.stepScale = width > 0 ? (SCALED_STEPS - 1) / width : 0;
        for (int i = 0; i < count; ++i)
            tables.intensities[size_t(i)] = intensity(double(i) / (SCALED_STEPS - 1), gamma);
    }
}

/// The tables of one channel; those of `previous` (the same channel under earlier settings)
/// are taken over where they still hold.
std::shared_ptr<const ChannelTables> tablesFor(
    int channel, const ChannelSetting& setting, int depth, const std::shared_ptr<const ChannelTables>& previous)
{
    if (previous && previous->channel == channel && previous->depth == depth && previous->setting == setting)
        return previous;
    auto tables = std::make_shared<ChannelTables>();
    tables->channel = channel;
    tables->depth = depth;
    tables->setting = setting;
    if (previous && previous->channel == channel && previous->sameWindow(setting, depth)) {
        tables->intensities = previous->intensities;
        tables->offset = previous->offset;
        tables->minimum = previous->minimum;
        tables->stepScale = previous->stepScale;
    } else {
        fillIntensities(*tables);
    }
    tables->colours = colourTable(setting.color);
    if (indexedDepth(depth)) {
        tables->byValue.resize(tables->intensities.size());
        for (size_t v = 0; v < tables->byValue.size(); ++v)
            tables->byValue[v] = tables->colours[tables->intensities[v]];
    }
    return tables;
}

/// The rows of the target image, found once before the rows are shared out.
struct TargetRows
{
    uchar* bits;
    qsizetype stride;
    quint32* row(int r) const { return reinterpret_cast<quint32*>(bits + stride * r); }
};

inline quint32 saturated(quint64 sum)
{
    const quint32 r = std::min<quint32>(quint32(sum >> 32) & 0xffff, 255);
    const quint32 g = std::min<quint32>(quint32(sum >> 16) & 0xffff, 255);
    const quint32 b = std::min<quint32>(quint32(sum) & 0xffff, 255);
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

/// The look-ups of up to BY_VALUE_CHANNELS channels that are on: their tables, indexed by the
/// sample itself, and where each lies in a pixel.
struct ByValueChannels
{
    std::array<const quint64*, BY_VALUE_CHANNELS> colours {};
    std::array<int, BY_VALUE_CHANNELS> offsets {};
};

/// `N` channels (0: `count` of them), one look-up and one addition per sample. `Dense`: they are
/// every channel of the pixel in order, so their offsets are constants of the loop. Four sums at
/// a time are clipped at 255 lane by lane and narrowed to bytes in two vector instructions; the
/// lanes are blue, green, red and alpha, as RGB32 lies in memory.
template <typename T, int N, bool Dense>
void composeByValueRows(
    const cv::Mat& pixels, const ByValueChannels& channels, int count, const TargetRows& target, const cv::Range& rows)
{
    const int n = N > 0 ? N : count;
    const int step = Dense ? n : pixels.channels();
    const std::array<const quint64*, BY_VALUE_CHANNELS> colours = channels.colours;
    const std::array<int, BY_VALUE_CHANNELS> offsets = channels.offsets;
    const auto sumAt = [&](const T* sample) {
        quint64 sum = OPAQUE;
        for (int k = 0; k < n; ++k)
            sum += colours[size_t(k)][int(sample[Dense ? k : offsets[size_t(k)]])];
        return sum;
    };
    const int columns = pixels.cols;
    for (int r = rows.start; r < rows.end; ++r) {
        const T* sample = pixels.ptr<T>(r);
        quint32* out = target.row(r);
        int c = 0;
#if CV_SIMD128
        for (; c + 4 <= columns; c += 4, sample += 4 * step) {
            const quint64 first = sumAt(sample);
            const quint64 second = sumAt(sample + step);
            const quint64 third = sumAt(sample + 2 * step);
            const quint64 fourth = sumAt(sample + 3 * step);
            const cv::v_int16x8 low = cv::v_reinterpret_as_s16(cv::v_uint64x2(first, second));
            const cv::v_int16x8 high = cv::v_reinterpret_as_s16(cv::v_uint64x2(third, fourth));
            cv::v_store(reinterpret_cast<uchar*>(out + c), cv::v_pack_u(low, high));
        }
#endif
        for (; c < columns; ++c, sample += step)
            out[c] = saturated(sumAt(sample));
    }
}

template <typename T, int N>
void composeByValueOf(
    const cv::Mat& pixels, const ByValueChannels& channels, const TargetRows& target, const cv::Range& rows)
{
    bool dense = pixels.channels() == N;
    for (int k = 0; k < N; ++k)
        dense = dense && channels.offsets[size_t(k)] == k;
    if (dense)
        composeByValueRows<T, N, true>(pixels, channels, N, target, rows);
    else
        composeByValueRows<T, N, false>(pixels, channels, N, target, rows);
}

template <typename T>
void composeByValue(
    const cv::Mat& pixels, const ByValueChannels& channels, int count, const TargetRows& target, const cv::Range& rows)
{
    switch (count) {
    case 1:
        composeByValueOf<T, 1>(pixels, channels, target, rows);
        break;
    case 2:
        composeByValueOf<T, 2>(pixels, channels, target, rows);
        break;
    case 3:
        composeByValueOf<T, 3>(pixels, channels, target, rows);
        break;
    case 4:
        composeByValueOf<T, 4>(pixels, channels, target, rows);
        break;
    default:
        composeByValueRows<T, 0, false>(pixels, channels, count, target, rows);
        break;
    }
}

/// Samples of more channels than get tables of every value: looked up in a table of every value,
/// then in the colour table, pixel by pixel, the sum kept in a register.
template <typename T>
void composeIndexed(const cv::Mat& pixels, const std::vector<std::shared_ptr<const ChannelTables>>& channels,
    const TargetRows& target, const cv::Range& rows)
{
    const int step = pixels.channels();
    const size_t count = channels.size();
    std::vector<const uchar*> intensities(count);
    std::vector<const quint64*> colours(count);
    std::vector<int> offsets(count);
    for (size_t k = 0; k < count; ++k) {
        intensities[k] = channels[k]->intensities.data() + channels[k]->offset;
        colours[k] = channels[k]->colours.data();
        offsets[k] = channels[k]->channel;
    }
    for (int r = rows.start; r < rows.end; ++r) {
        const T* sample = pixels.ptr<T>(r);
        quint32* out = target.row(r);
        for (int c = 0; c < pixels.cols; ++c, sample += step) {
            quint64 sum = 0;
            for (size_t k = 0; k < count; ++k)
                sum += colours[k][intensities[k][int(sample[offsets[k]])]];
            out[c] = saturated(sum);
        }
    }
}

/// Samples scaled to the steps of their window first (32-bit integers, floats).
template <typename T>
void composeScaled(const cv::Mat& pixels, bool unsigned32,
    const std::vector<std::shared_ptr<const ChannelTables>>& channels, const TargetRows& target, const cv::Range& rows)
{
    const int step = pixels.channels();
    std::vector<quint64> sums(size_t(pixels.cols));
    for (int r = rows.start; r < rows.end; ++r) {
        const T* row = pixels.ptr<T>(r);
        std::fill(sums.begin(), sums.end(), 0);
        for (const auto& channel : channels) {
            const ChannelTables& tables = *channel;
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
        quint32* out = target.row(r);
        for (int c = 0; c < pixels.cols; ++c)
            out[c] = saturated(sums[size_t(c)]);
    }
}

} // namespace

struct ChannelComposer::Tables
{
    int depth = CV_8U;
    /// The tables of every channel, null for those that are off.
    std::vector<std::shared_ptr<const ChannelTables>> all;
    /// The channels that are on, for samples of `depth`.
    std::vector<std::shared_ptr<const ChannelTables>> on;
    ByValueChannels byValue; ///< the same, when there are at most BY_VALUE_CHANNELS
};

ChannelComposer::ChannelComposer(int depth, const ChannelSettings& settings)
    : ChannelComposer(depth, settings, ChannelComposer())
{
}

ChannelComposer::ChannelComposer(int depth, const ChannelSettings& settings, const ChannelComposer& previous)
    : _settings(settings)
{
    auto tables = std::make_shared<Tables>();
    // A pixel type names its depth too (CV_16UC4 is 16-bit): tables of another depth would be
    // made again for every call.
    depth = CV_MAT_DEPTH(depth);
    tables->depth = indexedDepth(depth) ? depth : CV_32F;
    const Tables* before = previous._tables.get();
    tables->all.resize(size_t(settings.size()));
    for (int c = 0; c < settings.size(); ++c) {
        if (!settings[c].on)
            continue;
        const bool known = before && size_t(c) < before->all.size();
        tables->all[size_t(c)] = tablesFor(c, settings[c], tables->depth, known ? before->all[size_t(c)] : nullptr);
        tables->on.push_back(tables->all[size_t(c)]);
    }
    if (indexedDepth(tables->depth) && tables->on.size() <= size_t(BY_VALUE_CHANNELS))
        for (size_t k = 0; k < tables->on.size(); ++k) {
            tables->byValue.colours[k] = tables->on[k]->byValue.data() + tables->on[k]->offset;
            tables->byValue.offsets[k] = tables->on[k]->channel;
        }
    _tables = std::move(tables);
}

ChannelComposer::ChannelComposer()
    : _tables(std::make_shared<Tables>())
{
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
    if (_tables->on.empty()) {
        target.fill(Qt::black);
        return;
    }
    const TargetRows rows {target.bits(), target.bytesPerLine()};
    const auto& channels = _tables->on;
    const bool byValue = indexedDepth(depth) && channels.size() <= size_t(BY_VALUE_CHANNELS);
    const int count = int(channels.size());
    const ByValueChannels& lookups = _tables->byValue;
    // About 64 rows per stripe: enough work per task, enough tasks for every core.
    const double stripes = std::max(1.0, pixels.rows / 64.0);
    cv::parallel_for_(
        cv::Range(0, pixels.rows),
        [&](const cv::Range& part) {
            switch (depth) {
            case CV_8U:
                byValue ? composeByValue<uchar>(pixels, lookups, count, rows, part)
                        : composeIndexed<uchar>(pixels, channels, rows, part);
                break;
            case CV_8S:
                byValue ? composeByValue<schar>(pixels, lookups, count, rows, part)
                        : composeIndexed<schar>(pixels, channels, rows, part);
                break;
            case CV_16U:
                byValue ? composeByValue<ushort>(pixels, lookups, count, rows, part)
                        : composeIndexed<ushort>(pixels, channels, rows, part);
                break;
            case CV_16S:
                byValue ? composeByValue<short>(pixels, lookups, count, rows, part)
                        : composeIndexed<short>(pixels, channels, rows, part);
                break;
            case CV_32S:
                composeScaled<qint32>(pixels, unsigned32, channels, rows, part);
                break;
            case CV_32F:
                composeScaled<float>(pixels, unsigned32, channels, rows, part);
                break;
            default:
                composeScaled<double>(pixels, unsigned32, channels, rows, part);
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
