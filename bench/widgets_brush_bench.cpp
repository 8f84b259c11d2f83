// One frame of a brush stroke of radius 200 on a 6000 x 4000 photo, and on a 20000 x 20000 image
// shown from disk (a tiled pyramidal TIFF), each fitted into a 1500 x 1000 view: the mouse move
// that paints into the mask's tiles and the repaint that shows it, on a real canvas. The 95th
// percentile of the frames is reported, beside a floor that does the same drawing with the bare
// libraries: OpenCV drawing the stroke into a plain full-size mask and Qt drawing the changed
// part of it, scaled, over the view.
#include "core/disk_pyramid.h"
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_p.h"
#include "widgets/canvas/tools/brush_tool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cmath>
#include <vector>

namespace markora::test {

/// The canvas's friend, as the tests' driver has it: the bench sets the brush radius on the tool.
struct CanvasAccess
{
    static CanvasPrivate& of(const Canvas& canvas) { return *canvas.d; }
};

} // namespace markora::test

using namespace markora;

namespace {

constexpr int PHOTO_W = 6000, PHOTO_H = 4000, DISK_SIDE = 20000, VIEW_W = 1500, VIEW_H = 1000;
constexpr double RADIUS = 200;
constexpr int FRAMES = 120; // one stroke across the image, the same screen distance per frame

/// The stroke's point at `frame` on an image of `size`: across it, in a wave.
QPointF strokePoint(int frame, QSize size)
{
    const double t = frame / double(FRAMES);
    return {size.width() * (0.083 + 0.833 * t), size.height() * (0.5 + 0.3 * std::sin(t * 6.28))};
}

void sendMouse(Canvas& canvas, QEvent::Type type, QPointF image, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = (image + canvas.offsetToCenter()) * canvas.scale();
    QMouseEvent event(type, local, local, local, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

double percentile95(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[std::size_t(0.95 * (ms.size() - 1))];
}

/// A 20000 x 20000 pyramidal TIFF in JPEG tiles, made once per run.
QString diskImage()
{
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("markora-brush-XXXXXX")));
    const QString path = dir.filePath(QStringLiteral("big.tif"));
    if (QFile::exists(path))
        return path;
    VipsImage* sines = nullptr;
    VipsImage* grey = nullptr;
    VipsImage* rgb = nullptr;
    vips_sines(&sines, DISK_SIDE, DISK_SIDE, "hfreq", 7.0, "vfreq", 5.0, nullptr);
    vips_linear1(sines, &grey, 100.0, 128.0, "uchar", TRUE, nullptr);
    vips_colourspace(grey, &rgb, VIPS_INTERPRETATION_sRGB, "source_space", VIPS_INTERPRETATION_B_W, nullptr);
    if (!rgb
        || vips_tiffsave(rgb, QFile::encodeName(path).constData(), "tile", TRUE, "tile_width", 512, "tile_height", 512,
            "pyramid", TRUE, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, "bigtiff", TRUE, nullptr))
        qFatal("cannot write %s: %s", qPrintable(path), vips_error_buffer());
    for (VipsImage* image : {sines, grey, rgb})
        g_object_unref(image);
    return path;
}

/// Strokes across the canvas's image with the brush, a repaint of the view after each move.
void strokeFrames(benchmark::State& state, Canvas& canvas)
{
    const QSize size = canvas.imageSize();
    canvas.setScale(std::min(double(VIEW_W) / size.width(), double(VIEW_H) / size.height()));
    canvas.resize(canvas.sizeHint());
    canvas.setEditing(false);
    canvas.setCreateMode("brush");
    dynamic_cast<BrushTool&>(test::CanvasAccess::of(canvas).createTool()).setRadius(RADIUS);
    QObject::connect(&canvas, &Canvas::newShape, &canvas, [&canvas] { canvas.setLastLabel("paint", Json::object()); });
    // The widget is not shown offscreen: each frame renders what the view shows into an image.
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    // Tiles from disk arrive off the GUI thread: the stroke starts on the settled view.
    canvas.render(&target);
    while (canvas.tilesPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<double> frames;
    for (auto _ : state) {
        canvas.loadShapes({});
        sendMouse(canvas, QEvent::MouseButtonPress, strokePoint(0, size), Qt::LeftButton, Qt::LeftButton);
        canvas.render(&target);
        for (int f = 1; f <= FRAMES; ++f) {
            QElapsedTimer timer;
            timer.start();
            sendMouse(canvas, QEvent::MouseMove, strokePoint(f, size), Qt::NoButton, Qt::LeftButton);
            canvas.render(&target);
            frames.push_back(timer.nsecsElapsed() / 1e6);
        }
        sendMouse(canvas, QEvent::MouseButtonRelease, strokePoint(FRAMES, size), Qt::LeftButton, Qt::NoButton);
    }
    state.counters["p95_ms"] = percentile95(frames);
    state.counters["frames"] = double(frames.size());
    state.counters["view_px"] = double(target.width()) * target.height();
    state.counters["mask_px"] = canvas.shapes().isEmpty() ? 0.0 : double(canvas.shapes().front()->mask.area());
}

void BM_BrushFrame(benchmark::State& state)
{
    Canvas canvas;
    QPixmap pixmap(PHOTO_W, PHOTO_H);
    pixmap.fill(QColor(120, 140, 160));
    canvas.loadPixmap(pixmap);
    strokeFrames(state, canvas);
}
BENCHMARK(BM_BrushFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BrushFrameDisk(benchmark::State& state)
{
    QTemporaryDir cache(QDir::temp().filePath(QStringLiteral("markora-cache-XXXXXX")));
    const std::shared_ptr<DiskPyramid> pyramid
        = DiskPyramid::open(diskImage(), PyramidCache {cache.path(), qint64(20) << 30});
    Canvas canvas;
    canvas.loadImage(pyramid);
    strokeFrames(state, canvas);
}
BENCHMARK(BM_BrushFrameDisk)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Floor: the same stroke drawn by OpenCV into a plain full-size mask, then the view as Qt
/// draws it: the image already scaled to the view, and the part of the mask the frame changed,
/// scaled, over it.
void brushFloor(benchmark::State& state, QSize size)
{
    cv::Mat mask = cv::Mat::zeros(size.height(), size.width(), CV_8UC1);
    QImage view(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    // The image as the view shows it, scaled once, as the canvas keeps its shown tiles.
    QImage photo(VIEW_W, VIEW_H, QImage::Format_RGB32);
    photo.fill(QColor(120, 140, 160));
    const double scale = std::min(double(VIEW_W) / size.width(), double(VIEW_H) / size.height());
    std::vector<double> frames;
    for (auto _ : state) {
        mask.setTo(0);
        for (int f = 1; f <= FRAMES; ++f) {
            QElapsedTimer timer;
            timer.start();
            const QPointF a = strokePoint(f - 1, size), b = strokePoint(f, size);
            cv::line(mask, cv::Point(int(a.x()), int(a.y())), cv::Point(int(b.x()), int(b.y())), 1, int(2 * RADIUS));
            const cv::Rect changed
                = cv::Rect(cv::Point(int(std::min(a.x(), b.x()) - RADIUS), int(std::min(a.y(), b.y()) - RADIUS)),
                      cv::Point(int(std::max(a.x(), b.x()) + RADIUS), int(std::max(a.y(), b.y()) + RADIUS)))
                & cv::Rect(0, 0, size.width(), size.height());
            const cv::Mat part = mask(changed).clone();
            QImage shown(part.data, part.cols, part.rows, int(part.step), QImage::Format_Indexed8);
            shown.setColorTable({qRgba(0, 0, 0, 0), qRgba(0, 200, 0, 128)});
            QPainter p(&view);
            p.drawImage(0, 0, photo);
            p.scale(scale, scale);
            p.drawImage(QPointF(changed.x, changed.y), shown);
            p.end();
            frames.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    state.counters["p95_ms"] = percentile95(frames);
}

void BM_BrushFrameFloor(benchmark::State& state)
{
    brushFloor(state, QSize(PHOTO_W, PHOTO_H));
}
BENCHMARK(BM_BrushFrameFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BrushFrameDiskFloor(benchmark::State& state)
{
    brushFloor(state, QSize(DISK_SIDE, DISK_SIDE));
}
BENCHMARK(BM_BrushFrameDiskFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (VIPS_INIT(argv[0]))
        qFatal("libvips did not start");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
