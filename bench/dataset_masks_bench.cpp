// Masks as data, each beside its floor measured in the same run:
// - saving and reading a 6000 x 4000 mask (its 1-bit PNG) against libpng writing and reading the
//   same 1-bit image from a plain buffer;
// - COCO's compressed run lengths of the mask against a plain run-length loop over its bytes;
// - the union of two polygons of 10,000 vertices each, as the boolean edit does it from shape
//   records (outlines seen before, whose validity is known, and new ones, checked first),
//   against Boost.Geometry's union_ alone on ready-made polygons.
#include "core/heap_tuning.h"
#include "core/mask_png.h"
#include "dataset/coco_rle.h"
#include "dataset/shape_boolean.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace markora;
namespace bg = boost::geometry;

namespace {

constexpr int W = 6000, H = 4000;

/// A photo-sized mask as a brush makes it: a few large blobs and strokes.
const cv::Mat& sceneMask()
{
    static const cv::Mat mask = [] {
        cv::Mat m = cv::Mat::zeros(H, W, CV_8UC1);
        cv::circle(m, {1500, 1500}, 900, 1, cv::FILLED);
        cv::circle(m, {1500, 1500}, 300, 0, cv::FILLED);
        cv::ellipse(m, {4200, 2600}, {1200, 700}, 30, 0, 360, 1, cv::FILLED);
        for (int i = 0; i < 40; ++i)
            cv::line(m, {100 + i * 140, 200}, {300 + i * 130, 3800}, 1, 40);
        return m;
    }();
    return mask;
}

void BM_MaskSaveRead(benchmark::State& state)
{
    const PixelMask mask = PixelMask::fromMat(sceneMask(), {0, 0});
    for (auto _ : state) {
        const QByteArray png = mask_to_png(mask);
        const PixelMask back = mask_from_png(png, {0, 0});
        benchmark::DoNotOptimize(back.box());
    }
}
BENCHMARK(BM_MaskSaveRead)->Unit(benchmark::kMillisecond);

void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct PngSource
{
    const std::vector<unsigned char>* bytes;
    std::size_t at;
};

void readPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    std::memcpy(data, source->bytes->data() + source->at, length);
    source->at += length;
}

/// Floor: libpng writing the packed 1-bit rows of the same mask, then reading them back.
void BM_MaskSaveReadFloorLibpng(benchmark::State& state)
{
    const cv::Mat& mask = sceneMask();
    const int stride = (W + 7) / 8;
    std::vector<unsigned char> packed(std::size_t(stride) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (mask.at<std::uint8_t>(y, x))
                packed[std::size_t(y) * stride + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    std::vector<unsigned char> bytes, row(W);
    for (auto _ : state) {
        bytes.clear();
        png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop wi = png_create_info_struct(w);
        png_set_write_fn(w, &bytes, appendPng, nullptr);
        png_set_IHDR(w, wi, W, H, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
            PNG_FILTER_TYPE_DEFAULT);
        png_write_info(w, wi);
        for (int y = 0; y < H; ++y)
            png_write_row(w, packed.data() + std::size_t(y) * stride);
        png_write_end(w, wi);
        png_destroy_write_struct(&w, &wi);

        PngSource source {&bytes, 0};
        png_structp r = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop ri = png_create_info_struct(r);
        png_set_read_fn(r, &source, readPng);
        png_read_info(r, ri);
        png_set_packing(r);
        png_read_update_info(r, ri);
        for (int y = 0; y < H; ++y)
            png_read_row(r, row.data(), nullptr);
        png_read_end(r, nullptr);
        png_destroy_read_struct(&r, &ri, nullptr);
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_MaskSaveReadFloorLibpng)->Unit(benchmark::kMillisecond);

void BM_CocoRle(benchmark::State& state)
{
    const cv::Mat& mask = sceneMask();
    for (auto _ : state) {
        const std::string counts = rle_counts_to_string(rle_encode(mask));
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(BM_CocoRle)->Unit(benchmark::kMillisecond);

/// Floor: a plain loop counting runs down the columns of the same bytes.
void BM_CocoRleFloorLoop(benchmark::State& state)
{
    const cv::Mat& mask = sceneMask();
    std::vector<std::uint32_t> counts;
    for (auto _ : state) {
        counts.clear();
        std::uint8_t value = 0;
        std::uint32_t run = 0;
        for (int x = 0; x < W; ++x) {
            for (int y = 0; y < H; ++y) {
                const std::uint8_t v = mask.ptr<std::uint8_t>(y)[x] != 0;
                if (v != value) {
                    counts.push_back(run);
                    run = 0;
                    value = v;
                }
                ++run;
            }
        }
        counts.push_back(run);
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(BM_CocoRleFloorLoop)->Unit(benchmark::kMillisecond);

/// A star-shaped polygon of `n` vertices around `centre`, its radius wobbling gently (two such
/// overlapping ones cross twice, so their union is one polygon without holes).
QVector<QPointF> star(int n, QPointF centre, double phase)
{
    QVector<QPointF> points;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double r = 1000 + 80 * std::sin(a * 5 + phase) + 0.5 * std::sin(a * 1301);
        points.append(centre + r * QPointF(std::cos(a), std::sin(a)));
    }
    return points;
}

ShapeRecord polygon(const QVector<QPointF>& points)
{
    ShapeRecord r;
    r.label = "a";
    r.points = points;
    return r;
}

void checkOnePolygon(benchmark::State& state, const QVector<ShapeRecord>& result)
{
    if (result.size() != 1 || result[0].shape_type != QLatin1String("polygon"))
        state.SkipWithError("the union is not one polygon");
}

/// An offset never used before in this process (google benchmark runs each function several
/// times), so that outlines moved by it are new to the edit.
double freshShift()
{
    static double shift = 0;
    return shift += 1.0 / 64;
}

/// The boolean edit from shape records on outlines it has seen before (shapes combined again,
/// results of earlier edits): their validity is known, and only the union is computed.
void BM_UnionKnownOutlines(benchmark::State& state)
{
    const QVector<ShapeRecord> shapes {polygon(star(10000, {3000, 2000}, 0)), polygon(star(10000, {3700, 2300}, 1))};
    boolean_edit(BooleanOp::Union, shapes, 1); // checks both once
    for (auto _ : state) {
        const QVector<ShapeRecord> result = boolean_edit(BooleanOp::Union, shapes, 1);
        checkOnePolygon(state, result);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_UnionKnownOutlines)->Unit(benchmark::kMillisecond);

/// The same on outlines never seen (each round moves them by a new offset, outside the timing):
/// both are checked with boost::geometry::is_valid first.
void BM_UnionNewOutlines(benchmark::State& state)
{
    const QVector<QPointF> a = star(10000, {3000, 2000}, 0), b = star(10000, {3700, 2300}, 1);
    for (auto _ : state) {
        state.PauseTiming();
        const double shift = freshShift();
        QVector<ShapeRecord> shapes {polygon(a), polygon(b)};
        for (ShapeRecord& shape : shapes)
            for (QPointF& p : shape.points)
                p += QPointF(shift, 0);
        state.ResumeTiming();
        const QVector<ShapeRecord> result = boolean_edit(BooleanOp::Union, shapes, 1);
        checkOnePolygon(state, result);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_UnionNewOutlines)->Unit(benchmark::kMillisecond);

/// The part of BM_UnionNewOutlines that turns the records into valid polygons (the check of
/// each outline), on new outlines each round.
void BM_UnionInputs(benchmark::State& state)
{
    const QVector<QPointF> a = star(10000, {3000, 2000}, 0), b = star(10000, {3700, 2300}, 1);
    for (auto _ : state) {
        state.PauseTiming();
        const double shift = freshShift();
        ShapeRecord ra = polygon(a), rb = polygon(b);
        for (ShapeRecord* shape : {&ra, &rb})
            for (QPointF& p : shape->points)
                p += QPointF(shift, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(geometry::area_of(ra));
        benchmark::DoNotOptimize(geometry::area_of(rb));
    }
}
BENCHMARK(BM_UnionInputs)->Unit(benchmark::kMillisecond);

void BM_UnionFloorBoostGeometry(benchmark::State& state)
{
    const auto make = [](const QVector<QPointF>& points) {
        geometry::Polygon p;
        for (const QPointF& q : points)
            bg::append(p.outer(), geometry::Point(q.x(), q.y()));
        bg::correct(p);
        return p;
    };
    const geometry::Polygon a = make(star(10000, {3000, 2000}, 0)), b = make(star(10000, {3700, 2300}, 1));
    for (auto _ : state) {
        geometry::MultiPolygon out;
        bg::union_(a, b, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_UnionFloorBoostGeometry)->Unit(benchmark::kMillisecond);

} // namespace

// The allocator set up as the programs set it (the floors run under it too).
int main(int argc, char** argv)
{
    tune_heap_for_edits();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
