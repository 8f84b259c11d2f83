// A label file of 100,000 polygons (MARKORA_BENCH_SHAPES sets another count) of 20 points over a
// 4000 x 3000 image, opened in the
// window: open to settled (every shape painted, the lists filled), beside its floors: the
// label-file reader and a bare simdjson parse of the same bytes, the decode of the image, and a
// bare QPainter drawing the same polygons; the memory the open document takes; a hover pass
// beside a linear scan of the shapes' points; frames of a vertex drag, a pan and a zoom; a whole
// vertex drag with the recording of the edit it ends (the first of a freshly opened document,
// then the next ones).
//
// Each bench opens the document itself when the window does not show it yet, so any one of them
// runs alone (--benchmark_filter).
//
// Run it with the machine otherwise idle, or read the CPU column: wall time counts other work.
//
//   MARKORA_BENCH_SHAPES=1000000 build/bench/bench/window_shapes_bench
#include "core/config.h"
#include "core/label_file.h"
#include "core/shape.h"
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_p.h"
#include "widgets/label_list_widget.h"
#include "window/main_window.h"
#include "window/main_window_p.h"
#include "window_bench_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cmath>
#include <fstream>
#include <memory>

using markora::MainWindow;

namespace markora::test {
struct WindowAccess
{
    static Canvas* canvas(MainWindow& w) { return w.d->canvas; }
    static LabelListWidget* labelList(MainWindow& w) { return w.d->labelList; }
    static void setZoom(MainWindow& w, int percent) { w.setZoom(percent); }
    static QScrollBar* scrollBar(MainWindow& w, Qt::Orientation o) { return w.d->scrollBars.at(o); }
    /// Forgets the edits made, journal and all, so the document opens again without a question.
    static void dropEdits(MainWindow& w)
    {
        w.discardJournal();
        w.setClean();
    }
};
struct CanvasAccess
{
    static CanvasPrivate& of(Canvas& canvas) { return *canvas.d; }
};
} // namespace markora::test

using markora::test::CanvasAccess;
using markora::test::WindowAccess;

namespace {

constexpr int IMAGE_W = 4000;
constexpr int IMAGE_H = 3000;
/// The number of polygons: MARKORA_BENCH_SHAPES, or 100,000.
int shapeCount()
{
    static const int count = [] {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("MARKORA_BENCH_SHAPES", &ok);
        return ok && given > 0 ? given : 100000;
    }();
    return count;
}

QString g_labelFile;
QString g_imageFile;
MainWindow* g_window = nullptr;

void writeScene(const QString& dir)
{
    QImage image(IMAGE_W, IMAGE_H, QImage::Format_RGB32);
    image.fill(QColor(120, 140, 160));
    g_imageFile = dir + QStringLiteral("/scene.png");
    image.save(g_imageFile);
    QRandomGenerator random(42);
    markora::Json shapes = markora::Json::array();
    for (int i = 0; i < shapeCount(); ++i) {
        const double cx = 20 + random.bounded(IMAGE_W - 40);
        const double cy = 20 + random.bounded(IMAGE_H - 40);
        const double r = 4 + random.bounded(12.0);
        markora::Json points = markora::Json::array();
        for (int k = 0; k < 20; ++k) {
            const double a = 2 * M_PI * k / 20;
            points.push_back(
                {std::round((cx + r * std::cos(a)) * 100) / 100, std::round((cy + r * std::sin(a)) * 100) / 100});
        }
        shapes.push_back({{"label", i % 3 ? "cell" : "nucleus"}, {"points", points}, {"group_id", nullptr},
            {"description", ""}, {"shape_type", "polygon"}, {"flags", markora::Json::object()}});
    }
    const markora::Json file = {{"version", "5.0.0"}, {"flags", markora::Json::object()}, {"shapes", shapes},
        {"imagePath", "scene.png"}, {"imageData", nullptr}, {"imageHeight", IMAGE_H}, {"imageWidth", IMAGE_W}};
    g_labelFile = dir + QStringLiteral("/scene.json");
    std::ofstream(g_labelFile.toStdString()) << file.dump();
}

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

/// Paints until no full repaint is left under way, as the event loop does between input
/// events (sleeping while background threads paint).
void settle(markora::Canvas& canvas)
{
    QCoreApplication::processEvents();
    for (int i = 0; i < 10000 && CanvasAccess::of(canvas).shapeLayer.pending(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_ReaderFloor(benchmark::State& state)
{
    for (auto _ : state) {
        markora::LabelFile file(g_labelFile);
        benchmark::DoNotOptimize(file.shapes.size());
    }
}
BENCHMARK(BM_ReaderFloor)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The bare JSON library over the same bytes: read the file and visit every value.
void BM_JsonParseFloor(benchmark::State& state)
{
    std::size_t numbers = 0;
    for (auto _ : state) {
        simdjson::padded_string bytes;
        if (simdjson::padded_string::load(g_labelFile.toStdString()).get(bytes))
            state.SkipWithError("cannot read the file");
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(bytes).get(root))
            state.SkipWithError("cannot parse the file");
        numbers = 0;
        for (simdjson::dom::element shape : root["shapes"].get_array())
            for (simdjson::dom::element point : shape["points"].get_array())
                for (simdjson::dom::element value : point.get_array())
                    numbers += value.is_double() || value.is_int64();
        benchmark::DoNotOptimize(numbers);
    }
    state.counters["numbers"] = double(numbers);
}
BENCHMARK(BM_JsonParseFloor)->Unit(benchmark::kMillisecond)->Iterations(2);

/// Decoding the image the label file names (part of every open, not of the shapes).
void BM_ImageDecodeFloor(benchmark::State& state)
{
    QFile file(g_imageFile);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(QImage::fromData(bytes).width());
}
BENCHMARK(BM_ImageDecodeFloor)->Unit(benchmark::kMillisecond)->Iterations(2);

/// Opens the label file and waits until the window shows it, every shape painted.
void openScene(markora::Canvas& canvas)
{
    g_window->loadFile(g_labelFile);
    // The document is read off the GUI thread; it is shown once that read ends.
    while (g_window->loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    settle(canvas);
}

/// The window's canvas showing the scene: opened first when it does not show it yet.
markora::Canvas& sceneCanvas()
{
    markora::Canvas& canvas = *WindowAccess::canvas(*g_window);
    if (static_cast<int>(canvas.shapes().size()) != shapeCount())
        openScene(canvas);
    if (static_cast<int>(canvas.shapes().size()) != shapeCount())
        throw std::runtime_error("the scene did not open");
    return canvas;
}

void BM_OpenToSettled(benchmark::State& state)
{
    markora::Canvas& canvas = *WindowAccess::canvas(*g_window);
    const long before = rssKiB();
    for (auto _ : state) {
        // Each open starts from a canvas that shows no shapes, so that the shapes are painted
        // afresh (a shape layer that still held the same shapes would not paint them again).
        state.PauseTiming();
        canvas.loadShapes({});
        settle(canvas);
        state.ResumeTiming();
        openScene(canvas);
    }
    state.counters["shapes"] = canvas.shapes().size();
    state.counters["scale"] = canvas.scale();
    state.counters["shown_w"] = canvas.visibleRegion().boundingRect().width();
    state.counters["shown_h"] = canvas.visibleRegion().boundingRect().height();
    state.counters["rows"] = WindowAccess::labelList(*g_window)->count();
    state.counters["rss_MiB"] = double(rssKiB()) / 1024;
    state.counters["rss_added_MiB"] = double(rssKiB() - before) / 1024;
}
BENCHMARK(BM_OpenToSettled)->Unit(benchmark::kMillisecond)->Iterations(2);

/// The floor of painting the open view: a bare QPainter drawing every polygon once, antialiased
/// with the canvas's pen, into an image of the canvas's size at its zoom.
void BM_PaintFloor(benchmark::State& state)
{
    markora::Canvas& canvas = sceneCanvas();
    const double scale = canvas.scale();
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(canvas.offsetToCenter());
        p.setPen(QPen(QColor(0, 255, 0, 128), std::max(1.0, std::nearbyint(2.0 / scale))));
        for (const markora::ShapePtr& s : canvas.shapes())
            p.drawPolygon(s->points.constData(), s->points.size());
    }
    state.counters["scale"] = scale;
}
BENCHMARK(BM_PaintFloor)->Unit(benchmark::kMillisecond)->Iterations(2);

void sendMouse(
    markora::Canvas& canvas, QEvent::Type type, QPointF image, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = (image + canvas.offsetToCenter()) * canvas.scale();
    QMouseEvent event(type, local, local, local, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

/// Hover passes with the pointer sweeping across the image (handler only).
void BM_Hover(benchmark::State& state)
{
    markora::Canvas& canvas = sceneCanvas();
    int i = 0;
    for (auto _ : state)
        sendMouse(canvas, QEvent::MouseMove, QPointF(10 + (i++ * 7) % 3980, 1500), Qt::NoButton, Qt::NoButton);
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);

/// The floor of a hover: one pass over every shape's points, the least a scan without an index does.
void BM_HoverFloorLinearScan(benchmark::State& state)
{
    markora::Canvas& canvas = sceneCanvas();
    int i = 0;
    for (auto _ : state) {
        const QPointF pos(10 + (i++ * 7) % 3980, 1500);
        const markora::Shape* found = nullptr;
        for (const markora::ShapePtr& s : canvas.shapes())
            for (const QPointF& p : qAsConst(s->points))
                if (std::abs(p.x() - pos.x()) + std::abs(p.y() - pos.y()) < 10)
                    found = s.get();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_HoverFloorLinearScan)->Unit(benchmark::kMicrosecond);

/// The shape whose first vertex lies nearest `point`.
markora::ShapePtr shapeNear(markora::Canvas& canvas, const QPointF& point)
{
    markora::ShapePtr best;
    double bestDistance = 0;
    for (const markora::ShapePtr& s : canvas.shapes()) {
        const QPointF d = s->points.at(0) - point;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (!best || distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}

/// One frame of a vertex drag in the view as opened (every shape in view): the move, the
/// canvas's own repaint and what the event loop does before the next move.
void BM_VertexDragFrame(benchmark::State& state)
{
    markora::Canvas& canvas = sceneCanvas();
    settle(canvas);
    const markora::ShapePtr target = shapeNear(canvas, QPointF(IMAGE_W / 2.0, IMAGE_H / 2.0));
    const QPointF vertex = target->points[0];
    sendMouse(canvas, QEvent::MouseMove, vertex, Qt::NoButton, Qt::NoButton);
    sendMouse(canvas, QEvent::MouseButtonPress, vertex, Qt::LeftButton, Qt::LeftButton);
    if (!canvas.selectedVertex())
        state.SkipWithError("no vertex grabbed");
    int i = 0;
    for (auto _ : state) {
        sendMouse(canvas, QEvent::MouseMove, vertex + QPointF(1 + i++ % 7, 0), Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Timing has ended with the loop.
    sendMouse(canvas, QEvent::MouseButtonRelease, vertex + QPointF(1 + i % 7, 0), Qt::LeftButton, Qt::NoButton);
    settle(canvas);
    state.counters["scale"] = canvas.scale();
}
BENCHMARK(BM_VertexDragFrame)->Unit(benchmark::kMillisecond);

/// A whole vertex drag: press, one move, release; the release ends the edit, which the window
/// records (the undo step and the edit journal) before the next event. With argument 1 every
/// drag is the first edit of a freshly opened document (opened outside the timing).
void BM_VertexDragEdit(benchmark::State& state)
{
    markora::Canvas& canvas = sceneCanvas();
    const bool first = state.range(0) != 0;
    // The bench's own search for the shape to drag is no part of the drag: a scan of every
    // shape, done again only when the document is opened again.
    markora::ShapePtr target = shapeNear(canvas, QPointF(IMAGE_W / 2.0, IMAGE_H / 2.0));
    int i = 0;
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            WindowAccess::dropEdits(*g_window);
            canvas.loadShapes({});
            settle(canvas);
            openScene(canvas);
            target = shapeNear(canvas, QPointF(IMAGE_W / 2.0, IMAGE_H / 2.0));
            state.ResumeTiming();
        }
        const QPointF vertex = target->points[0];
        sendMouse(canvas, QEvent::MouseMove, vertex, Qt::NoButton, Qt::NoButton);
        sendMouse(canvas, QEvent::MouseButtonPress, vertex, Qt::LeftButton, Qt::LeftButton);
        const QPointF to = vertex + QPointF(++i % 2 ? 1 : -1, 0);
        sendMouse(canvas, QEvent::MouseMove, to, Qt::LeftButton, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    settle(canvas);
    WindowAccess::dropEdits(*g_window);
    state.SetLabel(first ? "first edit after opening" : "later edits");
}
BENCHMARK(BM_VertexDragEdit)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VertexDragEdit)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

/// Takes one view step per iteration, going back and forth, and times it to the first frame
/// (argument 0) or until the canvas has settled (argument 1).
template <typename Step> void measureViewSteps(benchmark::State& state, Step step)
{
    markora::Canvas& canvas = sceneCanvas();
    settle(canvas);
    bool there = false;
    for (auto _ : state) {
        step(there = !there);
        if (state.range(0))
            settle(canvas);
        else
            QCoreApplication::processEvents();
    }
    settle(canvas);
    state.SetLabel(state.range(0) ? "settled" : "first frame");
}

/// Scrolling the view at 100 % by one wheel step (120 px) back and forth, with the shapes of the
/// view already painted once.
void BM_PanFrame(benchmark::State& state)
{
    sceneCanvas();
    WindowAccess::setZoom(*g_window, 100);
    QScrollBar* bar = WindowAccess::scrollBar(*g_window, Qt::Horizontal);
    bar->setValue(bar->maximum() / 2);
    settle(*WindowAccess::canvas(*g_window));
    const int start = bar->value();
    measureViewSteps(state, [&](bool there) { bar->setValue(start + (there ? 120 : 0)); });
}
BENCHMARK(BM_PanFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// Zooming between 100 % and 110 % (one zoom-in step), the view centred.
void BM_ZoomFrame(benchmark::State& state)
{
    sceneCanvas();
    WindowAccess::setZoom(*g_window, 100);
    measureViewSteps(state, [](bool there) { WindowAccess::setZoom(*g_window, there ? 110 : 100); });
}
BENCHMARK(BM_ZoomFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return markora::bench::runWindowBenchmarks(argc, argv, writeScene, g_window);
}
