// 10,000 people of the shipped 17-keypoint template (MARKORA_BENCH_SHAPES sets another count) over
// a 4000 x 3000 image, opened in the window beside their floor, the same number of polygons of
// 17 points of the same sizes and places opened the same way; the label-file reader on each
// file; a hover pass over the people beside a linear scan of their keypoints.
//
// The visibilities mix as in real pose data: most keypoints visible, some hidden, some not
// labelled (written as [0, 0]).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench/window_keypoints_bench
#include "core/config.h"
#include "core/label_file.h"
#include "core/shape.h"
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/canvas_p.h"
#include "window/main_window.h"
#include "window/main_window_p.h"
#include "window_bench_main.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>

using markora::MainWindow;

namespace markora::test {
struct WindowAccess
{
    static Canvas* canvas(MainWindow& w) { return w.d->canvas; }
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
constexpr int KEYPOINTS = 17;

int shapeCount()
{
    static const int count = [] {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("MARKORA_BENCH_SHAPES", &ok);
        return ok && given > 0 ? given : 10000;
    }();
    return count;
}

/// A standing person's 17 COCO keypoints in a unit box (x, y in 0..1, y down).
const QPointF POSE[KEYPOINTS] = {{0.50, 0.06}, {0.46, 0.04}, {0.54, 0.04}, {0.42, 0.06}, {0.58, 0.06}, {0.35, 0.22},
    {0.65, 0.22}, {0.28, 0.40}, {0.72, 0.40}, {0.25, 0.56}, {0.75, 0.56}, {0.40, 0.56}, {0.60, 0.56}, {0.40, 0.78},
    {0.60, 0.78}, {0.40, 0.98}, {0.60, 0.98}};

double rounded(double v)
{
    return std::round(v * 100) / 100;
}

enum Scene
{
    POLYGONS = 0,
    PEOPLE = 1,
};

QString g_files[2];
MainWindow* g_window = nullptr;

/// Both scenes with the same places and sizes: an object i fills the same box in either file.
void writeScenes(const QString& dir)
{
    QImage image(IMAGE_W, IMAGE_H, QImage::Format_RGB32);
    image.fill(QColor(120, 140, 160));
    image.save(dir + QStringLiteral("/scene.png"));
    QRandomGenerator random(42);
    markora::Json shapes[2] = {markora::Json::array(), markora::Json::array()};
    for (int i = 0; i < shapeCount(); ++i) {
        const double h = 30 + random.bounded(60.0);
        const double w = h / 2;
        const double left = 5 + random.bounded(IMAGE_W - 10 - w);
        const double top = 5 + random.bounded(IMAGE_H - 10 - h);
        markora::Json outline = markora::Json::array();
        markora::Json keypoints = markora::Json::array();
        markora::Json visibility = markora::Json::array();
        for (int k = 0; k < KEYPOINTS; ++k) {
            const double a = 2 * M_PI * k / KEYPOINTS;
            outline.push_back(
                {rounded(left + w / 2 + w / 2 * std::cos(a)), rounded(top + h / 2 + h / 2 * std::sin(a))});
            const int roll = int(random.bounded(10));
            const int v = roll < 7 ? 2 : roll < 9 ? 1 : 0;
            visibility.push_back(v);
            keypoints.push_back(v == 0
                    ? markora::Json::array({0.0, 0.0})
                    : markora::Json::array({rounded(left + w * POSE[k].x()), rounded(top + h * POSE[k].y())}));
        }
        shapes[POLYGONS].push_back({{"label", "person"}, {"points", outline}, {"group_id", nullptr},
            {"description", ""}, {"shape_type", "polygon"}, {"flags", markora::Json::object()}});
        shapes[PEOPLE].push_back(
            {{"label", "person"}, {"points", keypoints}, {"group_id", nullptr}, {"description", ""},
                {"shape_type", "keypoints"}, {"flags", markora::Json::object()}, {"visibility", visibility}});
    }
    for (const Scene scene : {POLYGONS, PEOPLE}) {
        const markora::Json file = {{"version", "5.0.0"}, {"flags", markora::Json::object()}, {"shapes", shapes[scene]},
            {"imagePath", "scene.png"}, {"imageData", nullptr}, {"imageHeight", IMAGE_H}, {"imageWidth", IMAGE_W}};
        g_files[scene] = dir + (scene == PEOPLE ? QStringLiteral("/people.json") : QStringLiteral("/polygons.json"));
        std::ofstream(g_files[scene].toStdString()) << file.dump();
    }
}

void settle(markora::Canvas& canvas)
{
    QCoreApplication::processEvents();
    for (int i = 0; i < 10000 && CanvasAccess::of(canvas).shapeLayer.pending(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void openScene(markora::Canvas& canvas, Scene scene)
{
    g_window->loadFile(g_files[scene]);
    while (g_window->loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    settle(canvas);
}

/// The label-file reader alone on each scene.
void BM_Reader(benchmark::State& state)
{
    const auto scene = Scene(state.range(0));
    for (auto _ : state) {
        markora::LabelFile file(g_files[scene]);
        benchmark::DoNotOptimize(file.shapes.size());
    }
}
BENCHMARK(BM_Reader)->ArgName("people")->Arg(POLYGONS)->Arg(PEOPLE)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Open to settled: read, listed, every shape painted. people=0 is the floor of people=1.
void BM_OpenToSettled(benchmark::State& state)
{
    const auto scene = Scene(state.range(0));
    markora::Canvas& canvas = *WindowAccess::canvas(*g_window);
    for (auto _ : state) {
        state.PauseTiming();
        canvas.loadShapes({});
        settle(canvas);
        state.ResumeTiming();
        openScene(canvas, scene);
    }
    state.counters["shapes"] = canvas.shapes().size();
    state.counters["scale"] = canvas.scale();
}
BENCHMARK(BM_OpenToSettled)
    ->ArgName("people")
    ->Arg(POLYGONS)
    ->Arg(PEOPLE)
    ->Arg(POLYGONS)
    ->Arg(PEOPLE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

markora::Canvas& peopleCanvas()
{
    markora::Canvas& canvas = *WindowAccess::canvas(*g_window);
    if (canvas.shapes().isEmpty() || !canvas.shapes().first()->isKeypoints())
        openScene(canvas, PEOPLE);
    return canvas;
}

void sendMove(markora::Canvas& canvas, QPointF image)
{
    const QPointF local = (image + canvas.offsetToCenter()) * canvas.scale();
    QMouseEvent event(QEvent::MouseMove, local, local, local, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

/// Hover passes in edit mode with the pointer sweeping across the people (handler only).
void BM_Hover(benchmark::State& state)
{
    markora::Canvas& canvas = peopleCanvas();
    int i = 0;
    for (auto _ : state)
        sendMove(canvas, QPointF(10 + (i++ * 7) % 3980, 1500));
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);

/// The floor of a hover: one pass over every keypoint, the least a scan without an index does.
void BM_HoverFloorLinearScan(benchmark::State& state)
{
    markora::Canvas& canvas = peopleCanvas();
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

} // namespace

int main(int argc, char** argv)
{
    return markora::bench::runWindowBenchmarks(argc, argv, writeScenes, g_window);
}
