// load_image_file of a 24-megapixel JPEG with EXIF orientation 6, its parts, and its floor:
// libjpeg-turbo alone decoding the same file.
// Peak memory: /usr/bin/time -v core_image_bench --benchmark_filter=BM_LoadImageFile
#include "bench_images.h"
#include "core/image.h"
#include "core/jpeg.h"
#include "core/label_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <map>
#include <vector>

using namespace markora;

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

/// A camera-like JPEG whose EXIF block says orientation 6, written once per size.
QString rotatedJpeg(int width, int height)
{
    static std::map<std::pair<int, int>, QString> paths;
    QString& path = paths[{width, height}];
    if (path.isEmpty()) {
        QByteArray bytes = markora::bench::cameraLikeJpeg(width, height, {24, 16, 40}, 3);
        // APP1 Exif segment with one IFD entry: Orientation (274), SHORT, 6.
        const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
            1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
        bytes.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
        path = tempDir().filePath(QStringLiteral("camera_%1x%2.jpg").arg(width).arg(height));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    }
    return path;
}

/// 6000x4000, a whole number of 16x16 blocks: turned upright without decoding.
const QString& rotatedJpeg()
{
    static const QString path = rotatedJpeg(6000, 4000);
    return path;
}

QByteArray fileBytes()
{
    QFile file(rotatedJpeg());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_LoadImageFile(benchmark::State& state)
{
    const QString& path = rotatedJpeg();
    for (auto _ : state) {
        const std::optional<QByteArray> data = LabelFile::load_image_file(path);
        if (!data)
            state.SkipWithError("load failed");
    }
}

/// 6000x4004: the bottom row of blocks is partial, so the turn goes through pixels.
void BM_LoadImageFileReencoded(benchmark::State& state)
{
    const QString path = rotatedJpeg(6000, 4004);
    for (auto _ : state) {
        const std::optional<QByteArray> data = LabelFile::load_image_file(path);
        if (!data)
            state.SkipWithError("load failed");
    }
}

/// The floor: libjpeg-turbo alone decoding the same file to RGB pixels.
void BM_BareTurboJpegDecode(benchmark::State& state)
{
    const QByteArray bytes = fileBytes();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling, &colorspace);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (auto _ : state)
        if (tjDecompress2(handle, data, bytes.size(), pixels.data(), width, 0, height, TJPF_RGB, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
    tjDestroy(handle);
}

/// A preview: the decoder's 1/8 reduction of the same file.
void BM_DecodeEighth(benchmark::State& state)
{
    const QByteArray bytes = fileBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(jpeg::decode(bytes, 8));
}

void BM_Decode(benchmark::State& state)
{
    const QByteArray bytes = fileBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(img_data_to_pil(bytes));
}

void BM_ExifOrientation(benchmark::State& state)
{
    const QByteArray bytes = fileBytes();
    for (auto _ : state)
        if (exif_orientation(bytes) != 6)
            state.SkipWithError("orientation not read");
}

void BM_Rotate(benchmark::State& state)
{
    const QImage image = img_data_to_pil(fileBytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(apply_orientation(image, 6));
}

void BM_EncodeJpeg(benchmark::State& state)
{
    const QImage image = apply_orientation(img_data_to_pil(fileBytes()), 6);
    for (auto _ : state) {
        benchmark::DoNotOptimize(jpeg::encode(image, 75));
    }
}

} // namespace

BENCHMARK(BM_LoadImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileReencoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTurboJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExifOrientation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rotate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
