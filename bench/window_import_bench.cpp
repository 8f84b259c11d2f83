// Importing a folder of 100,000 image files in nested directories (empty files with image
// names, a label file beside every third), by stage: the directory walk, the natural sort,
// the check marks (rows made with their label-file test), filling the list, the whole import,
// and typing one character into the search field. The import runs in the background: the
// window is built with the folder, the first row is listed, the list is complete; each beside
// its floor (an empty window; the walk and sort alone; a bare list widget filtered and filled).
#include "core/config.h"
#include "window/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

using markora::MainWindow;

namespace markora::test {
/// The two widgets the import stages fill and type into.
struct WindowAccess
{
    static QListWidget* fileList(MainWindow& w) { return w.fileListWidget; }
    static QLineEdit* fileSearch(MainWindow& w) { return w.fileSearch; }
};
} // namespace markora::test

using markora::test::WindowAccess;

namespace {

constexpr int kTop = 50;
constexpr int kSub = 20;
constexpr int kFiles = 100; // kTop * kSub * kFiles = 100,000 images

QTemporaryDir* g_root = nullptr;
MainWindow* g_window = nullptr;

void touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

void makeTree(const QString& root)
{
    const char* extensions[] = {".png", ".jpg", ".JPG", ".jpeg"};
    int n = 0;
    for (int t = 0; t < kTop; ++t) {
        for (int s = 0; s < kSub; ++s) {
            const QString dir = QStringLiteral("%1/set%2/part%3").arg(root).arg(t).arg(s);
            QDir().mkpath(dir);
            for (int f = 0; f < kFiles; ++f, ++n) {
                const QString base = QStringLiteral("%1/img%2").arg(dir).arg(f);
                touch(base + QLatin1String(extensions[n % 4]));
                if (n % 3 == 0)
                    touch(base + QStringLiteral(".json"));
            }
        }
    }
}

QString root() { return g_root->path() + QStringLiteral("/images"); }

void BM_Walk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MainWindow::_findImageFiles(root()));
}

void BM_NaturalSort(benchmark::State& state)
{
    QStringList found = MainWindow::_findImageFiles(root());
    std::shuffle(found.begin(), found.end(), std::mt19937(7));
    for (auto _ : state) {
        QStringList paths = found;
        MainWindow::naturalSort(paths);
        benchmark::DoNotOptimize(paths);
    }
}

void BM_CheckMarks(benchmark::State& state)
{
    const QStringList paths = g_window->scanAllImages(root());
    for (auto _ : state) {
        std::vector<QListWidgetItem*> items;
        items.reserve(static_cast<size_t>(paths.size()));
        for (const QString& path : paths)
            items.push_back(g_window->_newFileItem(path));
        state.PauseTiming();
        for (QListWidgetItem* item : items)
            delete item;
        state.ResumeTiming();
    }
}

void BM_ListFilling(benchmark::State& state)
{
    const QStringList paths = g_window->scanAllImages(root());
    QListWidget* list = WindowAccess::fileList(*g_window);
    for (auto _ : state) {
        state.PauseTiming();
        list->clear();
        std::vector<QListWidgetItem*> items;
        for (const QString& path : paths)
            items.push_back(g_window->_newFileItem(path));
        state.ResumeTiming();
        list->setUniformItemSizes(true);
        list->setUpdatesEnabled(false);
        for (QListWidgetItem* item : items)
            list->addItem(item);
        list->setUpdatesEnabled(true);
        QCoreApplication::processEvents(); // the view lays the rows out
    }
}

/// Runs events until the window's folder scan has ended.
void waitForScan(MainWindow& w)
{
    while (w.folderScanRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_WholeImport(benchmark::State& state)
{
    for (auto _ : state) {
        g_window->importDirImages(root(), std::nullopt, false);
        waitForScan(*g_window);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = WindowAccess::fileList(*g_window)->count();
}

/// The window built on the folder and shown (manual time: until show() returns), then until the
/// first row is listed and named current, then until the list is complete and in order.
void BM_StartWithFolder(benchmark::State& state)
{
    double shown = 0;
    double first = 0;
    double complete = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<MainWindow>(markora::get_config(), root());
        window->show();
        shown += clock.nsecsElapsed() / 1e6;
        while (WindowAccess::fileList(*window)->count() == 0 && window->folderScanRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        first += clock.nsecsElapsed() / 1e6;
        waitForScan(*window);
        complete += clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["shown_ms"] = shown / n;
    state.counters["first_row_ms"] = first / n;
    state.counters["complete_ms"] = complete / n;
}

/// Floor of the window shown: the same window without a folder.
void BM_FloorEmptyWindowShown(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(markora::get_config());
        window->show();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

/// Floor of one keystroke: a bare list widget refilled with the paths containing the text.
void BM_FloorSearchBareList(benchmark::State& state)
{
    const QStringList paths = g_window->scanAllImages(root());
    QListWidget list;
    list.setUniformItemSizes(true);
    list.show();
    bool typed = false;
    for (auto _ : state) {
        const QString text = typed ? QStringLiteral("set") : QStringLiteral("set1");
        typed = !typed;
        QStringList kept;
        for (const QString& path : paths) {
            if (path.contains(text))
                kept << path;
        }
        list.setUpdatesEnabled(false);
        list.clear();
        list.addItems(kept);
        list.setUpdatesEnabled(true);
        QCoreApplication::processEvents();
    }
}

void BM_SearchOneCharacter(benchmark::State& state)
{
    g_window->importDirImages(root(), std::nullopt, false);
    waitForScan(*g_window);
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        // Alternates "set1" (5,500 rows) and "set" (all rows): one character per iteration.
        WindowAccess::fileSearch(*g_window)->setText(typed ? QStringLiteral("set") : QStringLiteral("set1"));
        typed = !typed;
        QCoreApplication::processEvents();
        // The rescan the keystroke started runs on; the next keystroke replaces it.
    }
    WindowAccess::fileSearch(*g_window)->clear();
    waitForScan(*g_window);
}

} // namespace

BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NaturalSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckMarks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListFilling)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchOneCharacter)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_FloorSearchBareList)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_StartWithFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FloorEmptyWindowShown)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private home: the window makes its user configuration and settings there.
    const QString home = QDir::tempPath() + QStringLiteral("/markora-bench-home");
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());
    QApplication app(argc, argv);
    QTemporaryDir tree;
    g_root = &tree;
    makeTree(root());

    auto window = std::make_unique<MainWindow>(markora::get_config());
    window->show();
    QCoreApplication::processEvents();
    g_window = window.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
