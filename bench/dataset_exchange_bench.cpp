// Export of 1,000 label files of 100 polygons each to COCO, VOC and YOLO with 1 and 2 jobs: files per
// second and peak memory, beside floors that do the bare library work on the same data (parse
// every label file with nlohmann, dump the same polygons as one JSON file / as YOLO text).
//
// Each run happens in a child process, so that its peak resident memory (ru_maxrss from wait4)
// is its own; the time is the child's wall time.
#include "dataset/dataset.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace markora;

namespace {

constexpr int FILES = 1000;
constexpr int POLYGONS = 100;
constexpr int POINTS = 12;
constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

struct Data
{
    QTemporaryDir dir;
    QStringList files;
};

void fill(Data* d)
{
    {
        QImage image(WIDTH, HEIGHT, QImage::Format_RGB888);
        image.fill(QColor(90, 120, 60));
        image.save(d->dir.filePath("image.png"));
        std::mt19937 random(1);
        std::uniform_real_distribution<double> centre(20, WIDTH - 20), radius(3, 18), jitter(0.7, 1.0);
        const char* labels[] = {"car", "person", "tree", "sign", "bike"};
        for (int f = 0; f < FILES; ++f) {
            Json shapes = Json::array();
            for (int s = 0; s < POLYGONS; ++s) {
                const double cx = centre(random), cy = centre(random) * HEIGHT / WIDTH, r = radius(random);
                Json points = Json::array();
                for (int k = 0; k < POINTS; ++k) {
                    const double a = 2 * M_PI * k / POINTS, rr = r * jitter(random);
                    points.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
                }
                shapes.push_back({{"label", labels[s % 5]}, {"points", points}, {"group_id", nullptr},
                    {"shape_type", "polygon"}, {"flags", Json::object()}});
            }
            const QString file = d->dir.filePath(QStringLiteral("f%1.json").arg(f, 4, 10, QLatin1Char('0')));
            LabelFile().save(file, shapes, "image.png", HEIGHT, WIDTH);
            d->files.append(file);
        }
    }
}

Data& data()
{
    static Data d;
    static const bool made = (fill(&d), true);
    (void)made;
    return d;
}

/// Runs `work` in a child process; returns its wall time in seconds and sets its peak memory (MiB).
double in_child(const std::function<void()>& work, double& peak_mib)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the measured run failed");
    peak_mib = usage.ru_maxrss / 1024.0;
    return seconds;
}

void measure(benchmark::State& state, const std::function<void(const QString& out)>& work)
{
    Data& d = data();
    double peak = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        state.SetIterationTime(in_child([&] { work(out.path()); }, peak));
    }
    state.counters["files/s"] = benchmark::Counter(FILES * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peak;
    (void)d;
}

void BM_ExportCoco(benchmark::State& state)
{
    ExchangeOptions options;
    options.jobs = static_cast<int>(state.range(0));
    measure(state, [&](const QString& out) { export_coco(data().files, out, options); });
}

void BM_ExportYoloSegment(benchmark::State& state)
{
    ExchangeOptions options;
    options.jobs = static_cast<int>(state.range(0));
    options.yolo_task = YoloTask::Segment;
    measure(state, [&](const QString& out) { export_yolo(data().files, out, options); });
}

void BM_ExportVoc(benchmark::State& state)
{
    ExchangeOptions options;
    options.jobs = static_cast<int>(state.range(0));
    measure(state, [&](const QString& out) { export_voc(data().files, out, options); });
}

void BM_ExportYoloDetect(benchmark::State& state)
{
    ExchangeOptions options;
    options.jobs = static_cast<int>(state.range(0));
    measure(state, [&](const QString& out) { export_yolo(data().files, out, options); });
}

Json parse_file(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

/// Floor of COCO: parse every label file and dump its polygons into one JSON file.
void BM_FloorJsonParseAndDump(benchmark::State& state)
{
    measure(state, [](const QString& out) {
        nlohmann::json annotations = nlohmann::json::array();
        for (const QString& path : data().files) {
            const Json doc = parse_file(path);
            for (const Json& shape : doc["shapes"]) {
                std::vector<double> flat;
                for (const Json& p : shape["points"]) {
                    flat.push_back(p[0].get<double>());
                    flat.push_back(p[1].get<double>());
                }
                annotations.push_back({{"segmentation", {flat}}, {"category", shape["label"]}});
            }
        }
        const std::string text = nlohmann::json {{"annotations", annotations}}.dump();
        QFile file(out + "/annotations.json");
        file.open(QIODevice::WriteOnly);
        file.write(text.data(), static_cast<qint64>(text.size()));
    });
}

/// Floor of YOLO: parse every label file and print its normalised polygons into one text file each.
void BM_FloorJsonParseAndYoloText(benchmark::State& state)
{
    measure(state, [](const QString& out) {
        for (const QString& path : data().files) {
            const Json doc = parse_file(path);
            std::FILE* file = std::fopen((out + "/" + QFileInfo(path).completeBaseName() + ".txt").toUtf8(), "w");
            for (const Json& shape : doc["shapes"]) {
                std::fputs("0", file);
                for (const Json& p : shape["points"])
                    std::fprintf(file, " %.6f %.6f", p[0].get<double>() / WIDTH, p[1].get<double>() / HEIGHT);
                std::fputc('\n', file);
            }
            std::fclose(file);
        }
    });
}

} // namespace

BENCHMARK(BM_ExportCoco)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportYoloSegment)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportYoloDetect)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportVoc)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloorJsonParseAndDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FloorJsonParseAndYoloText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
