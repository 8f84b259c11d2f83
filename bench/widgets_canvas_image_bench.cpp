// Opening a 6000x4000 JPEG with EXIF orientation 6 in the canvas: the reduced preview, the full
// load with its pyramid, then repaints of a maximised view at fit, after a zoom step and after a
// pan. Floors in the same run: libjpeg-turbo alone decoding the same bytes (reduced and full),
// and QPainter alone drawing as many pixels as the view shows.
#include "bench_images.h"
#include "core/image_loader.h"
#include "core/image_pyramid.h"
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_p.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>
#include <vector>

namespace markora::test {
struct CanvasAccess
{
    static CanvasPrivate& of(Canvas& canvas) { return *canvas.d; }
};
} // namespace markora::test

namespace {

using namespace markora;

constexpr int VIEW_W = 1600;
constexpr int VIEW_H = 1000;

QByteArray& photoBytes()
{
    static QByteArray bytes = [] {
        QByteArray jpeg = markora::bench::cameraLikeJpeg(6000, 4000, {24, 16, 40}, 3);
        // APP1 Exif segment with one IFD entry: Orientation (274), SHORT, 6.
        const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
            1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
        jpeg.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
        return jpeg;
    }();
    return bytes;
}

const QString& photoPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("photo.jpg"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(photoBytes());
        return file;
    }();
    return path;
}

/// The bare decoder: libjpeg-turbo into an RGBX buffer, at 1/`reduction` of each side.
void turboDecode(benchmark::State& state, int reduction)
{
    const QByteArray& bytes = photoBytes();
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), &width,
        &height, &subsampling, &colourspace);
    const int w = TJSCALED(width, (tjscalingfactor {1, reduction}));
    const int h = TJSCALED(height, (tjscalingfactor {1, reduction}));
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    for (auto _ : state) {
        if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(),
                pixels.data(), w, 0, h, TJPF_BGRX, 0)
            != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
}

void BM_Preview(benchmark::State& state)
{
    ImageDecoder decoder;
    photoPath(); // written before timing starts
    for (auto _ : state) {
        QSize full;
        const QImage preview = decoder.preview(photoPath(), &full);
        if (preview.isNull())
            state.SkipWithError("no preview");
    }
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

void BM_PreviewFloorTurboJpegQuarter(benchmark::State& state)
{
    turboDecode(state, 4);
}
BENCHMARK(BM_PreviewFloorTurboJpegQuarter)->Unit(benchmark::kMillisecond);

/// What the loader's thread does before the full image is shown: the upright image data, the
/// decoded image and its pyramid.
void BM_FullLoadWithPyramid(benchmark::State& state)
{
    ImageDecoder decoder;
    photoPath();
    for (auto _ : state) {
        const LoadedImage loaded = decoder.load(photoPath());
        const MemoryPyramid pyramid(loaded.image);
        benchmark::DoNotOptimize(pyramid.levelCount());
    }
}
BENCHMARK(BM_FullLoadWithPyramid)->Unit(benchmark::kMillisecond);

void BM_FullLoadFloorTurboJpeg(benchmark::State& state)
{
    turboDecode(state, 1);
}
BENCHMARK(BM_FullLoadFloorTurboJpeg)->Unit(benchmark::kMillisecond);

std::unique_ptr<Canvas>& canvas()
{
    static std::unique_ptr<Canvas> shown = [] {
        auto c = std::make_unique<Canvas>();
        const LoadedImage loaded = ImageDecoder().load(photoPath());
        c->loadImage(std::make_shared<MemoryPyramid>(loaded.image));
        return c;
    }();
    return shown;
}

/// Range 0: 0 fit (the whole image in the view), 1 a zoom step (every frame alternates between
/// 100 % and 110 %: the level and every tile's place change), 2 a pan at 100 % (the view moves
/// 40 pixels each frame).
void BM_Repaint(benchmark::State& state)
{
    Canvas& c = *canvas();
    const QSize image = c.imageSize();
    const int kind = int(state.range(0));
    const double fit = std::min(double(VIEW_W) / image.width(), double(VIEW_H) / image.height());
    QImage target(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        ++i;
        const double scale = kind == 0 ? fit : kind == 1 ? (i % 2 ? 1.1 : 1.0) : 1.0;
        if (c.scale() != scale) {
            c.setScale(scale);
            c.resize(c.sizeHint());
        }
        const QPoint corner = kind == 2 ? QPoint(1000 + 40 * (i % 25), 2000) : QPoint(1000, 2000);
        const QRect exposed = kind == 0 ? c.rect() : QRect(corner, QSize(VIEW_W, VIEW_H));
        c.render(&target, QPoint(), QRegion(exposed));
        benchmark::ClobberMemory();
    }
    static const char* const kinds[] = {"fit", "zoom step", "pan"};
    state.SetLabel(
        std::string(kinds[kind]) + ", tiles " + std::to_string(markora::test::CanvasAccess::of(c).paintedTiles));
}
BENCHMARK(BM_Repaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

/// The floor of a repaint: QPainter alone drawing a view's worth of pixels, 1:1 (range 0) and
/// smoothly shrunk from twice the size (range 1).
void BM_RepaintFloorDrawImage(benchmark::State& state)
{
    const bool shrink = state.range(0) != 0;
    QImage source(shrink ? 2 * VIEW_W : VIEW_W, shrink ? 2 * VIEW_H : VIEW_H, QImage::Format_RGB32);
    source.fill(QColor(120, 140, 160));
    QImage target(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, shrink);
        p.drawImage(QRect(0, 0, VIEW_W, VIEW_H), source);
        p.end();
        benchmark::ClobberMemory();
    }
    state.SetLabel(shrink ? "shrunk by 2" : "1:1");
}
BENCHMARK(BM_RepaintFloorDrawImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
