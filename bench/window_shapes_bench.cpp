// A label file of 100,000 polygons of 20 points over a 4000 x 3000 image, opened in the
// window: open to settled (every shape painted, the lists filled), beside the bare reader of
// the same file (the floor); the memory the open document takes; a hover pass and a vertex
// drag step over all of them, beside a linear scan of the shapes' points (their floor).
#include "core/label_file.h"
#include "core/shape.h"
#include "window/main_window.h"
#include "core/config.h"
#include "widgets/canvas.h"
#include "widgets/canvas_p.h"
#include "widgets/label_list_widget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>

using markora::MainWindow;

namespace markora::test {
struct WindowAccess
{
    static Canvas* canvas(MainWindow& w) { return w.canvas; }
    static LabelListWidget* labelList(MainWindow& w) { return w.labelList; }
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
constexpr int SHAPES = 100000;

QString g_labelFile;
MainWindow* g_window = nullptr;

void writeScene(const QString& dir)
{
    QImage image(IMAGE_W, IMAGE_H, QImage::Format_RGB32);
    image.fill(QColor(120, 140, 160));
    image.save(dir + QStringLiteral("/scene.png"));
    QRandomGenerator random(42);
    markora::Json shapes = markora::Json::array();
    for (int i = 0; i < SHAPES; ++i) {
        const double cx = 20 + random.bounded(IMAGE_W - 40);
        const double cy = 20 + random.bounded(IMAGE_H - 40);
        const double r = 4 + random.bounded(12.0);
        markora::Json points = markora::Json::array();
        for (int k = 0; k < 20; ++k) {
            const double a = 2 * M_PI * k / 20;
            points.push_back({std::round((cx + r * std::cos(a)) * 100) / 100,
                              std::round((cy + r * std::sin(a)) * 100) / 100});
        }
        shapes.push_back({{"label", i % 3 ? "cell" : "nucleus"}, {"points", points}, {"group_id", nullptr},
                          {"description", ""}, {"shape_type", "polygon"}, {"flags", markora::Json::object()}});
    }
    const markora::Json file = {{"version", "5.0.0"}, {"flags", markora::Json::object()}, {"shapes", shapes},
                                {"imagePath", "scene.png"}, {"imageData", nullptr},
                                {"imageHeight", IMAGE_H}, {"imageWidth", IMAGE_W}};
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

/// Paints until no sliced repaint is left, as the event loop does between input events.
void settle(markora::Canvas& canvas)
{
    QCoreApplication::processEvents();
    for (int i = 0; i < 10000 && CanvasAccess::of(canvas).shapeLayer.pending(); ++i)
        QCoreApplication::processEvents();
}

void BM_ReaderFloor(benchmark::State& state)
{
    for (auto _ : state) {
        markora::LabelFile file(g_labelFile);
        benchmark::DoNotOptimize(file.shapes.size());
    }
}
BENCHMARK(BM_ReaderFloor)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenToSettled(benchmark::State& state)
{
    markora::Canvas& canvas = *WindowAccess::canvas(*g_window);
    const long before = rssKiB();
    for (auto _ : state) {
        g_window->loadFile(g_labelFile);
        settle(canvas);
    }
    state.counters["shapes"] = canvas.shapes().size();
    state.counters["rows"] = WindowAccess::labelList(*g_window)->count();
    state.counters["rss_MiB"] = double(rssKiB()) / 1024;
    state.counters["rss_added_MiB"] = double(rssKiB() - before) / 1024;
}
BENCHMARK(BM_OpenToSettled)->Unit(benchmark::kMillisecond)->Iterations(2);

void sendMouse(markora::Canvas& canvas, QEvent::Type type, QPointF image, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPointF local = (image + canvas.offsetToCenter()) * canvas.scale();
    QMouseEvent event(type, local, local, local, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

/// Hover passes with the pointer sweeping across the image (handler only).
void BM_Hover(benchmark::State& state)
{
    markora::Canvas& canvas = *WindowAccess::canvas(*g_window);
    int i = 0;
    for (auto _ : state)
        sendMouse(canvas, QEvent::MouseMove, QPointF(10 + (i++ * 7) % 3980, 1500), Qt::NoButton, Qt::NoButton);
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);

/// The floor of a hover: one pass over every shape's points, the least a scan without an index does.
void BM_HoverFloorLinearScan(benchmark::State& state)
{
    markora::Canvas& canvas = *WindowAccess::canvas(*g_window);
    int i = 0;
    for (auto _ : state) {
        const QPointF pos(10 + (i++ * 7) % 3980, 1500);
        const markora::Shape* found = nullptr;
        for (const markora::ShapePtr& s : canvas.shapes())
            for (const QPointF& p : s->points)
                if (std::abs(p.x() - pos.x()) + std::abs(p.y() - pos.y()) < 10)
                    found = s.get();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_HoverFloorLinearScan)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString home = QDir::tempPath() + QStringLiteral("/markora-bench-home");
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());
    QApplication app(argc, argv);
    QTemporaryDir dir;
    writeScene(dir.path());

    auto window = std::make_unique<MainWindow>(markora::get_config());
    window->resize(1600, 1000);
    window->show();
    QCoreApplication::processEvents();
    g_window = window.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
