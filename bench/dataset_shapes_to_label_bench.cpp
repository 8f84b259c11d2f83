// shapes_to_label on a large image with many polygons, and `markora-dataset export` of 100 label
// files of that kind (the real executable, found beside this build's src/app).
#include "dataset/dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

using namespace markora;

namespace {

// Shared by the generated shapes, the mask dimensions and the test photo, so the polygons of the
// exported label files lie inside the photo they name.
constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;
constexpr int POLYGONS = 1000;
constexpr int VERTICES = 20;
constexpr int FILES = 100;

/// Polygons of 20 points around random centres, radii 20-150 px, a few labels and groups.
Json randomShapes(unsigned seed)
{
    // The generator is seeded only from the argument, so a repeated run of the same build works on
    // the same polygons.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> cx(0, WIDTH), cy(0, HEIGHT), radius(20, 150), jitter(0.7, 1.0);
    const char* labels[] = {"car", "person", "tree", "road", "sign"};
    Json shapes = Json::array();
    for (int i = 0; i < POLYGONS; ++i) {
        const double x = cx(rng), y = cy(rng), r = radius(rng);
        Json points = Json::array();
        for (int k = 0; k < VERTICES; ++k) {
            // Vertices step round the centre at even angles (k = 5 is a quarter turn) and only the
            // distance varies, between 0.7 and 1.0 of the radius: 70 to 100 px for a radius of
            // 100.
            const double a = 2 * M_PI * k / VERTICES;
            const double rr = r * jitter(rng);
            // A centre near an edge would put vertices outside the image; they are pulled onto its
            // border, at most 3999 across and 2999 down.
            points.push_back(Json::array({std::clamp(x + rr * std::cos(a), 0.0, WIDTH - 1.0),
                std::clamp(y + rr * std::sin(a), 0.0, HEIGHT - 1.0)}));
        }
        // Labels rotate, 200 polygons each. Every third polygon has a group, its index modulo 50
        // (index 51 gets group 1); the others have null.
        shapes.push_back(
            Json {{"label", labels[i % 5]}, {"points", points}, {"group_id", i % 3 == 0 ? Json(i % 50) : Json(nullptr)},
                {"shape_type", "polygon"}, {"flags", Json::object()}});
    }
    return shapes;
}

void BM_shapes_to_label(benchmark::State& state)
{
    const Json shapes = randomShapes(1);
    // Holds each label that randomShapes can emit, plus the background as 0.
    const LabelNameToValue values {
        {"_background_", 0}, {"car", 1}, {"person", 2}, {"tree", 3}, {"road", 4}, {"sign", 5}};
    for (auto _ : state) {
        // Dimensions go in as rows, then columns: height before width.
        auto labels = shapes_to_label({HEIGHT, WIDTH}, shapes, values);
        benchmark::DoNotOptimize(labels.first.data);
    }
}
BENCHMARK(BM_shapes_to_label)->Unit(benchmark::kMillisecond);

/// The same call on shapes read from the label-file shapes array named by MARKORA_BENCH_SHAPES:
/// the floor of the Python benchmark (bench/python_shapes_to_label.py), on its very shapes.
void BM_shapes_to_label_file(benchmark::State& state)
{
    const char* path = std::getenv("MARKORA_BENCH_SHAPES");
    QFile file(path ? path : "");
    // The null test comes first, so the empty fallback name is never opened. SkipWithError does
    // not leave the function, hence the return.
    if (!path || !file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("MARKORA_BENCH_SHAPES names no readable shapes file");
        return;
    }
    const Json shapes = Json::parse(file.readAll().toStdString());
    LabelNameToValue values {{"_background_", 0}};
    // The map's size is the next free value: with only the background in it, the first label gets
    // 1 and the next new one 2.
    for (const Json& shape : shapes)
        values.emplace(QString::fromStdString(shape["label"].get<std::string>()), static_cast<int>(values.size()));
    for (auto _ : state) {
        auto labels = shapes_to_label({HEIGHT, WIDTH}, shapes, values);
        benchmark::DoNotOptimize(labels.first.data);
    }
}
BENCHMARK(BM_shapes_to_label_file)->Unit(benchmark::kMillisecond);

void BM_shape_to_mask_one_polygon(benchmark::State& state)
{
    const Json shapes = randomShapes(2);
    QVector<QPointF> points;
    // Converted ahead of the loop, so that JSON access is not part of the measured time.
    for (const Json& p : shapes[0]["points"])
        points.append(QPointF(p[0].get<double>(), p[1].get<double>()));
    for (auto _ : state) {
        const cv::Mat mask = shape_to_mask({HEIGHT, WIDTH}, points);
        benchmark::DoNotOptimize(mask.data);
    }
}
BENCHMARK(BM_shape_to_mask_one_polygon)->Unit(benchmark::kMillisecond);

void BM_export_100_files(benchmark::State& state)
{
    const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath("../src/app/markora-dataset");
    if (!QFileInfo(exe).isExecutable()) {
        state.SkipWithError("build the markora-dataset target first");
        return;
    }
    QTemporaryDir dir;
    QImage photo(WIDTH, HEIGHT, QImage::Format_RGB888);
    for (int y = 0; y < HEIGHT; ++y) {
        uchar* row = photo.scanLine(y);
        for (int x = 0; x < WIDTH; ++x) {
            // Red and green end at 249 (3999 / 16 and 2999 / 12), so both ramps fit a byte without
            // wrapping; blue repeats every 256 pixels along the diagonal.
            row[3 * x] = static_cast<uchar>(x / 16);
            row[3 * x + 1] = static_cast<uchar>(y / 12);
            row[3 * x + 2] = static_cast<uchar>((x + y) % 256);
        }
    }
    photo.save(QDir(dir.path()).filePath("photo.jpg"), "JPEG");
    QStringList arguments {"export"};
    for (int i = 0; i < FILES; ++i) {
        // Seeds 100 to 199 give each file its own polygons, while all files name the same photo
        // beside them.
        const Json file {{"version", "5.1.1"}, {"flags", Json::object()}, {"shapes", randomShapes(100 + i)},
            {"imagePath", "photo.jpg"}, {"imageData", nullptr}, {"imageHeight", HEIGHT}, {"imageWidth", WIDTH}};
        const QString name = QDir(dir.path()).filePath(QStringLiteral("frame_%1.json").arg(i, 3, 10, QLatin1Char('0')));
        // Closed by its destructor at the end of each round, so the text is on disk before the
        // exporter starts.
        QFile out(name);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray::fromStdString(file.dump(2, ' ', false)));
        arguments << name;
    }
    arguments << "--out" << QDir(dir.path()).filePath("out");

    for (auto _ : state) {
        QProcess process;
        // Errors go straight to this program's stderr; standard output stays captured for the
        // failure message below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(exe, arguments);
        // No time limit: the measured round lasts until the child has exited.
        process.waitForFinished(-1);
        if (process.exitCode() != 0)
            state.SkipWithError(process.readAllStandardOutput().right(300).constData());
    }
    state.counters["files"] = FILES;
}
// The work happens in a child process, so the wall time is the figure to read; the CPU time covers
// this process alone.
BENCHMARK(BM_export_100_files)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, since the export one finds the executable through
    // applicationDirPath.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
