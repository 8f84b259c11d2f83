// labels stats and lint over a folder of label files (default 10,000 files of 100 polygons of
// 8 points, each beside one shared PNG), with 1 and 2 jobs, in files per second; the floor is
// reading and parsing the same files with the JSON library and nothing else.
//   MARKORA_BENCH_FILES=N overrides the number of files.
#include "dataset/file_jobs.h"
#include "dataset/label_document.h"
#include "dataset/label_lint.h"
#include "dataset/label_stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace markora;

namespace {

// Measures how fast a folder of generated label files can be parsed, counted and linted. files()
// writes the folder on its first call and totalBytes() sums its size; main calls the latter up
// front, so the benchmarks find both ready. Each benchmark hands run_file_jobs one callback that
// handles a file and a second that takes its result, then passes the bytes to report() for the
// rates. The generated content is part of the test: the statistics run checks the shape count and
// the lint run expects no findings.
constexpr int kPolygons = 100;
constexpr int kPoints = 8;

int fileCount()
{
    // Yields 0 when the variable is unset or not a number, so these cases, like a negative number,
    // fall back to 10,000.
    const int n = qEnvironmentVariableIntValue("MARKORA_BENCH_FILES");
    return n > 0 ? n : 10000;
}

/// The folder of label files, written once per run: star-shaped polygons (never crossing
/// themselves) at random places inside a 4000 x 3000 image.
const QStringList& files()
{
    static QTemporaryDir dir;
    static QStringList list;
    // A filled list marks the work as done. Nothing locks it, so the first call has to finish
    // before several threads can call this.
    if (!list.isEmpty())
        return list;
    QImage(4000, 3000, QImage::Format_RGB32).save(dir.filePath("image.png"));
    QRandomGenerator rng(7);
    for (int f = 0; f < fileCount(); ++f) {
        Json shapes = Json::array();
        for (int s = 0; s < kPolygons; ++s) {
            // A vertex lies less than 80 pixels from its centre, and centres keep 100 pixels from
            // the edges, so coordinates stay within about 20 to 3,980 across and 20 to 2,980 down.
            const double cx = 100 + rng.bounded(3800.0), cy = 100 + rng.bounded(2800.0);
            Json points = Json::array();
            for (int p = 0; p < kPoints; ++p) {
                // The angle grows in steps of 45 degrees and only the radius, 20 to 80, is random.
                // Going round the centre in order is what keeps the outline from crossing itself.
                const double angle = 2 * M_PI * p / kPoints, r = 20 + rng.bounded(60.0);
                points.push_back(Json::array({cx + r * std::cos(angle), cy + r * std::sin(angle)}));
            }
            // Labels repeat every 12 shapes and every third shape is flagged, so the statistics
            // have several labels and both flag values to count.
            shapes.push_back(Json {{"label", "label_" + std::to_string(s % 12)}, {"points", std::move(points)},
                {"group_id", nullptr}, {"shape_type", "polygon"}, {"flags", Json {{"occluded", s % 3 == 0}}}});
        }
        const Json doc {{"version", "5.1.1"}, {"flags", Json {{"night", f % 2 == 0}}}, {"shapes", std::move(shapes)},
            {"imagePath", "image.png"}, {"imageData", nullptr}, {"imageHeight", 3000}, {"imageWidth", 4000}};
        const QString name = dir.filePath(QStringLiteral("%1.json").arg(f, 5, 10, QLatin1Char('0')));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        const std::string text = doc.dump(2, ' ', false);
        file.write(text.data(), static_cast<qint64>(text.size()));
        list.append(name);
    }
    return list;
}

std::size_t totalBytes()
{
    static std::size_t total = 0;
    // Zero means not yet summed. The sum reads file sizes only, and the first call also causes the
    // files to be written.
    if (!total)
        for (const QString& f : files())
            total += static_cast<std::size_t>(QFileInfo(f).size());
    return total;
}

void report(benchmark::State& state, std::size_t bytes)
{
    // A rate counter is divided by the measured time, so the raw totals go in here: files times
    // iterations, and megabytes of 1,000,000 bytes.
    state.counters["files/s"] = benchmark::Counter(
        static_cast<double>(files().size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

/// The floor: read each file and parse it into a JSON document, nothing more.
void BM_FloorReadAndParse(benchmark::State& state)
{
    const QStringList& list = files();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Atomic because the callback below may run on two threads at once.
        std::atomic<std::size_t> total {0};
        run_file_jobs(
            static_cast<std::size_t>(list.size()), static_cast<int>(state.range(0)),
            [&](std::size_t i) {
                QFile file(list[static_cast<int>(i)]);
                file.open(QIODevice::ReadOnly);
                const QByteArray data = file.readAll();
                total += static_cast<std::size_t>(data.size());
                benchmark::DoNotOptimize(Json::parse(data.constBegin(), data.constEnd()));
            },
            [](std::size_t) { return true; });
        bytes += total;
    }
    report(state, bytes);
}

void BM_LabelsStats(benchmark::State& state)
{
    const QStringList& list = files();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // One slot per file lets each job write its own result without a lock. The merging
        // callback must see slot i only after the job for i is done, and since total has no lock
        // either, merges must not overlap.
        std::vector<LabelStats> per_file(static_cast<std::size_t>(list.size()));
        LabelStats total;
        run_file_jobs(
            per_file.size(), static_cast<int>(state.range(0)),
            [&](std::size_t i) {
                const LabelDocument doc = LabelDocument::read(list[static_cast<int>(i)]);
                per_file[i].add(doc);
            },
            [&](std::size_t i) {
                total.merge(per_file[i]);
                // Emptied as soon as it is merged, so the per-file results do not all stay in
                // memory until the end.
                per_file[i] = LabelStats();
                return true;
            });
        // Guards against timing a run that skipped work: 10,000 files must give 1,000,000 shapes.
        if (total.shapes != static_cast<long long>(list.size()) * kPolygons)
            state.SkipWithError("wrong count");
        bytes += totalBytes();
    }
    report(state, bytes);
}

void BM_Lint(benchmark::State& state)
{
    const QStringList& list = files();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::atomic<std::size_t> findings {0};
        run_file_jobs(
            static_cast<std::size_t>(list.size()), static_cast<int>(state.range(0)),
            [&](std::size_t i) {
                const LabelDocument doc = LabelDocument::read(list[static_cast<int>(i)]);
                findings += lint_label_document(doc, {}).findings.size();
            },
            [](std::size_t) { return true; });
        // A finding means that the generator and the lint rules no longer agree, and the time
        // would then include building findings.
        if (findings)
            state.SkipWithError("the generated files should be clean");
        bytes += totalBytes();
    }
    report(state, bytes);
}

// Wall time is needed here because the rates divide by it; the calling thread's CPU time would
// leave out work done on other threads.
BENCHMARK(BM_FloorReadAndParse)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelsStats)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lint)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The application object is created first and lives until the benchmarks have finished.
// Initialize() comes before the files are written and takes its own options out of the arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    totalBytes(); // the files are written before the first measurement
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
