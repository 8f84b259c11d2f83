// load_image_file of a 24-megapixel JPEG with EXIF orientation 6, and its parts.
// Peak memory: /usr/bin/time -v core_image_bench --benchmark_filter=BM_LoadImageFile
#include "bench_images.h"
#include "core/image.h"
#include "core/label_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace markora;

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

/// A 6000x4000 camera-like JPEG whose EXIF block says orientation 6.
const QString& rotatedJpeg()
{
    static const QString path = [] {
        QByteArray bytes = markora::bench::cameraLikeJpeg(6000, 4000, {24, 16, 40}, 3);
        // APP1 Exif segment with one IFD entry: Orientation (274), SHORT, 6.
        const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                      1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
        bytes.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
        const QString file = tempDir().filePath("camera.jpg");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return file;
    }();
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
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 75);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_LoadImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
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
