// COCO export of label files that name camera photos (24-megapixel JPEGs; with argument 1 half of
// them turned by EXIF, which the export writes upright), one shape each, on one core: milliseconds per file beside two
// figures measured on the same files in the same run. The floor is the bare libraries doing what the export must: parse
// the label file (nlohmann), read the JPEG's head and its frame header (TurboJPEG), write the
// JSON. The second is what one file cost when its image was decoded to learn its size: one
// full-size TurboJPEG decode.
#include "bench_images.h"
#include "dataset/dataset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <vector>

using namespace markora;

namespace {

constexpr int PHOTOS = 8;
constexpr int FILES = 200;
constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;
constexpr qint64 HEAD = 256 * 1024;

/// The JPEG with an EXIF block whose one entry is the orientation (as a camera held upright writes).
QByteArray withOrientation(QByteArray jpeg, int orientation)
{
    const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0,
        0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0, 0};
    jpeg.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
    return jpeg;
}

struct Photos
{
    QTemporaryDir dir;
    QStringList files;
    QStringList photos;
};

Photos& photos(bool someTurned)
{
    static Photos upright, mixed;
    Photos& d = someTurned ? mixed : upright;
    if (d.files.isEmpty()) {
        for (int p = 0; p < PHOTOS; ++p) {
            const QByteArray jpeg = bench::cameraLikeJpeg(WIDTH, HEIGHT, {7 + p, 11, 13}, static_cast<quint32>(p + 1));
            const QString name = QStringLiteral("photo%1.jpg").arg(p);
            QFile file(d.dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(someTurned && p % 2 ? withOrientation(jpeg, 6) : jpeg);
            d.photos << file.fileName();
        }
        const Json shapes
            = Json::array({{{"label", "car"}, {"points", {{100.5, 200.0}, {900.0, 210.25}, {850.0, 1200.0}}},
                {"group_id", nullptr}, {"shape_type", "polygon"}, {"flags", Json::object()}}});
        for (int f = 0; f < FILES; ++f) {
            const QString file = d.dir.filePath(QStringLiteral("label%1.json").arg(f, 4, 10, QLatin1Char('0')));
            const bool turned = someTurned && (f % PHOTOS) % 2;
            LabelFile().save(file, shapes, QStringLiteral("photo%1.jpg").arg(f % PHOTOS), turned ? WIDTH : HEIGHT,
                turned ? HEIGHT : WIDTH);
            d.files << file;
        }
    }
    return d;
}

/// Files per second; a file's time is its inverse.
void perFile(benchmark::State& state, int files)
{
    state.SetItemsProcessed(static_cast<int64_t>(files) * state.iterations());
}

void BM_ExportCocoOfPhotos(benchmark::State& state)
{
    const Photos& d = photos(state.range(0) != 0);
    ExchangeOptions options;
    options.jobs = 1;
    for (auto _ : state) {
        QTemporaryDir out;
        const ExchangeReport report = export_coco(d.files, out.path(), options);
        if (exit_status(report) != 0)
            state.SkipWithError("the export failed");
    }
    perFile(state, FILES);
}

/// The bare libraries: the label file parsed, the photo's head read and its frame header taken.
void BM_FloorParseAndJpegHeader(benchmark::State& state)
{
    const Photos& d = photos(false);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        QTemporaryDir out;
        nlohmann::json images = nlohmann::json::array(), annotations = nlohmann::json::array();
        for (const QString& path : d.files) {
            QFile label(path);
            label.open(QIODevice::ReadOnly);
            const QByteArray text = label.readAll();
            const nlohmann::json doc = nlohmann::json::parse(text.constBegin(), text.constEnd());
            QFile photo(QFileInfo(path).dir().filePath(QString::fromStdString(doc["imagePath"].get<std::string>())));
            photo.open(QIODevice::ReadOnly);
            const QByteArray head = photo.read(HEAD);
            int width = 0, height = 0, subsampling = 0, colours = 0;
            tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(head.constData()),
                static_cast<unsigned long>(head.size()), &width, &height, &subsampling, &colours);
            images.push_back({{"file_name", doc["imagePath"]}, {"width", width}, {"height", height}});
            for (const auto& shape : doc["shapes"])
                annotations.push_back({{"segmentation", shape["points"]}, {"category", shape["label"]}});
        }
        const std::string written = nlohmann::json {{"images", images}, {"annotations", annotations}}.dump();
        QFile file(QDir(out.path()).filePath("annotations.json"));
        file.open(QIODevice::WriteOnly);
        file.write(written.data(), static_cast<qint64>(written.size()));
    }
    tjDestroy(handle);
    perFile(state, FILES);
}

/// One full-size decode of a photo: what a file cost when the size came from its pixels.
void BM_DecodeOnePhoto(benchmark::State& state)
{
    const Photos& d = photos(false);
    QFile photo(d.photos.front());
    photo.open(QIODevice::ReadOnly);
    const QByteArray bytes = photo.readAll();
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    for (auto _ : state)
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<unsigned long>(bytes.size()), pixels.data(), WIDTH, 0, HEIGHT, TJPF_RGB, 0);
    tjDestroy(handle);
    perFile(state, 1);
}

} // namespace

BENCHMARK(BM_ExportCocoOfPhotos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FloorParseAndJpegHeader)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeOnePhoto)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
