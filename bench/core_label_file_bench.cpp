// Label file load and save: 1,000 / 10,000 / 50,000 / 100,000 polygons of 20 points, without
// image data and with an embedded 12-megapixel JPEG. Base64 alone is measured for comparison,
// saving beside the JSON library's own pretty printer writing the same document to a file, and a
// load beside simdjson reading the same file and parsing it into its own document
// (BM_ParseFloor) and beside simdjson visiting every value of it without the costs of fresh
// memory (BM_WalkFloor).
// Peak memory: /usr/bin/time -v core_label_file_bench --benchmark_filter=<one case>
#include "bench_images.h"
#include "core/image.h"
#include "core/image_buffer.h"
#include "core/label_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace markora;

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

/// Shape entries as the window builds them: full-precision image coordinates.
const Json& polygons(int count)
{
    static std::map<int, Json> cache;
    auto it = cache.find(count);
    if (it != cache.end())
        return it->second;
    QRandomGenerator rng(1);
    Json shapes = Json::array();
    for (int i = 0; i < count; ++i) {
        Json points = Json::array();
        for (int p = 0; p < 20; ++p)
            points.push_back(Json::array({rng.bounded(4000.0), rng.bounded(3000.0)}));
        Json entry = Json::object();
        entry["label"] = "label_" + std::to_string(i % 30);
        entry["points"] = std::move(points);
        entry["group_id"] = nullptr;
        entry["shape_type"] = "polygon";
        entry["flags"] = Json::object();
        shapes.push_back(std::move(entry));
    }
    return cache.emplace(count, std::move(shapes)).first->second;
}

/// A 4000x3000 JPEG with smooth content and some grain, about the size a camera gives.
const QByteArray& jpeg12mp()
{
    static const QByteArray data = markora::bench::cameraLikeJpeg(4000, 3000, {16, 12, 28}, 2);
    return data;
}

/// Without embedded data the label file names a small image beside it.
void saveCase(const QString& path, int count, bool withImage)
{
    if (withImage) {
        LabelFile().save(path, polygons(count), "image.jpg", 3000, 4000, jpeg12mp());
        return;
    }
    const QString small = tempDir().filePath("small.png");
    if (!QFileInfo::exists(small)) {
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::gray);
        image.save(small);
    }
    LabelFile().save(path, polygons(count), "small.png", 2, 3);
}

QString fileFor(int count, bool withImage)
{
    return tempDir().filePath(QStringLiteral("shapes_%1_%2.json").arg(count).arg(withImage ? "image" : "plain"));
}

/// The label file of the case a bench runs (polygons, with an image or not), saved if not yet.
QString savedCase(const benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool withImage = state.range(1) != 0;
    const QString path = fileFor(count, withImage);
    if (!QFileInfo::exists(path))
        saveCase(path, count, withImage);
    return path;
}

void BM_Save(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool withImage = state.range(1) != 0;
    const QString path = fileFor(count, withImage);
    polygons(count);
    if (withImage)
        jpeg12mp();
    for (auto _ : state)
        saveCase(path, count, withImage);
    state.counters["file_MB"] = QFileInfo(path).size() / 1e6;
}

/// The floor of a save without image data: the JSON library's dump(2, ' ', false) of the same
/// document (built once, outside the timing) written to a file the way save writes it.
void BM_SaveLibraryDump(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Json document = Json::object();
    document["version"] = MARKORA_VERSION;
    document["flags"] = Json::object();
    document["shapes"] = polygons(count);
    document["imagePath"] = "small.png";
    document["imageData"] = nullptr;
    document["imageHeight"] = 2;
    document["imageWidth"] = 3;
    const QString path = tempDir().filePath(QStringLiteral("library_%1.json").arg(count));
    for (auto _ : state) {
        const std::string text = document.dump(2, ' ', false);
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Text);
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.commit();
    }
    state.counters["file_MB"] = QFileInfo(path).size() / 1e6;
}

void BM_Load(benchmark::State& state)
{
    const QString path = savedCase(state);
    for (auto _ : state) {
        LabelFile file(path);
        benchmark::DoNotOptimize(file.shapes.data());
    }
}

/// The bare library doing the reader's work: read the file, parse every value. A fresh parser per
/// file, as each load has.
void BM_ParseFloor(benchmark::State& state)
{
    const QString path = savedCase(state);
    for (auto _ : state) {
        simdjson::padded_string bytes;
        if (simdjson::padded_string::load(path.toStdString()).get(bytes))
            state.SkipWithError("cannot read the file");
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(bytes).get(root))
            state.SkipWithError("cannot parse the file");
        benchmark::DoNotOptimize(root);
    }
    state.counters["file_MB"] = QFileInfo(path).size() / 1e6;
}

namespace od = simdjson::ondemand;

/// Visits every value below `value`: keys and strings read, numbers read as doubles.
simdjson::error_code visit(od::value value, double& sum)
{
    od::json_type type;
    if (const auto error = value.type().get(type))
        return error;
    switch (type) {
    case od::json_type::array:
        for (auto item : value.get_array()) {
            od::value element;
            if (auto error = item.get(element); error || (error = visit(element, sum)))
                return error;
        }
        return simdjson::SUCCESS;
    case od::json_type::object:
        for (auto item : value.get_object()) {
            od::field field;
            std::string_view key;
            if (auto error = std::move(item).get(field);
                error || (error = field.unescaped_key().get(key)) || (error = visit(field.value(), sum)))
                return error;
        }
        return simdjson::SUCCESS;
    case od::json_type::number: {
        double number = 0;
        const auto error = value.get_double().get(number);
        sum += number;
        return error;
    }
    case od::json_type::string: {
        std::string_view text;
        const auto error = value.get_string().get(text);
        sum += static_cast<double>(text.size());
        return error;
    }
    case od::json_type::boolean:
        return value.get_bool().error();
    case od::json_type::null:
        return value.is_null().error();
    }
    return simdjson::TAPE_ERROR;
}

/// A second floor, the bare parsing work: simdjson On-Demand visiting every value of the same
/// file with the memory costs taken out. The file is read into huge pages and the parser is kept
/// from one run to the next, so none of its buffers is faulted in again (the reader allocates
/// a fresh parser per file, advised into huge pages).
void BM_WalkFloor(benchmark::State& state)
{
    const QString path = savedCase(state);
    od::parser parser;
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot read the file");
        const size_t size = static_cast<size_t>(file.size());
        size_t allocated = 0;
        std::unique_ptr<char, decltype(&std::free)> bytes(
            static_cast<char*>(markora::large_buffer(size + simdjson::SIMDJSON_PADDING, &allocated)), &std::free);
        if (file.read(bytes.get(), static_cast<qint64>(size)) != static_cast<qint64>(size))
            state.SkipWithError("cannot read the file");
        std::memset(bytes.get() + size, 0, allocated - size);
        od::document document;
        od::object root;
        double sum = 0;
        if (parser.iterate(bytes.get(), size, allocated).get(document) || document.get_object().get(root))
            state.SkipWithError("cannot parse the file");
        for (auto item : root) {
            od::field field;
            std::string_view key;
            if (std::move(item).get(field) || field.unescaped_key().get(key) || visit(field.value(), sum))
                state.SkipWithError("cannot parse the file");
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Base64Encode12mp(benchmark::State& state)
{
    const QByteArray& data = jpeg12mp();
    for (auto _ : state)
        benchmark::DoNotOptimize(b64encode(data));
    state.counters["jpeg_MB"] = data.size() / 1e6;
}

void BM_Base64Decode12mp(benchmark::State& state)
{
    const QByteArray text = b64encode(jpeg12mp());
    for (auto _ : state)
        benchmark::DoNotOptimize(b64decode(text));
}

void cases(benchmark::internal::Benchmark* b)
{
    for (int withImage : {0, 1})
        for (int count : {1000, 10000, 50000, 100000})
            b->Args({count, withImage});
    b->ArgNames({"polygons", "image"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Save)->Apply(cases);
BENCHMARK(BM_SaveLibraryDump)->ArgName("polygons")->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Apply(cases);
BENCHMARK(BM_ParseFloor)->Apply(cases);
BENCHMARK(BM_WalkFloor)->Apply(cases);
BENCHMARK(BM_Base64Encode12mp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode12mp)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
