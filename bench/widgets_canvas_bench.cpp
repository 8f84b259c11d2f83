// Canvas speed: repaints (everything, one shape changed, nothing changed), a drawing-mode move, an edit-mode hover
// pass, a vertex drag step and one snapshot, with thousands of 20-point polygons on a 4000 x 3000 image.
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_p.h"

#include "core/geometry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace markora::test {
/// The bench seeds and reads a little of the canvas's state, as its tests do.
struct CanvasAccess
{
    static CanvasPrivate& of(Canvas& canvas) { return *canvas.d; }
};
} // namespace markora::test

namespace {

using markora::Canvas;
using markora::ShapeList;
using markora::ShapePtr;
using markora::test::CanvasAccess;

constexpr int IMAGE_W = 4000;
constexpr int IMAGE_H = 3000;
// What a maximised window's scroll area shows.
constexpr int VIEW_W = 1600;
constexpr int VIEW_H = 1000;

ShapeList makePolygons(int count)
{
    QRandomGenerator random(42);
    ShapeList shapes;
    shapes.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto shape = std::make_shared<markora::Shape>(QStringLiteral("thing"));
        const double cx = 40 + random.bounded(IMAGE_W - 80);
        const double cy = 40 + random.bounded(IMAGE_H - 80);
        const double r = 8 + random.bounded(25);
        for (int k = 0; k < 20; ++k) {
            const double a = 2 * M_PI * k / 20;
            shape->points.append(QPointF(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
        shape->close();
        shapes.append(shape);
    }
    return shapes;
}

std::unique_ptr<Canvas> makeCanvas(int count, double scale)
{
    auto canvas = std::make_unique<Canvas>();
    QPixmap pixmap(IMAGE_W, IMAGE_H);
    pixmap.fill(QColor(120, 140, 160));
    canvas->setScale(scale);
    canvas->loadPixmap(pixmap);
    canvas->loadShapes(makePolygons(count));
    canvas->resize(canvas->sizeHint());
    return canvas;
}

void sendMouse(Canvas& canvas, QEvent::Type type, QPointF image, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = (image + canvas.offsetToCenter()) * canvas.scale();
    QMouseEvent event(type, local, local, local, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

/// One repaint of what the scroll area shows: at 1:1 the visible part, at fit the whole image.
/// Third argument, what changed since the previous frame:
///   0 "cold": the class-wide style (as after a zoom or a colour change): every shape is painted;
///   1 "one shape": one visible shape moved a vertex (a drag or a hover changing one shape);
///   2 "none": nothing (the crosshair or the shape in progress following the pointer).
void BM_Paint(benchmark::State& state)
{
    const bool fit = state.range(1) != 0;
    const int change = int(state.range(2));
    const double scale = fit ? std::min(double(VIEW_W) / IMAGE_W, double(VIEW_H) / IMAGE_H) : 1.0;
    auto canvas = makeCanvas(int(state.range(0)), scale);
    const QRect exposed = fit ? canvas->rect() : QRect(1200, 1000, VIEW_W, VIEW_H);
    QImage target(exposed.size(), QImage::Format_ARGB32_Premultiplied);
    // The shape nearest the middle of what is shown.
    const QPointF middle = (QPointF(exposed.center()) / scale) - canvas->offsetToCenter();
    ShapePtr moved;
    for (const ShapePtr& shape : canvas->shapes()) {
        if (!moved || markora::distance(shape->points[0] - middle) < markora::distance(moved->points[0] - middle))
            moved = shape;
    }
    const QColor vertexFill = markora::Shape::defaults.vertex_fill_color;
    canvas->render(&target, QPoint(), QRegion(exposed));
    int i = 0;
    for (auto _ : state) {
        ++i;
        if (change == 0)
            markora::Shape::defaults.vertex_fill_color = vertexFill.darker(100 + i % 2);
        else if (change == 1 && moved)
            moved->points[0] += QPointF(i % 2 ? 3 : -3, 0);
        canvas->render(&target, QPoint(), QRegion(exposed));
        benchmark::ClobberMemory();
    }
    markora::Shape::defaults.vertex_fill_color = vertexFill;
    static const char* const changes[] = {"cold", "one shape", "none"};
    state.SetLabel(std::string(fit ? "fit, " : "1:1, ") + changes[change]);
}
BENCHMARK(BM_Paint)->ArgsProduct({{0, 1000, 10000, 50000}, {0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

/// One 20-point polygon painted on its own (what each visible shape costs).
void BM_ShapePaint(benchmark::State& state)
{
    const ShapeList shapes = makePolygons(1);
    QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-shapes[0]->boundingRect().topLeft() + QPointF(50, 50));
    shapes[0]->fill = state.range(0) != 0;
    for (auto _ : state)
        shapes[0]->paint(painter);
}
BENCHMARK(BM_ShapePaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// One drawing-mode move with a 1,000-point polygon in progress (includes its synchronous repaint,
/// here of a hidden widget as in a scrolled-away view, so mostly the canvas's own work).
void BM_DrawingMove(benchmark::State& state)
{
    auto canvas = makeCanvas(0, 1.0);
    canvas->setEditing(false);
    CanvasAccess::of(*canvas).snapping = false; // the dense spiral passes near its first point
    for (int i = 0; i < 1000; ++i) {
        // A spiral, so that no point comes back near the first one and snaps the polygon shut.
        const double a = 8 * M_PI * i / 1000;
        const double r = 100 + 0.8 * i;
        const QPointF p(2000 + r * std::cos(a), 1500 + r * std::sin(a));
        sendMouse(*canvas, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        sendMouse(*canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(*canvas, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    QImage target(VIEW_W, VIEW_H, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        sendMouse(*canvas, QEvent::MouseMove, QPointF(2000 + (i++ % 50), 1500), Qt::NoButton, Qt::NoButton);
        if (state.range(0))
            canvas->render(&target, QPoint(), QRegion(1200, 1000, VIEW_W, VIEW_H));
    }
    const ShapePtr current = CanvasAccess::of(*canvas).createTool().inProgress();
    state.counters["points"] = current ? current->size() : 0;
    state.SetLabel(state.range(0) ? "with repaint" : "handler only");
}
BENCHMARK(BM_DrawingMove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// One edit-mode hover pass (no repaint: the widget is hidden), pointer over empty space
/// and over a shape at the top of the list.
void BM_Hover(benchmark::State& state)
{
    auto canvas = makeCanvas(int(state.range(0)), 1.0);
    int i = 0;
    for (auto _ : state)
        sendMouse(*canvas, QEvent::MouseMove, QPointF(10 + (i++ % 3000), 1500), Qt::NoButton, Qt::NoButton);
}
BENCHMARK(BM_Hover)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

/// One step of a vertex drag.
void BM_VertexDrag(benchmark::State& state)
{
    auto canvas = makeCanvas(int(state.range(0)), 1.0);
    const ShapePtr target = canvas->shapes().last();
    const QPointF vertex = target->points[0];
    sendMouse(*canvas, QEvent::MouseMove, vertex, Qt::NoButton, Qt::NoButton);
    sendMouse(*canvas, QEvent::MouseButtonPress, vertex, Qt::LeftButton, Qt::LeftButton);
    int i = 0;
    for (auto _ : state)
        sendMouse(*canvas, QEvent::MouseMove, vertex + QPointF(i++ % 7, 0), Qt::LeftButton, Qt::LeftButton);
    if (!canvas->selectedVertex())
        state.SkipWithError("no vertex grabbed");
}
BENCHMARK(BM_VertexDrag)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

/// One snapshot after an edit of one vertex (the usual store), beside argument 1: after every
/// shape was moved, so that no copy of the snapshot before can be kept.
void BM_StoreShapes(benchmark::State& state)
{
    auto canvas = makeCanvas(int(state.range(0)), 1.0);
    const ShapeList& shapes = canvas->shapes();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(1)) {
            for (const ShapePtr& shape : shapes)
                shape->moveBy(QPointF(i % 2 ? 1 : -1, 0));
        } else {
            shapes[i % shapes.size()]->points[0] += QPointF(i % 2 ? 1 : -1, 0);
        }
        ++i;
        state.ResumeTiming();
        canvas->storeShapes();
    }
    state.SetLabel(state.range(1) ? "every shape changed" : "one shape changed");
}
BENCHMARK(BM_StoreShapes)->Args({10000, 0})->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

/// The floor of a snapshot: a new list of the same shared shapes, one reference per shape.
void BM_StoreShapesFloorListCopy(benchmark::State& state)
{
    auto canvas = makeCanvas(int(state.range(0)), 1.0);
    for (auto _ : state) {
        ShapeList copy;
        copy.reserve(canvas->shapes().size());
        for (const ShapePtr& shape : canvas->shapes())
            copy.append(shape);
        benchmark::DoNotOptimize(copy.size());
    }
}
BENCHMARK(BM_StoreShapesFloorListCopy)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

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
