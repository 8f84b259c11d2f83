// Assisted outlines on a 6000 x 4000 photo-like image: a grainy, blurred texture with three
// objects whose masks are known (a disc, a star and a rotated rectangle, with grain of their own
// and soft edges). Every tool is timed beside the bare OpenCV call doing its core work on the
// same data (the floor): cv::floodFill for the wand, cv::grabCut on the same shrunk region for
// the box, IntelligentScissorsMB::applyImage + buildMap and getContour for the live wire.
// Counters: vertices of the polygon and its IoU with the object's mask.
//
//   build/bench/bench/core_assisted_outline_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "core/assisted_outline.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

#include <algorithm>
#include <cmath>

using namespace markora::assist;

namespace {

constexpr int WAND_TOLERANCE = 32; // the canvas's default

struct Object
{
    const char* name;
    cv::Mat mask; ///< 255 on the object, image-sized
    cv::Point inside; ///< where the wand is clicked
    cv::Rect box; ///< the 800 x 600 box a user would drag around it
    std::vector<cv::Point> border; ///< live-wire anchors along the edge, in order
};

struct Photo
{
    cv::Mat image;
    cv::Mat bgra; ///< the same pixels as the canvas hands them over: a 32-bit image's memory
    std::vector<Object> objects;
};

std::vector<cv::Point> starPoints(cv::Point c, double outer, double inner)
{
    std::vector<cv::Point> pts;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -CV_PI / 2 + i * CV_PI / 5;
        pts.emplace_back(cvRound(c.x + r * std::cos(a)), cvRound(c.y + r * std::sin(a)));
    }
    return pts;
}

const Photo& photo()
{
    static const Photo p = [] {
        Photo p;
        cv::RNG rng(3);
        cv::Mat noise(4000, 6000, CV_8UC3);
        rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(30), cv::Scalar::all(120));
        cv::Mat scene;
        cv::GaussianBlur(noise, scene, cv::Size(5, 5), 0);

        auto add = [&](const char* name, const std::vector<cv::Point>& polygon, cv::Point centre,
                       std::vector<cv::Point> border, cv::Scalar colour) {
            Object o;
            o.name = name;
            o.mask = cv::Mat::zeros(scene.size(), CV_8UC1);
            if (polygon.empty())
                cv::circle(o.mask, centre, 260, 255, cv::FILLED);
            else
                cv::fillPoly(o.mask, std::vector<std::vector<cv::Point>> {polygon}, 255);
            scene.setTo(colour, o.mask);
            o.inside = centre;
            o.box = cv::Rect(centre.x - 400, centre.y - 300, 800, 600);
            o.border = std::move(border);
            p.objects.push_back(std::move(o));
        };

        const cv::Point discCentre(2000, 1500);
        std::vector<cv::Point> rim;
        for (int i = 0; i < 6; ++i) {
            const double a = i * CV_PI / 3;
            rim.emplace_back(cvRound(discCentre.x + 260 * std::cos(a)), cvRound(discCentre.y + 260 * std::sin(a)));
        }
        add("disc", {}, discCentre, rim, cv::Scalar(40, 150, 220));

        const std::vector<cv::Point> star = starPoints({4200, 2600}, 280, 130);
        add("star", star, {4200, 2600}, star, cv::Scalar(200, 60, 180));

        const cv::RotatedRect rect(cv::Point2f(1500, 3000), cv::Size2f(600, 300), 25);
        cv::Point2f corners[4];
        rect.points(corners);
        std::vector<cv::Point> quad, anchors;
        for (const cv::Point2f& c : corners)
            quad.emplace_back(cvRound(c.x), cvRound(c.y));
        for (size_t i = 0; i < quad.size(); ++i) {
            anchors.push_back(quad[i]);
            anchors.push_back((quad[i] + quad[(i + 1) % quad.size()]) / 2);
        }
        add("rotated rectangle", quad, {1500, 3000}, anchors, cv::Scalar(90, 200, 120));

        // Sensor grain over everything, then the lens: edges a few pixels soft.
        cv::Mat grain(scene.size(), CV_16SC3);
        rng.fill(grain, cv::RNG::UNIFORM, cv::Scalar::all(-6), cv::Scalar::all(7));
        cv::Mat grainy;
        cv::add(scene, grain, grainy, cv::noArray(), CV_8UC3);
        cv::GaussianBlur(grainy, p.image, cv::Size(3, 3), 0);
        cv::cvtColor(p.image, p.bgra, cv::COLOR_BGR2BGRA);
        return p;
    }();
    return p;
}

const Object& object(const benchmark::State& state)
{
    return photo().objects.at(static_cast<size_t>(state.range(0)));
}

double iou(const Outline& outline, const cv::Mat& mask)
{
    if (outline.size() < 3)
        return 0;
    const cv::Rect roi = cv::boundingRect(mask) | cv::boundingRect(outline);
    cv::Mat drawn = cv::Mat::zeros(roi.size(), CV_8UC1);
    std::vector<cv::Point> shifted;
    for (const cv::Point& p : outline)
        shifted.push_back(p - roi.tl());
    cv::fillPoly(drawn, std::vector<std::vector<cv::Point>> {shifted}, 255);
    const cv::Mat obj = mask(roi);
    return static_cast<double>(cv::countNonZero(drawn & obj)) / cv::countNonZero(drawn | obj);
}

void report(benchmark::State& state, const Outline& outline, const Object& o)
{
    state.SetLabel(o.name);
    state.counters["vertices"] = static_cast<double>(outline.size());
    state.counters["IoU"] = iou(outline, o.mask);
}

void objectArgs(benchmark::internal::Benchmark* b)
{
    b->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
}

// ---- Magic wand ----

void BM_Wand(benchmark::State& state)
{
    const Photo& p = photo();
    const Object& o = object(state);
    Outline outline;
    for (auto _ : state)
        outline = wandOutline(p.image, o.inside, WAND_TOLERANCE);
    report(state, outline, o);
}
BENCHMARK(BM_Wand)->Apply(objectArgs);

void BM_WandFourChannels(benchmark::State& state)
{
    // What the canvas asks: its image is four bytes a pixel, flooded in a window round the seed.
    const Photo& p = photo();
    const Object& o = object(state);
    Outline outline;
    for (auto _ : state)
        outline = wandOutline(p.bgra, o.inside, WAND_TOLERANCE);
    report(state, outline, o);
}
BENCHMARK(BM_WandFourChannels)->Apply(objectArgs);

void BM_WholeImageToRGB888(benchmark::State& state)
{
    // Converting the whole shown image to three channels, as the canvas once did before the first
    // assisted action on each image (and after each brightness change).
    const cv::Mat& bgra = photo().bgra;
    const QImage shown(bgra.data, bgra.cols, bgra.rows, static_cast<int>(bgra.step), QImage::Format_RGB32);
    for (auto _ : state) {
        const QImage converted = shown.convertToFormat(QImage::Format_RGB888);
        benchmark::DoNotOptimize(converted.constBits());
    }
}
BENCHMARK(BM_WholeImageToRGB888)->Unit(benchmark::kMillisecond);

void BM_WandFloor_FloodFill(benchmark::State& state)
{
    // The flood alone, with the same flags and a fresh mask each time, as the tool has.
    const Photo& p = photo();
    const Object& o = object(state);
    cv::Mat image = p.image;
    const cv::Scalar diff = cv::Scalar::all(WAND_TOLERANCE);
    for (auto _ : state) {
        cv::Mat mask = cv::Mat::zeros(image.rows + 2, image.cols + 2, CV_8UC1);
        cv::floodFill(image, mask, o.inside, cv::Scalar(), nullptr, diff, diff,
            4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        benchmark::DoNotOptimize(mask.data);
    }
    state.SetLabel(o.name);
}
BENCHMARK(BM_WandFloor_FloodFill)->Apply(objectArgs);

// ---- GrabCut box ----

void BM_GrabCutBox800x600(benchmark::State& state)
{
    const Photo& p = photo();
    const Object& o = object(state);
    Outline outline;
    for (auto _ : state)
        outline = grabCutOutline(p.image, o.box);
    report(state, outline, o);
}
BENCHMARK(BM_GrabCutBox800x600)->Apply(objectArgs);

void BM_GrabCutBoxFourChannels(benchmark::State& state)
{
    const Photo& p = photo();
    const Object& o = object(state);
    Outline outline;
    for (auto _ : state)
        outline = grabCutOutline(p.bgra, o.box);
    report(state, outline, o);
}
BENCHMARK(BM_GrabCutBoxFourChannels)->Apply(objectArgs);

void BM_GrabCutFloor_Shrunk(benchmark::State& state)
{
    // Bare cv::grabCut, three iterations, on the region the tool hands it: the box with its
    // frame of background, shrunk to GRABCUT_MAX_SIDE on the longer side, the box as probable
    // object. The shrinking and the outline around it are the tool's own work.
    const Photo& p = photo();
    const Object& o = object(state);
    const int margin = std::max(8, std::max(o.box.width, o.box.height) / 10);
    const cv::Rect roi
        = cv::Rect(o.box.x - margin, o.box.y - margin, o.box.width + 2 * margin, o.box.height + 2 * margin)
        & cv::Rect(0, 0, p.image.cols, p.image.rows);
    const double scale = static_cast<double>(GRABCUT_MAX_SIDE) / std::max(roi.width, roi.height);
    cv::Mat work;
    cv::resize(p.image(roi), work, cv::Size(), scale, scale, cv::INTER_AREA);
    const cv::Rect inner
        = cv::Rect(cv::Point(cvRound((o.box.x - roi.x) * scale), cvRound((o.box.y - roi.y) * scale)),
              cv::Point(cvRound((o.box.br().x - roi.x) * scale), cvRound((o.box.br().y - roi.y) * scale)))
        & cv::Rect(0, 0, work.cols, work.rows);
    cv::Mat start(work.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    start(inner).setTo(cv::GC_PR_FGD);
    for (auto _ : state) {
        cv::Mat mask = start.clone(), bg, fg;
        cv::grabCut(work, mask, inner, bg, fg, 3, cv::GC_INIT_WITH_MASK);
        benchmark::DoNotOptimize(mask.data);
    }
    state.SetLabel(o.name);
}
BENCHMARK(BM_GrabCutFloor_Shrunk)->Apply(objectArgs);

void BM_GrabCutFullResolution(benchmark::State& state)
{
    // What the box would cost without shrinking, and what shrinking loses in IoU.
    const Photo& p = photo();
    const Object& o = object(state);
    Outline outline;
    for (auto _ : state)
        outline = grabCutOutline(p.image, o.box, {}, DEFAULT_EPSILON, 100000);
    report(state, outline, o);
}
BENCHMARK(BM_GrabCutFullResolution)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Live wire ----

cv::Rect tileAround(cv::Point a)
{
    const int r = LiveWire::TILE_RADIUS;
    const cv::Mat& image = photo().image;
    return cv::Rect(a.x - r, a.y - r, 2 * r + 1, 2 * r + 1) & cv::Rect(0, 0, image.cols, image.rows);
}

/// Pointer positions along the disc's edge from the first anchor towards the second, as a hand
/// moving over a 60 degree arc makes them.
std::vector<cv::Point> pointerTrack()
{
    const Object& disc = photo().objects[0];
    const cv::Point c = disc.inside;
    std::vector<cv::Point> track;
    for (int i = 0; i < 60; ++i) {
        const double a = (1 + i) * CV_PI / 180;
        track.emplace_back(cvRound(c.x + 260 * std::cos(a)), cvRound(c.y + 260 * std::sin(a)));
    }
    return track;
}

void BM_ScissorsTilePrepare(benchmark::State& state)
{
    const Photo& p = photo();
    LiveWire wire;
    for (auto _ : state)
        wire.prepare(p.image, p.objects[0].border[0]);
}
BENCHMARK(BM_ScissorsTilePrepare)->Unit(benchmark::kMillisecond);

void BM_ScissorsTileFloor(benchmark::State& state)
{
    const Photo& p = photo();
    const cv::Point a = p.objects[0].border[0];
    const cv::Rect tile = tileAround(a);
    cv::segmentation::IntelligentScissorsMB scissors;
    scissors.setEdgeFeatureCannyParameters(32, 100);
    scissors.setGradientMagnitudeMaxLimit(200);
    for (auto _ : state) {
        scissors.applyImage(p.image(tile));
        scissors.buildMap(a - tile.tl());
    }
}
BENCHMARK(BM_ScissorsTileFloor)->Unit(benchmark::kMillisecond);

void BM_ScissorsPathUpdate(benchmark::State& state)
{
    const Photo& p = photo();
    const std::vector<cv::Point> track = pointerTrack();
    LiveWire wire;
    wire.prepare(p.image, p.objects[0].border[0]);
    size_t step = 0, length = 0;
    for (auto _ : state) {
        const std::vector<cv::Point> path = wire.path(track[step++ % track.size()]);
        length = path.size();
    }
    state.counters["path_px"] = static_cast<double>(length);
}
BENCHMARK(BM_ScissorsPathUpdate)->Unit(benchmark::kMicrosecond);

void BM_ScissorsPathFloor_GetContour(benchmark::State& state)
{
    const Photo& p = photo();
    const std::vector<cv::Point> track = pointerTrack();
    const cv::Point a = p.objects[0].border[0];
    const cv::Rect tile = tileAround(a);
    cv::segmentation::IntelligentScissorsMB scissors;
    scissors.setEdgeFeatureCannyParameters(32, 100);
    scissors.setGradientMagnitudeMaxLimit(200);
    scissors.applyImage(p.image(tile));
    scissors.buildMap(a - tile.tl());
    size_t step = 0;
    std::vector<cv::Point> contour;
    for (auto _ : state) {
        scissors.getContour(track[step++ % track.size()] - tile.tl(), contour);
        benchmark::DoNotOptimize(contour.data());
    }
}
BENCHMARK(BM_ScissorsPathFloor_GetContour)->Unit(benchmark::kMicrosecond);

void BM_ScissorsOutline(benchmark::State& state)
{
    // A click on each anchor round the object: a tile per anchor, one path per leg, the polygon.
    const Photo& p = photo();
    const Object& o = object(state);
    Outline outline;
    for (auto _ : state) {
        LiveWire wire;
        std::vector<cv::Point> path;
        for (size_t i = 0; i < o.border.size(); ++i) {
            wire.prepare(p.image, o.border[i]);
            const std::vector<cv::Point> leg = wire.path(o.border[(i + 1) % o.border.size()]);
            path.insert(path.end(), leg.begin() + 1, leg.end());
        }
        outline = simplifyClosed(path);
    }
    report(state, outline, o);
    state.counters["anchors"] = static_cast<double>(o.border.size());
}
BENCHMARK(BM_ScissorsOutline)->Apply(objectArgs)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
