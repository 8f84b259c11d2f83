// Importing a folder of image files (100,000, or MARKORA_BENCH_FILES) in nested directories (empty files with image
// names, a label file beside every third), by stage: the directory walk, the natural sort,
// the check marks (rows made with their label-file test), filling the list, the whole import,
// and typing one character into the search field. The import runs in the background: the
// window is built with the folder, the first row is listed, the list is complete; Open Dir shows
// its first image; each beside its floor (an empty window; the walk and sort alone; a bare list
// widget, and a bare list view over a string list model, filtered and filled; the same window
// opening that one image alone).
// Every image is a hard link to a small PNG and every label file to a small label file, so
// that any of them loads without a dialog; a fresh source file every 50,000 links keeps each
// below the file system's limit of links to one file. With MARKORA_BENCH_TIFF=1 every image is
// a .tif of one page instead, so the import reads each file's TIFF directories for its pages.
// MARKORA_BENCH_TREE names a folder that keeps the tree between runs (made there when it holds
// none), as a million links take minutes.
#include "core/config.h"
#include "core/listed_names.h"
#include "widgets/file_list_widget.h"
#include "window/main_window.h"
#include "window/main_window_p.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QStringListModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include <time.h>

#include <unistd.h>

using markora::MainWindow;

namespace markora::test {
/// The two widgets the import stages fill and type into.
struct WindowAccess
{
    static markora::FileListWidget* fileList(MainWindow& w) { return w.d->fileListWidget; }
    static QLineEdit* fileSearch(MainWindow& w) { return w.d->fileSearch; }
    static bool imageShown(MainWindow& w) { return !w.d->image.isNull(); }
};
} // namespace markora::test

using markora::test::WindowAccess;

namespace {

constexpr int kSub = 20;
constexpr int kFiles = 100; // per folder; kSub * kFiles = 2,000 images in each top folder
constexpr int kLinksPerSource = 50000;

/// The images of the tree: MARKORA_BENCH_FILES rounded up to whole top folders.
int fileCount()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("MARKORA_BENCH_FILES", &ok);
    const int perTop = kSub * kFiles;
    return ok && wanted > 0 ? (wanted + perTop - 1) / perTop * perTop : 100000;
}

/// Every image a one-page TIFF (MARKORA_BENCH_TIFF=1), else PNG content under four names.
bool tiffTree()
{
    return qEnvironmentVariableIntValue("MARKORA_BENCH_TIFF") == 1;
}

QTemporaryDir* g_root = nullptr;
MainWindow* g_window = nullptr;

QString treeFolder()
{
    const QString kept = qEnvironmentVariable("MARKORA_BENCH_TREE");
    return kept.isEmpty() ? g_root->path() : kept;
}

/// The source file of the `n`th link, made on first use: Qt reads images by their content, so
/// one PNG serves every extension.
QByteArray sourceOf(int n, bool label)
{
    static std::vector<QByteArray> images, labels;
    std::vector<QByteArray>& made = label ? labels : images;
    const size_t index = static_cast<size_t>(n / kLinksPerSource);
    while (made.size() <= index) {
        const QString path = QDir(treeFolder())
                                 .filePath(QStringLiteral("%1%2.%3")
                                               .arg(label ? "label" : "image")
                                               .arg(made.size())
                                               .arg(label           ? "json"
                                                       : tiffTree() ? "tif"
                                                                    : "png"));
        if (label) {
            // Every folder holds an img0.png, which each label file names.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "img0.png", "imageData": null, )"
                       R"("imageHeight": 48, "imageWidth": 64})");
        } else {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(QColor(90, 120, 60));
            picture.save(path);
        }
        made.push_back(QFile::encodeName(path));
    }
    return made[index];
}

void makeTree(const QString& root)
{
    const char* const mixed[] = {".png", ".jpg", ".JPG", ".jpeg"};
    const char* const tiffs[] = {".tif", ".tif", ".TIF", ".tiff"};
    const char* const* extensions = tiffTree() ? tiffs : mixed;
    const int top = fileCount() / (kSub * kFiles);
    int n = 0;
    int labels = 0;
    for (int t = 0; t < top; ++t) {
        for (int s = 0; s < kSub; ++s) {
            const QString dir = QStringLiteral("%1/set%2/part%3").arg(root).arg(t).arg(s);
            QDir().mkpath(dir);
            for (int f = 0; f < kFiles; ++f, ++n) {
                const QString base = QStringLiteral("%1/img%2").arg(dir).arg(f);
                if (::link(sourceOf(n, false).constData(), QFile::encodeName(base + QLatin1String(extensions[n % 4])))
                        != 0
                    || (n % 3 == 0
                        && ::link(sourceOf(labels++, true).constData(), QFile::encodeName(base + ".json")) != 0)) {
                    std::perror("link");
                    std::exit(1);
                }
            }
        }
    }
}

QString root()
{
    return treeFolder() + QStringLiteral("/images");
}

void BM_Walk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MainWindow::findImageFiles(root()));
}

void BM_NaturalSort(benchmark::State& state)
{
    QStringList found = MainWindow::findImageFiles(root());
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
        std::vector<markora::FileRow> rows;
        rows.reserve(static_cast<size_t>(paths.size()));
        markora::ListedNames labelFiles; // as a scan asks
        for (const QString& path : paths)
            rows.push_back({path, labelFiles.exists(MainWindow::labelFilePathFor(path, std::nullopt))});
        benchmark::DoNotOptimize(rows);
    }
}

void BM_ListFilling(benchmark::State& state)
{
    const QStringList paths = g_window->scanAllImages(root());
    markora::FileListWidget* list = WindowAccess::fileList(*g_window);
    for (auto _ : state) {
        state.PauseTiming();
        list->files()->clear();
        std::vector<markora::FileRow> rows;
        for (const QString& path : paths)
            rows.push_back(g_window->newFileRow(path));
        state.ResumeTiming();
        list->files()->setRows(std::move(rows));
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

/// File > Open Dir on the folder: until its first image is shown (the scan still running), and
/// until the list is complete.
void BM_OpenDirFirstImage(benchmark::State& state)
{
    double first = 0;
    double complete = 0;
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(markora::get_config());
        window->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window->importDirImages(root(), std::nullopt, true);
        while (!WindowAccess::imageShown(*window) && (window->folderScanRunning() || window->loading()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the first paint
        first += clock.nsecsElapsed() / 1e6;
        if (!WindowAccess::imageShown(*window))
            state.SkipWithError("no image was shown");
        waitForScan(*window);
        complete += clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_image_ms"] = first / n;
    state.counters["complete_ms"] = complete / n;
}

/// Floor of the first image shown: the same window loading that one file, without a folder.
void BM_FloorOpenOneImage(benchmark::State& state)
{
    const QString first
        = root() + (tiffTree() ? QStringLiteral("/set0/part0/img1.tif") : QStringLiteral("/set0/part0/img1.jpg"));
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(markora::get_config());
        window->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window->loadFile(first);
        while (window->loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the first paint
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!WindowAccess::imageShown(*window))
            state.SkipWithError("no image was shown");
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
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

/// CPU time of the calling thread: what the GUI thread spends, apart from the background scan
/// threads and from waiting for a core on a busy machine.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/// Types "set1" (set1, set10-set19, set100-…: 22,000 of 100,000 rows) and "set" (all rows) in turn, one
/// character per iteration, and reports the GUI thread's time for each direction.
template <typename Type> void measureKeystrokes(benchmark::State& state, Type type)
{
    bool typed = false;
    double narrowing = 0, widening = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        type(typed ? QStringLiteral("set") : QStringLiteral("set1"));
        QCoreApplication::processEvents();
        (typed ? widening : narrowing) += threadCpuMs() - start;
        typed = !typed;
    }
    const double half = static_cast<double>(state.iterations()) / 2;
    state.counters["gui_ms_narrowing"] = narrowing / half;
    state.counters["gui_ms_widening"] = widening / half;
}

QStringList containing(const QStringList& paths, const QString& text)
{
    QStringList kept;
    for (const QString& path : paths) {
        if (path.contains(text))
            kept << path;
    }
    return kept;
}

/// Floor of one keystroke: a bare list widget refilled with the paths containing the text.
void BM_FloorSearchBareList(benchmark::State& state)
{
    const QStringList paths = g_window->scanAllImages(root());
    QListWidget list;
    list.setUniformItemSizes(true);
    list.show();
    measureKeystrokes(state, [&](const QString& text) {
        const QStringList kept = containing(paths, text);
        list.setUpdatesEnabled(false);
        list.clear();
        list.addItems(kept);
        list.setUpdatesEnabled(true);
    });
}

/// A tighter floor of one keystroke: a bare list view over a string list model, given the
/// paths containing the text.
void BM_FloorSearchBareListView(benchmark::State& state)
{
    const QStringList paths = g_window->scanAllImages(root());
    QStringListModel model;
    QListView list;
    list.setUniformItemSizes(true);
    list.setModel(&model);
    list.show();
    measureKeystrokes(state, [&](const QString& text) { model.setStringList(containing(paths, text)); });
}

/// The barest floor of one keystroke: the same substring match over a vector of the paths in a
/// plain loop, keeping the numbers of the rows that match.
void BM_FloorSearchBareLoop(benchmark::State& state)
{
    const QStringList found = g_window->scanAllImages(root());
    const std::vector<QString> paths(found.begin(), found.end());
    std::vector<int> kept;
    measureKeystrokes(state, [&](const QString& text) {
        const std::u16string_view units(
            reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
        kept.clear();
        for (size_t row = 0; row < paths.size(); ++row) {
            const std::u16string_view path(
                reinterpret_cast<const char16_t*>(paths[row].utf16()), static_cast<size_t>(paths[row].size()));
            if (path.find(units) != std::u16string_view::npos)
                kept.push_back(static_cast<int>(row));
        }
        benchmark::DoNotOptimize(kept.data());
    });
}

void BM_SearchOneCharacter(benchmark::State& state)
{
    g_window->importDirImages(root(), std::nullopt, false);
    waitForScan(*g_window);
    QCoreApplication::processEvents();
    // The rescan a keystroke starts runs on; later keystrokes leave it running.
    measureKeystrokes(state, [](const QString& text) { WindowAccess::fileSearch(*g_window)->setText(text); });
}

} // namespace

BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NaturalSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckMarks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListFilling)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchOneCharacter)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_FloorSearchBareLoop)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_FloorSearchBareList)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_FloorSearchBareListView)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_StartWithFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FloorEmptyWindowShown)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDirFirstImage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FloorOpenOneImage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
    // A kept tree is made once per count: its marker names the count it holds.
    QFile marker(treeFolder() + QStringLiteral("/files-%1%2").arg(fileCount()).arg(tiffTree() ? "-tif" : ""));
    if (!marker.exists()) {
        QDir(root()).removeRecursively();
        QDir().mkpath(treeFolder());
        makeTree(root());
        marker.open(QIODevice::WriteOnly);
    }

    auto window = std::make_unique<MainWindow>(markora::get_config());
    window->show();
    QCoreApplication::processEvents();
    g_window = window.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
