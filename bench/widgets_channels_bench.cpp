// Images of their own samples: a repaint of a 1600x1000 view after a change of one channel's
// window, on a 4-channel 16-bit image of 20000x20000 whose tiles are held in memory (as the
// disk pyramid's cache holds them), at the 95th percentile; and opening a 2048x2048x4 16-bit
// TIFF. Floors in the same run: the same lookup-table pass in a bare loop over the view's
// pixels; libvips decoding the TIFF to memory.
#include "core/channel_pyramid.h"
#include "core/image_loader.h"
#include "core/native_image.h"
#include "widgets/canvas/canvas.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

using namespace markora;

constexpr int VIEW_W = 1600;
constexpr int VIEW_H = 1000;
constexpr int SIDE = 20000;
constexpr int CHANNELS = 4;

/// A 20000x20000 image of four 16-bit channels whose tiles are made once and then served from
/// memory, as the disk pyramid's cache serves them.
class HeldTiles final : public ImagePyramid
{
public:
    HeldTiles()
        : ImagePyramid(QSize(SIDE, SIDE))
    {
    }
    QImage tile(const TileIndex& tile) const override
    {
        QImage black(tilePixels(tile).size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    cv::Mat nativeTile(const TileIndex& tile) const override { return nativeTileView(tile).clone(); }
    /// The held matrix itself, as the disk pyramid's cache hands it to readers.
    cv::Mat nativeTileView(const TileIndex& tile) const override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        cv::Mat& held = _tiles[tile.key()];
        if (held.empty()) {
            const QRect pixels = tilePixels(tile);
            held.create(pixels.height(), pixels.width(), CV_16UC(CHANNELS));
            cv::RNG(tile.key()).fill(held, cv::RNG::UNIFORM, 0, 4096);
        }
        return held;
    }
    int nativeType() const override { return CV_16UC(CHANNELS); }

private:
    mutable std::mutex _mutex;
    mutable QHash<quint64, cv::Mat> _tiles;
};

double percentile95(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[size_t(0.95 * double(values.size() - 1))];
}

/// A view of 100 % in the middle of the image, off the tile grid, after one channel's window
/// changed: the canvas composes the tiles in view again and paints them.
void BM_ChannelWindowRepaint(benchmark::State& state)
{
    const auto source = std::make_shared<const HeldTiles>();
    const auto first = std::make_shared<const ChannelPyramid>(std::shared_ptr<const ImagePyramid>(source));
    Canvas canvas;
    canvas.loadImage(first);
    canvas.setScale(1.0);
    canvas.resize(SIDE, SIDE);
    QImage target(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    const QRect view(8100, 8200, VIEW_W, VIEW_H);
    canvas.render(&target, QPoint(), QRegion(view)); // tiles made and held
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        ChannelSettings settings = first->settings();
        settings[step % CHANNELS].maximum = 2000 + 100 * (step % 7);
        settings[(step + 1) % CHANNELS].color = QColor::fromHsv((step * 37) % 360, 255, 255);
        ++step;
        const auto started = std::chrono::steady_clock::now();
        canvas.loadImage(first->withSettings(settings), false);
        canvas.render(&target, QPoint(), QRegion(view));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    state.counters["p95_ms"] = percentile95(times);
}
BENCHMARK(BM_ChannelWindowRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

/// Floor: one table per channel from sample to intensity and one from intensity to colour,
/// added up over the view's pixels in a plain loop, on one thread.
void BM_ChannelWindowFloorBareLookup(benchmark::State& state)
{
    cv::Mat view(VIEW_H, VIEW_W, CV_16UC(CHANNELS));
    cv::RNG(1).fill(view, cv::RNG::UNIFORM, 0, 4096);
    std::vector<quint32> out(size_t(VIEW_W) * VIEW_H);
    std::vector<std::vector<uchar>> intensity(CHANNELS, std::vector<uchar>(65536));
    std::vector<std::array<quint64, 256>> colour(CHANNELS);
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        for (int c = 0; c < CHANNELS; ++c) {
            const double maximum = 2000 + 100 * ((step + c) % 7);
            for (int v = 0; v < 65536; ++v)
                intensity[size_t(c)][size_t(v)] = uchar(std::min(255.0, v * 255.0 / maximum));
            for (int i = 0; i < 256; ++i)
                colour[size_t(c)][size_t(i)] = (quint64(i) << 32) | (quint64(i / 2) << 16) | quint64(i / 3);
        }
        ++step;
        for (int r = 0; r < VIEW_H; ++r) {
            const ushort* row = view.ptr<ushort>(r);
            quint32* target = out.data() + size_t(r) * VIEW_W;
            for (int x = 0; x < VIEW_W; ++x) {
                quint64 sum = 0;
                for (int c = 0; c < CHANNELS; ++c)
                    sum += colour[size_t(c)][intensity[size_t(c)][row[x * CHANNELS + c]]];
                target[x] = 0xff000000u | (std::min<quint32>(quint32(sum >> 32) & 0xffff, 255) << 16)
                    | (std::min<quint32>(quint32(sum >> 16) & 0xffff, 255) << 8)
                    | std::min<quint32>(quint32(sum) & 0xffff, 255);
            }
        }
        benchmark::DoNotOptimize(out.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    state.counters["p95_ms"] = percentile95(times);
}
BENCHMARK(BM_ChannelWindowFloorBareLookup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

/// The program's own pass over the same view: tables made for the new settings, then the
/// composite (in parallel over rows).
void BM_ChannelWindowComposeView(benchmark::State& state)
{
    cv::Mat view(VIEW_H, VIEW_W, CV_16UC(CHANNELS));
    cv::RNG(1).fill(view, cv::RNG::UNIFORM, 0, 4096);
    QImage target(VIEW_W, VIEW_H, QImage::Format_RGB32);
    ChannelSettings settings(CHANNELS);
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        for (int c = 0; c < CHANNELS; ++c) {
            settings[c].maximum = 2000 + 100 * ((step + c) % 7);
            settings[c].color = channel_colors()[c];
        }
        ++step;
        const auto started = std::chrono::steady_clock::now();
        ChannelComposer(CV_16U, settings).compose(view, false, target);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    state.counters["p95_ms"] = percentile95(times);
}
BENCHMARK(BM_ChannelWindowComposeView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

QString stackTiff()
{
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("markora-bench-XXXXXX")));
    const QString path = dir.filePath(QStringLiteral("four16.tif"));
    if (!QFile::exists(path)) {
        cv::Mat pixels(2048, 2048, CV_16UC(CHANNELS));
        cv::RNG(3).fill(pixels, cv::RNG::UNIFORM, 0, 4096);
        VIPS_INIT("markora-bench");
        VipsImage* image = vips_image_new_from_memory_copy(
            pixels.data, pixels.total() * pixels.elemSize(), 2048, 2048, CHANNELS, VIPS_FORMAT_USHORT);
        if (vips_tiffsave(image, QFile::encodeName(path).constData(), nullptr))
            qFatal("cannot write %s", vips_error_buffer());
        g_object_unref(image);
    }
    return path;
}

/// The samples decoded, as the dataset layer and Python read them.
void BM_Open2048x4x16TiffSamples(benchmark::State& state)
{
    const QString path = stackTiff();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_native_image(path).pixels.data);
}
BENCHMARK(BM_Open2048x4x16TiffSamples)->Unit(benchmark::kMillisecond);

/// The part of the open after the decode: the reduced levels and the settings read from them.
void BM_Open2048x4x16TiffPyramidAlone(benchmark::State& state)
{
    const auto samples = std::make_shared<const NativeImage>(decode_native_image(stackTiff()));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_shared<const ChannelPyramid>(samples).get());
}
BENCHMARK(BM_Open2048x4x16TiffPyramidAlone)->Unit(benchmark::kMillisecond);

/// What the window waits for: the samples, their pyramid and the composite shown.
void BM_Open2048x4x16TiffForTheWindow(benchmark::State& state)
{
    const QString path = stackTiff();
    ImageDecoder decoder;
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.load(path).pyramid.get());
}
BENCHMARK(BM_Open2048x4x16TiffForTheWindow)->Unit(benchmark::kMillisecond);

/// Floor: libvips alone decoding the same file to memory.
void BM_Open2048x4x16TiffFloorVips(benchmark::State& state)
{
    const QString path = stackTiff();
    for (auto _ : state) {
        VipsImage* image
            = vips_image_new_from_file(QFile::encodeName(path).constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        size_t size = 0;
        void* memory = vips_image_write_to_memory(image, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(image);
    }
}
BENCHMARK(BM_Open2048x4x16TiffFloorVips)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
