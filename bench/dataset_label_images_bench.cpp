// markora-dataset export (image.png, class.png, instance.png, labels.txt per label file) of
// 12-megapixel camera-like JPEGs, per file on one core, beside:
//   - the floor: the bare libraries doing the unavoidable part, TurboJPEG decoding each JPEG and
//     libpng encoding its pixels as image.png at the same zlib level;
//   - the peer: bench/python_label_images_peer.py, the same four outputs with PIL and NumPy, at
//     PIL's default level (what a plain script writes) and at the same level.
// Every run is a whole process (or, for the floor, the same loop in this one) over the same files;
// the figures are wall time, CPU time and page faults per file.
//
//   MARKORA_BENCH_FILES=8 build/bench/bench/dataset_label_images_bench
#include "bench_images.h"

#include "core/json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace markora;

namespace {

// Compares the cost per file of three ways to turn large JPEGs into PNG output: the project's
// export program, a Python script and a bare decode and encode loop. data() makes the images and
// label files on first use, and the benchmarks work on that same set. The two programs are started
// through run(), which measures the child process, while the floor measures its own process; both
// put their figures in a ChildRun, which report() turns into time and counters. Output goes to a
// temporary folder that lasts one iteration, so its size is summed before the folder is removed.
constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;
constexpr int SHAPES = 12;

int file_count()
{
    const char* given = std::getenv("MARKORA_BENCH_FILES");
    // Text that is not a number becomes 0, and that, like a negative count, falls back to 6.
    const int count = given ? std::atoi(given) : 6;
    return count > 0 ? count : 6;
}

/// The label files, each beside its own JPEG, made once for every benchmark.
struct Data
{
    QTemporaryDir dir;
    std::vector<std::string> files;
    std::vector<std::string> images;
};

Data& data()
{
    static Data* d = [] {
        auto* made = new Data;
        std::mt19937 random(3);
        std::uniform_real_distribution<double> x(200, WIDTH - 200), y(200, HEIGHT - 200), radius(80, 700);
        const char* labels[] = {"car", "person", "tree", "road", "sign"};
        for (int f = 0; f < file_count(); ++f) {
            const QString stem = QStringLiteral("photo_%1").arg(f, 3, 10, QLatin1Char('0'));
            // The arguments vary with f, so the files do not all hold the same picture.
            const QByteArray jpeg
                = bench::cameraLikeJpeg(WIDTH, HEIGHT, {37 + f, 53, 71}, 11u + static_cast<quint32>(f));
            QFile image(made->dir.filePath(stem + ".jpg"));
            if (!image.open(QIODevice::WriteOnly) || image.write(jpeg) != jpeg.size())
                throw std::runtime_error("cannot write the test image");
            image.close();
            Json shapes = Json::array();
            for (int s = 0; s < SHAPES; ++s) {
                const double cx = x(random), cy = y(random), r = radius(random);
                Json points = Json::array();
                for (int k = 0; k < 24; ++k) {
                    // The radius factor steps through 0.6, 0.7, 0.8, 0.9 and 1.0 to give a jagged
                    // outline. For s = 0 and k = 1, 7 % 5 is 2 and the factor is 0.6 + 0.4 * 2 / 4
                    // = 0.8.
                    const double a = 2 * M_PI * k / 24, rr = r * (0.6 + 0.4 * ((k * 7 + s) % 5) / 4.0);
                    // A centre may be 200 pixels from the edge with a radius of up to 700, so
                    // vertices are held to 0..3999 and 0..2999.
                    points.push_back({std::clamp(cx + rr * std::cos(a), 0.0, WIDTH - 1.0),
                        std::clamp(cy + rr * std::sin(a), 0.0, HEIGHT - 1.0)});
                }
                // Shapes 3, 7 and 11 of the 12 are line strips, so the export has open lines to
                // draw as well as filled areas.
                shapes.push_back({{"label", labels[s % 5]}, {"points", points}, {"group_id", nullptr},
                    {"shape_type", s % 4 == 3 ? "linestrip" : "polygon"}, {"flags", Json::object()}});
            }
            const Json label = {{"version", "5.1.1"}, {"flags", Json::object()}, {"shapes", shapes},
                {"imagePath", (stem + ".jpg").toStdString()}, {"imageData", nullptr}, {"imageHeight", HEIGHT},
                {"imageWidth", WIDTH}};
            QFile file(made->dir.filePath(stem + ".json"));
            const QByteArray text = QByteArray::fromStdString(label.dump());
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                throw std::runtime_error("cannot write the test label file");
            made->files.push_back(file.fileName().toStdString());
            made->images.push_back(image.fileName().toStdString());
        }
        return made;
    }();
    return *d;
}

struct ChildRun
{
    double wall = 0; // seconds
    // Already includes the system time below, so the two must not be added together.
    double cpu = 0; // user + system seconds
    double system = 0;
    long faults = 0; // minor + major page faults
};

/// Runs `argv` with output to /dev/null and returns what it cost.
ChildRun run(const std::vector<std::string>& argv)
{
    // The clock starts before the fork, so the wall time covers starting the program as well as
    // its work.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execv needs a null pointer to end the list. It does not search PATH either, so argv[0]
        // has to be a full path.
        args.push_back(nullptr);
        // Only standard output is silenced; error messages from the program still reach the
        // terminal.
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(127);
        execv(args[0], args.data());
        // Reached only when execv fails. Leaving by _exit keeps the child from running the
        // parent's exit handlers, and the non-zero code makes the parent throw.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    // Returns the usage of this one child, unlike getrusage(RUSAGE_CHILDREN), which would add up
    // earlier runs too.
    wait4(pid, &status, 0, &usage);
    ChildRun result;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The message reads argv[1], so callers must pass the program and at least one argument.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + argv[0] + " " + argv[1]);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    result.system = seconds(usage.ru_stime);
    result.cpu = seconds(usage.ru_utime) + result.system;
    result.faults = usage.ru_minflt + usage.ru_majflt;
    return result;
}

/// Bytes of the image.png files under `out`, per file.
double image_png_bytes(const QString& out, const char* name)
{
    qint64 total = 0;
    // The name is a wildcard filter applied in subfolders too: "image.png" leaves out the other
    // PNGs of an export, while the floor passes "*.png" to count its numbered files.
    QDirIterator it(out, {QString::fromLatin1(name)}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return static_cast<double>(total) / static_cast<double>(data().files.size());
}

void report(benchmark::State& state, const ChildRun& r)
{
    const double files = static_cast<double>(data().files.size());
    // The time set here counts only for benchmarks registered with UseManualTime. The counters are
    // assigned, not summed, so they describe the last iteration, which is the only one under
    // Iterations(1). A wall time of 3 s over 6 files shows as 500 ms per file.
    state.SetIterationTime(r.wall);
    state.counters["ms_per_file"] = r.wall * 1000 / files;
    state.counters["cpu_ms_per_file"] = r.cpu * 1000 / files;
    state.counters["sys_ms_per_file"] = r.system * 1000 / files;
    state.counters["faults_per_file"] = static_cast<double>(r.faults) / files;
}

/// markora-dataset export at --png-level range(0).
void BM_MarkoraExport(benchmark::State& state)
{
    Data& d = data();
    for (auto _ : state) {
        QTemporaryDir out;
        std::vector<std::string> argv {MARKORA_DATASET_EXE, "export"};
        argv.insert(argv.end(), d.files.begin(), d.files.end());
        argv.insert(argv.end(),
            {"--out", out.path().toStdString(), "--jobs", "1", "--png-level", std::to_string(state.range(0))});
        report(state, run(argv));
        state.counters["image_png_bytes"] = image_png_bytes(out.path(), "image.png");
    }
}
BENCHMARK(BM_MarkoraExport)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/// The peer at PIL's default level (range(0) < 0) or at level range(0).
void BM_Peer(benchmark::State& state)
{
    Data& d = data();
    for (auto _ : state) {
        QTemporaryDir out;
        std::vector<std::string> argv {"/usr/bin/python3", MARKORA_SOURCE_DIR "/bench/python_label_images_peer.py"};
        argv.insert(argv.end(), d.files.begin(), d.files.end());
        argv.insert(argv.end(), {"--out", out.path().toStdString()});
        // With -1 the option is left out altogether, so the script picks its own level.
        if (state.range(0) >= 0)
            argv.insert(argv.end(), {"--png-level", std::to_string(state.range(0))});
        report(state, run(argv));
        state.counters["image_png_bytes"] = image_png_bytes(out.path(), "image.png");
    }
}
BENCHMARK(BM_Peer)->Arg(-1)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void write_png_file(const std::string& path, const unsigned char* rgb, int width, int height, int level)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where the structures and the file are
    // released before the exception is thrown. png and info are not changed after this line, so
    // their values still hold after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed");
    }
    png_init_io(png, file);
    // Has to come before the header and rows are written, as does the image description below.
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows must be packed without padding, three bytes a pixel: at width 4,000, row 2 starts at
    // byte 24,000. The cast makes the product 64-bit on common platforms, so large images do not
    // overflow an int.
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

/// The floor, in this process: read each JPEG, decode it with TurboJPEG into one reused RGB
/// buffer, write it with libpng at level range(0) and its default filters.
void BM_FloorDecodeEncode(benchmark::State& state)
{
    Data& d = data();
    for (auto _ : state) {
        QTemporaryDir out;
        rusage before {}, after {};
        // These totals cover the process since it started, so the same reading is taken after the
        // loop and subtracted.
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        tjhandle decoder = tjInitDecompress();
        // Kept outside the loop so that its memory is reused. A 4,000 by 3,000 image needs
        // 36,000,000 bytes, and later images of that size cause no new allocation.
        std::vector<unsigned char> rgb;
        for (std::size_t i = 0; i < d.images.size(); ++i) {
            QFile file(QString::fromStdString(d.images[i]));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the test image");
            const QByteArray jpeg = file.readAll();
            int width = 0, height = 0, subsampling = 0, colourspace = 0;
            const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
            tjDecompressHeader3(
                decoder, bytes, static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling, &colourspace);
            rgb.resize(static_cast<std::size_t>(width) * height * 3);
            // A pitch of 0 means tightly packed rows, the layout that write_png_file expects.
            if (tjDecompress2(
                    decoder, bytes, static_cast<unsigned long>(jpeg.size()), rgb.data(), width, 0, height, TJPF_RGB, 0)
                != 0)
                throw std::runtime_error(tjGetErrorStr2(decoder));
            write_png_file(out.filePath(QStringLiteral("%1.png").arg(i)).toStdString(), rgb.data(), width, height,
                static_cast<int>(state.range(0)));
        }
        tjDestroy(decoder);
        ChildRun r;
        // The wall time is taken before the second usage reading and before the output folder is
        // scanned, so neither is part of it.
        r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        getrusage(RUSAGE_SELF, &after);
        const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        r.system = seconds(after.ru_stime) - seconds(before.ru_stime);
        // Uses the system time set on the line above, so that the total means the same as in
        // run().
        r.cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + r.system;
        r.faults = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        report(state, r);
        state.counters["image_png_bytes"] = image_png_bytes(out.path(), "*.png");
    }
}
BENCHMARK(BM_FloorDecodeEncode)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
