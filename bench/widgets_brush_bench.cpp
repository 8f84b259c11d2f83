// One frame of a brush stroke of radius 200 on a 6000 x 4000 photo shown to fit a 1500 x 1000
// view: the mouse move that paints into the mask's tiles and the repaint that shows it, on a
// real canvas. The 95th percentile of the frames is reported, beside a floor that does the
// same drawing with the bare libraries: OpenCV drawing the stroke into a plain full-size mask
// and Qt drawing the changed part of it, scaled, over the view.
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_p.h"
#include "widgets/canvas/tools/brush_tool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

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

constexpr int IMAGE_W = 6000, IMAGE_H = 4000, VIEW_W = 1500, VIEW_H = 1000;
constexpr double RADIUS = 200;
constexpr int FRAMES = 120; // one stroke across the photo, a move of about 40 pixels per frame

QPointF strokePoint(int frame)
{
    const double t = frame / double(FRAMES);
    return {500 + 5000 * t, 2000 + 1200 * std::sin(t * 6.28)};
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

void BM_BrushFrame(benchmark::State& state)
{
    Canvas canvas;
    QPixmap pixmap(IMAGE_W, IMAGE_H);
    pixmap.fill(QColor(120, 140, 160));
    canvas.setScale(std::min(double(VIEW_W) / IMAGE_W, double(VIEW_H) / IMAGE_H));
    canvas.loadPixmap(pixmap);
    canvas.resize(canvas.sizeHint());
    canvas.setEditing(false);
    canvas.setCreateMode("brush");
    dynamic_cast<BrushTool&>(test::CanvasAccess::of(canvas).createTool()).setRadius(RADIUS);
    QObject::connect(&canvas, &Canvas::newShape, &canvas, [&canvas] { canvas.setLastLabel("paint", Json::object()); });
    // The widget is not shown offscreen: each frame renders what the view shows into an image.
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state) {
        canvas.loadShapes({});
        sendMouse(canvas, QEvent::MouseButtonPress, strokePoint(0), Qt::LeftButton, Qt::LeftButton);
        canvas.render(&target);
        for (int f = 1; f <= FRAMES; ++f) {
            QElapsedTimer timer;
            timer.start();
            sendMouse(canvas, QEvent::MouseMove, strokePoint(f), Qt::NoButton, Qt::LeftButton);
            canvas.render(&target);
            frames.push_back(timer.nsecsElapsed() / 1e6);
        }
        sendMouse(canvas, QEvent::MouseButtonRelease, strokePoint(FRAMES), Qt::LeftButton, Qt::NoButton);
    }
    state.counters["p95_ms"] = percentile95(frames);
    state.counters["frames"] = double(frames.size());
    state.counters["view_px"] = double(target.width()) * target.height();
    state.counters["mask_px"] = canvas.shapes().isEmpty() ? 0.0 : double(canvas.shapes().front()->mask.area());
}
BENCHMARK(BM_BrushFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Floor: the same stroke drawn by OpenCV into a plain 6000 x 4000 mask, then the view as Qt
/// draws it: the photo already scaled to the view, and the part of the mask the frame changed,
/// scaled, over it.
void BM_BrushFrameFloor(benchmark::State& state)
{
    cv::Mat mask = cv::Mat::zeros(IMAGE_H, IMAGE_W, CV_8UC1);
    QImage view(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    // The photo as the view shows it, scaled once, as the canvas keeps its shown tiles.
    QImage photo(VIEW_W, VIEW_H, QImage::Format_RGB32);
    photo.fill(QColor(120, 140, 160));
    const double scale = std::min(double(VIEW_W) / IMAGE_W, double(VIEW_H) / IMAGE_H);
    std::vector<double> frames;
    for (auto _ : state) {
        mask.setTo(0);
        for (int f = 1; f <= FRAMES; ++f) {
            QElapsedTimer timer;
            timer.start();
            const QPointF a = strokePoint(f - 1), b = strokePoint(f);
            cv::line(mask, cv::Point(int(a.x()), int(a.y())), cv::Point(int(b.x()), int(b.y())), 1, int(2 * RADIUS));
            const cv::Rect changed = cv::Rect(cv::Point(int(std::min(a.x(), b.x()) - RADIUS), int(std::min(a.y(), b.y()) - RADIUS)),
                                              cv::Point(int(std::max(a.x(), b.x()) + RADIUS), int(std::max(a.y(), b.y()) + RADIUS)))
                                     & cv::Rect(0, 0, IMAGE_W, IMAGE_H);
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
BENCHMARK(BM_BrushFrameFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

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
