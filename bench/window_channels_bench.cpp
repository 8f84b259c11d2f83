// Opening a 2048x2048 TIFF of four 16-bit channels in the window, from the request to the
// first view painted (the samples decoded, their pyramid, the channels dock filled, the tiles
// in view composed), beside libvips decoding the same file to memory in the same run.
#include "widgets/canvas/canvas.h"
#include "window/main_window.h"
#include "window/main_window_p.h"
#include "window_bench_main.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>
// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <opencv2/core.hpp>

#include <chrono>
#include <memory>

using markora::MainWindow;

namespace markora::test {
struct WindowAccess
{
    static Canvas* canvas(MainWindow& w) { return w.d->canvas; }
};
} // namespace markora::test

namespace {

constexpr int SIDE = 2048;
constexpr int CHANNELS = 4;

MainWindow* g_window = nullptr;
/// Two files of the same kind, opened in turn: each open reads a file afresh.
QString g_tiffs[2];

void writeTiff(const QString& path, int seed)
{
    cv::Mat pixels(SIDE, SIDE, CV_16UC(CHANNELS));
    cv::RNG(uint64(seed)).fill(pixels, cv::RNG::UNIFORM, 0, 4096);
    VipsImage* image = vips_image_new_from_memory_copy(
        pixels.data, pixels.total() * pixels.elemSize(), SIDE, SIDE, CHANNELS, VIPS_FORMAT_USHORT);
    if (vips_tiffsave(image, QFile::encodeName(path).constData(), nullptr))
        qFatal("cannot write %s", vips_error_buffer());
    g_object_unref(image);
}

/// Milliseconds of the last open spent painting the first view.
double g_paintMs = 0;

void open(const QString& path)
{
    // Waited for in an event loop that sleeps, so that the GUI thread takes no core from the load.
    QEventLoop loop;
    QObject::connect(g_window, &MainWindow::loadFinished, &loop, &QEventLoop::quit);
    g_window->loadFile(path);
    if (g_window->loading())
        loop.exec();
    // The first view, painted now rather than when the event loop gets to it.
    const auto painting = std::chrono::steady_clock::now();
    markora::test::WindowAccess::canvas(*g_window)->repaint();
    g_paintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - painting).count();
}

/// What the user waits for: from the request to the first view on the screen.
void BM_Open2048x4x16TiffInTheWindow(benchmark::State& state)
{
    int turn = 0;
    double painted = 0;
    for (auto _ : state) {
        open(g_tiffs[turn++ % 2]);
        painted += g_paintMs;
    }
    state.counters["paint_ms"] = painted / double(state.iterations());
}
BENCHMARK(BM_Open2048x4x16TiffInTheWindow)->Unit(benchmark::kMillisecond)->MinTime(2);

/// Floor: libvips alone decoding the same files to memory.
void BM_Open2048x4x16TiffFloorVips(benchmark::State& state)
{
    int turn = 0;
    for (auto _ : state) {
        VipsImage* image = vips_image_new_from_file(
            QFile::encodeName(g_tiffs[turn++ % 2]).constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        size_t size = 0;
        void* memory = vips_image_write_to_memory(image, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(image);
    }
}
BENCHMARK(BM_Open2048x4x16TiffFloorVips)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    VIPS_INIT(argv[0]);
    const auto writeTiffs = [](const QString& folder) {
        for (int i = 0; i < 2; ++i) {
            g_tiffs[i] = QDir(folder).filePath(QStringLiteral("four16-%1.tif").arg(i));
            writeTiff(g_tiffs[i], 3 + i);
        }
    };
    return markora::bench::runWindowBenchmarks(argc, argv, writeTiffs, g_window);
}
