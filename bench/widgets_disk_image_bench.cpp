// Images beyond the pixel limit, shown from a pyramid on disk: time to the
// first view (open, then a fit-to-window repaint of the canvas; for the
// pyramidal TIFF also settled, every tile of the view read) of a 30000x30000
// tiled TIFF with and without its own reduced levels and of a 20000x20000 and
// a 50000x50000 PNG, the build of a 20000x20000 4-channel 16-bit TIFF in
// strips, how soon the big PNG shows its first rows while it is read, the
// preview shown while a plain tiled TIFF's pyramid is built, and a pan repaint
// at 100 %. Floors in the same run: libvips alone writing the same pyramid
// (its Deep Zoom tile writer with the same tiles, and its pyramidal TIFF
// writer), or reading the same smallest level; QPainter alone drawing a view's
// worth of pixels. Peak memory is the process's: run one benchmark at a time
// (--benchmark_filter) to read it per case. BM_BuildGivenImage builds the file
// named by MARKORA_BENCH_BUILD_IMAGE (made by another process, so that its
// making is not in the peak), e.g. to bound the memory of the widest images.
#include "core/disk_pyramid.h"
#include "widgets/canvas/canvas.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <atomic>
#include <functional>
#include <memory>

namespace {

using namespace markora;

constexpr int VIEW_W = 1600;
constexpr int VIEW_H = 1000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("markora-bench-XXXXXX")));
    return dir;
}

/// A smooth pattern of `side` squared pixels, computed as it is written.
VipsImage* pattern(int side)
{
    VipsImage* sines = nullptr;
    VipsImage* scaled = nullptr;
    VipsImage* grey = nullptr;
    VipsImage* rgb = nullptr;
    vips_sines(&sines, side, side, "hfreq", 7.0, "vfreq", 5.0, nullptr);
    vips_linear1(sines, &scaled, 100.0, 128.0, "uchar", TRUE, nullptr);
    vips_copy(scaled, &grey, "interpretation", VIPS_INTERPRETATION_B_W, nullptr);
    vips_colourspace(grey, &rgb, VIPS_INTERPRETATION_sRGB, nullptr);
    g_object_unref(sines);
    g_object_unref(scaled);
    g_object_unref(grey);
    return rgb;
}

QString made(const QString& name, int side, const std::function<int(VipsImage*, const char*)>& save)
{
    const QString path = folder().filePath(name);
    if (!QFile::exists(path)) {
        VipsImage* image = pattern(side);
        if (save(image, QFile::encodeName(path).constData()))
            qFatal("cannot write %s: %s", qPrintable(path), vips_error_buffer());
        g_object_unref(image);
    }
    return path;
}

QString pyramidalTiff()
{
    return made("pyramidal.tif", 30000, [](VipsImage* image, const char* path) {
        return vips_tiffsave(image, path, "tile", TRUE, "tile_width", 512, "tile_height", 512, "pyramid", TRUE,
            "compression", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, "bigtiff", TRUE, nullptr);
    });
}

QString plainTiff()
{
    return made("plain.tif", 30000, [](VipsImage* image, const char* path) {
        return vips_tiffsave(image, path, "tile", TRUE, "tile_width", 512, "tile_height", 512, "compression",
            VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, "bigtiff", TRUE, nullptr);
    });
}

QString png()
{
    return made("big.png", 20000,
        [](VipsImage* image, const char* path) { return vips_pngsave(image, path, "compression", 1, nullptr); });
}

/// 2.5 gigapixels: a PNG that takes many seconds to read once.
QString png50k()
{
    return made("huge.png", 50000,
        [](VipsImage* image, const char* path) { return vips_pngsave(image, path, "compression", 1, nullptr); });
}

/// Four channels of 16 bits, as fluorescence microscopes write them, in deflated strips: the
/// pyramid is built from a sequential read.
QString fourChannel16()
{
    const QString path = folder().filePath(QStringLiteral("four16.tif"));
    if (QFile::exists(path))
        return path;
    VipsImage* sines = nullptr;
    vips_sines(&sines, 20000, 20000, "hfreq", 7.0, "vfreq", 5.0, nullptr);
    VipsImage* rising = nullptr;
    VipsImage* falling = nullptr;
    vips_linear1(sines, &rising, 20000.0, 30000.0, nullptr);
    vips_linear1(sines, &falling, -15000.0, 20000.0, nullptr);
    VipsImage* channels[] = {rising, falling, rising, falling};
    VipsImage* joined = nullptr;
    VipsImage* deep = nullptr;
    VipsImage* tagged = nullptr;
    vips_bandjoin(channels, &joined, 4, nullptr);
    vips_cast(joined, &deep, VIPS_FORMAT_USHORT, nullptr);
    vips_copy(deep, &tagged, "interpretation", VIPS_INTERPRETATION_MULTIBAND, nullptr);
    if (vips_tiffsave(tagged, QFile::encodeName(path).constData(), "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
            "predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, "bigtiff", TRUE, nullptr))
        qFatal("cannot write %s: %s", qPrintable(path), vips_error_buffer());
    for (VipsImage* image : {sines, rising, falling, joined, deep, tagged})
        g_object_unref(image);
    return path;
}

/// CPU time of every thread of the process so far: libvips and the tile readers work on threads
/// of their own, which the benchmark's own CPU time leaves out.
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void reportPeak(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

/// Open, then paint the whole image fitted into the view: what the user waits
/// for. Tiles read from disk come off the GUI thread, the smallest level
/// standing in meanwhile; `settled` waits for them and paints again.
void firstView(benchmark::State& state, const QString& path, bool settled = false)
{
    QImage target(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir cacheDir(QDir::temp().filePath(QStringLiteral("markora-cache-XXXXXX")));
        const PyramidCache cache {cacheDir.path(), qint64(20) << 30};
        const double cpuBefore = processCpuMs();
        state.ResumeTiming();
        std::shared_ptr<DiskPyramid> pyramid = DiskPyramid::open(path, cache);
        auto canvas = std::make_unique<Canvas>();
        canvas->loadImage(pyramid);
        canvas->setScale(std::min(double(VIEW_W) / pyramid->size().width(), double(VIEW_H) / pyramid->size().height()));
        canvas->resize(canvas->sizeHint());
        canvas->render(&target);
        while (settled && canvas->tilesPending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (settled)
            canvas->render(&target);
        benchmark::ClobberMemory();
        // Closing the image (reads still running are waited for) is not part of the view.
        state.PauseTiming();
        cpu += processCpuMs() - cpuBefore;
        canvas.reset();
        pyramid.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_all_ms"] = cpu / double(state.iterations());
    reportPeak(state);
}

void BM_FirstViewPyramidalTiff30k(benchmark::State& state)
{
    firstView(state, pyramidalTiff());
}
BENCHMARK(BM_FirstViewPyramidalTiff30k)->Unit(benchmark::kMillisecond)->Iterations(20);

/// The same until every tile of the view is shown at its level.
void BM_SettledViewPyramidalTiff30k(benchmark::State& state)
{
    firstView(state, pyramidalTiff(), true);
}
BENCHMARK(BM_SettledViewPyramidalTiff30k)->Unit(benchmark::kMillisecond)->Iterations(20);

/// The open alone: the file's levels found and opened, nothing painted.
void BM_OpenPyramidalTiff30k(benchmark::State& state)
{
    const QString path = pyramidalTiff();
    const PyramidCache cache {folder().filePath(QStringLiteral("unused-cache")), qint64(1) << 30};
    const double cpuBefore = processCpuMs();
    for (auto _ : state)
        benchmark::DoNotOptimize(DiskPyramid::open(path, cache));
    state.counters["cpu_all_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_OpenPyramidalTiff30k)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstViewPlainTiledTiff30k(benchmark::State& state)
{
    firstView(state, plainTiff());
}
BENCHMARK(BM_FirstViewPlainTiledTiff30k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FirstViewPng20k(benchmark::State& state)
{
    firstView(state, png());
}
BENCHMARK(BM_FirstViewPng20k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FirstViewPng50k(benchmark::State& state)
{
    firstView(state, png50k());
}
BENCHMARK(BM_FirstViewPng50k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

/// How soon a PNG being built into its pyramid shows its first rows, reduced; the build is then
/// cancelled.
void firstRows(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir cacheDir(QDir::temp().filePath(QStringLiteral("markora-cache-XXXXXX")));
        std::atomic<bool> shown {false};
        state.ResumeTiming();
        try {
            DiskPyramid::open(
                path, PyramidCache {cacheDir.path(), qint64(20) << 30}, [&shown] { return shown.load(); },
                [&shown](const QImage&) { shown = true; });
        } catch (const std::exception&) {
            // Cancelled once the first picture came.
        }
        if (!shown)
            state.SkipWithError("no rows shown");
    }
}

void BM_FirstRowsPng50k(benchmark::State& state)
{
    firstRows(state, png50k());
}
BENCHMARK(BM_FirstRowsPng50k)->Unit(benchmark::kMillisecond)->Iterations(1);

/// What the window shows first while the pyramid of a plain tiled TIFF is built: its preview.
void BM_PreviewPlainTiledTiff30k(benchmark::State& state)
{
    const QString path = plainTiff();
    for (auto _ : state) {
        const QImage preview = DiskPyramid::thumbnail(path, 1024);
        if (preview.isNull())
            state.SkipWithError("no preview");
    }
    reportPeak(state);
}
BENCHMARK(BM_PreviewPlainTiledTiff30k)->Unit(benchmark::kMillisecond)->Iterations(2);

/// Its floor: libvips' own thumbnail of the same file, which decodes every pixel (no shrink-on-load for
/// TIFF tiles).
void BM_FloorVipsThumbnailPlainTiledTiff30k(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(plainTiff());
    for (auto _ : state) {
        VipsImage* small = nullptr;
        if (vips_thumbnail(path.constData(), &small, 1024, nullptr)) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t bytes = 0;
        void* pixels = vips_image_write_to_memory(small, &bytes);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(small);
    }
}
BENCHMARK(BM_FloorVipsThumbnailPlainTiledTiff30k)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The build of a pyramid alone, into a fresh cache: no canvas, no view.
void build(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir cacheDir(QDir::temp().filePath(QStringLiteral("markora-cache-XXXXXX")));
        state.ResumeTiming();
        benchmark::DoNotOptimize(DiskPyramid::open(path, PyramidCache {cacheDir.path(), qint64(20) << 30}));
        state.PauseTiming();
        cacheDir.remove();
        state.ResumeTiming();
    }
    reportPeak(state);
}

/// The floor of a build: libvips alone writing the same pyramid from the same file, with its
/// pyramidal TIFF writer or (`tiles`) its Deep Zoom writer, in the same tiles the cache keeps:
/// JPEG for 8-bit colour, deflate with a predictor for deeper pixels.
void pyramidFloor(benchmark::State& state, const QString& path, bool tiles = false)
{
    for (auto _ : state) {
        QTemporaryDir target(QDir::temp().filePath(QStringLiteral("markora-floor-XXXXXX")));
        const QByteArray name = QFile::encodeName(target.filePath(QStringLiteral("floor")));
        VipsImage* image
            = vips_image_new_from_file(QFile::encodeName(path).constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        const bool photo = image && vips_image_get_format(image) == VIPS_FORMAT_UCHAR;
        const int failed = !image
            || (tiles
                    ? vips_dzsave(image, name.constData(), "tile_size", 512, "overlap", 0, "depth",
                        VIPS_FOREIGN_DZ_DEPTH_ONETILE, "suffix",
                        photo ? ".jpg[Q=92,strip]" : ".tif[compression=deflate,predictor=horizontal,strip]", "strip",
                        TRUE, nullptr)
                    : vips_tiffsave(image, (name + ".tif").constData(), "tile", TRUE, "tile_width", 512, "tile_height",
                        512, "pyramid", TRUE, "compression",
                        photo ? VIPS_FOREIGN_TIFF_COMPRESSION_JPEG : VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "predictor",
                        photo ? VIPS_FOREIGN_TIFF_PREDICTOR_NONE : VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, "Q", 92,
                        "bigtiff", TRUE, nullptr));
        if (failed)
            state.SkipWithError(vips_error_buffer());
        if (image)
            g_object_unref(image);
        state.PauseTiming();
        target.remove();
        state.ResumeTiming();
    }
    reportPeak(state);
}

void BM_BuildGivenImage(benchmark::State& state)
{
    const QString path = qEnvironmentVariable("MARKORA_BENCH_BUILD_IMAGE");
    if (path.isEmpty()) {
        state.SkipWithError("MARKORA_BENCH_BUILD_IMAGE names no image");
        return;
    }
    build(state, path);
}
BENCHMARK(BM_BuildGivenImage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BuildFourChannel16Bit20k(benchmark::State& state)
{
    build(state, fourChannel16());
}
BENCHMARK(BM_BuildFourChannel16Bit20k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorVipsTilesFourChannel16Bit20k(benchmark::State& state)
{
    pyramidFloor(state, fourChannel16(), true);
}
BENCHMARK(BM_FloorVipsTilesFourChannel16Bit20k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorVipsPyramidFourChannel16Bit20k(benchmark::State& state)
{
    pyramidFloor(state, fourChannel16());
}
BENCHMARK(BM_FloorVipsPyramidFourChannel16Bit20k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorVipsTilesPng20k(benchmark::State& state)
{
    pyramidFloor(state, png(), true);
}
BENCHMARK(BM_FloorVipsTilesPng20k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorVipsTilesPng50k(benchmark::State& state)
{
    pyramidFloor(state, png50k(), true);
}
BENCHMARK(BM_FloorVipsTilesPng50k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorVipsPyramidPlainTiledTiff30k(benchmark::State& state)
{
    pyramidFloor(state, plainTiff());
}
BENCHMARK(BM_FloorVipsPyramidPlainTiledTiff30k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorVipsPyramidPng20k(benchmark::State& state)
{
    pyramidFloor(state, png());
}
BENCHMARK(BM_FloorVipsPyramidPng20k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FloorVipsPyramidPng50k(benchmark::State& state)
{
    pyramidFloor(state, png50k());
}
BENCHMARK(BM_FloorVipsPyramidPng50k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

/// The floor of the pyramidal TIFF's first view: libvips alone reading its
/// smallest level.
void BM_FloorVipsSmallestLevelPyramidalTiff30k(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(pyramidalTiff());
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        VipsImage* first = nullptr;
        vips_tiffload(path.constData(), &first, nullptr);
        const int pages = vips_image_get_n_pages(first);
        g_object_unref(first);
        VipsImage* smallest = nullptr;
        vips_tiffload(path.constData(), &smallest, "page", pages - 1, nullptr);
        size_t bytes = 0;
        void* pixels = vips_image_write_to_memory(smallest, &bytes);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(smallest);
    }
    state.counters["cpu_all_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_FloorVipsSmallestLevelPyramidalTiff30k)->Unit(benchmark::kMillisecond)->Iterations(20);

/// A pan at 100 %: the view moves 40 pixels a frame over the image's middle, its pyramid built
/// before (in a cache of its own).
void panRepaint(benchmark::State& state, const QString& path)
{
    QTemporaryDir cacheDir(QDir::temp().filePath(QStringLiteral("markora-cache-XXXXXX")));
    const auto pyramid = DiskPyramid::open(path, PyramidCache {cacheDir.path(), qint64(20) << 30});
    const QSize size = pyramid->size();
    Canvas canvas;
    canvas.loadImage(pyramid);
    canvas.setScale(1.0);
    canvas.resize(canvas.sizeHint());
    QImage target(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        const QPoint corner(size.width() / 2 + 40 * (frame % 200), size.height() / 2);
        canvas.render(&target, QPoint(), QRegion(QRect(corner, QSize(VIEW_W, VIEW_H))));
        benchmark::ClobberMemory();
    }
    reportPeak(state);
}

void BM_PanRepaintPyramidalTiff30k(benchmark::State& state)
{
    panRepaint(state, pyramidalTiff());
}
BENCHMARK(BM_PanRepaintPyramidalTiff30k)->Unit(benchmark::kMillisecond);

/// Its full-size tiles come from the TIFF itself.
void BM_PanRepaintPlainTiledTiff30k(benchmark::State& state)
{
    panRepaint(state, plainTiff());
}
BENCHMARK(BM_PanRepaintPlainTiledTiff30k)->Unit(benchmark::kMillisecond);

void BM_PanRepaintPng20k(benchmark::State& state)
{
    panRepaint(state, png());
}
BENCHMARK(BM_PanRepaintPng20k)->Unit(benchmark::kMillisecond);

void BM_PanFloorDrawImage(benchmark::State& state)
{
    QImage source(VIEW_W, VIEW_H, QImage::Format_RGB32);
    source.fill(QColor(120, 140, 160));
    QImage target(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PanFloorDrawImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (VIPS_INIT(argv[0]))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
