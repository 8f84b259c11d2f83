// Assisted outlines on a 6000 x 4000 photo-like image (noise texture with a disc, a star and a
// rotated rectangle), each beside the bare OpenCV call doing the same core work.
// Counters: vertices of the polygon and its IoU with the object's mask.
#include "core/assisted_outline.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

#include <cmath>

using namespace markora::assist;

namespace {

struct Photo
{
    cv::Mat image;
    cv::Mat disc, star;
    cv::Point discCentre{2000, 1500};
    int discRadius = 260;
    cv::Rect starBox;
};

const Photo& photo()
{
    static const Photo p = [] {
        Photo p;
        cv::Mat noise(4000, 6000, CV_8UC3);
        cv::RNG rng(3);
        rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(30), cv::Scalar::all(120));
        cv::GaussianBlur(noise, p.image, cv::Size(5, 5), 0);
        p.disc = cv::Mat::zeros(p.image.size(), CV_8UC1);
        cv::circle(p.disc, p.discCentre, p.discRadius, 255, cv::FILLED);
        p.image.setTo(cv::Scalar(40, 150, 220), p.disc);
        std::vector<cv::Point> star;
        const cv::Point c(4200, 2600);
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? 280 : 130;
            const double a = -CV_PI / 2 + i * CV_PI / 5;
            star.emplace_back(cvRound(c.x + r * std::cos(a)), cvRound(c.y + r * std::sin(a)));
        }
        p.star = cv::Mat::zeros(p.image.size(), CV_8UC1);
        cv::fillPoly(p.star, std::vector<std::vector<cv::Point>>{star}, 255);
        p.image.setTo(cv::Scalar(200, 60, 180), p.star);
        p.starBox = cv::Rect(c.x - 400, c.y - 300, 800, 600);
        return p;
    }();
    return p;
}

double iou(const Outline& outline, const cv::Mat& object)
{
    const cv::Rect roi = cv::boundingRect(object) | cv::boundingRect(outline);
    cv::Mat drawn = cv::Mat::zeros(roi.size(), CV_8UC1);
    std::vector<cv::Point> shifted;
    for (const cv::Point& p : outline)
        shifted.push_back(p - roi.tl());
    cv::fillPoly(drawn, std::vector<std::vector<cv::Point>>{shifted}, 255);
    const cv::Mat obj = object(roi);
    return static_cast<double>(cv::countNonZero(drawn & obj)) / cv::countNonZero(drawn | obj);
}

void BM_Wand(benchmark::State& state)
{
    const Photo& p = photo();
    Outline outline;
    for (auto _ : state)
        outline = wandOutline(p.image, p.discCentre, 20);
    state.counters["vertices"] = static_cast<double>(outline.size());
    state.counters["IoU"] = iou(outline, p.disc);
}
BENCHMARK(BM_Wand)->Unit(benchmark::kMillisecond);

void BM_WandFloor_FloodFill(benchmark::State& state)
{
    const Photo& p = photo();
    cv::Mat image = p.image;
    for (auto _ : state) {
        cv::Mat mask = cv::Mat::zeros(image.rows + 2, image.cols + 2, CV_8UC1);
        cv::floodFill(image, mask, p.discCentre, cv::Scalar(), nullptr, cv::Scalar::all(20),
                      cv::Scalar::all(20), 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY);
        benchmark::DoNotOptimize(mask.data);
    }
}
BENCHMARK(BM_WandFloor_FloodFill)->Unit(benchmark::kMillisecond);

void BM_GrabCutBox800x600(benchmark::State& state)
{
    const Photo& p = photo();
    Outline outline;
    for (auto _ : state)
        outline = grabCutOutline(p.image, p.starBox);
    state.counters["vertices"] = static_cast<double>(outline.size());
    state.counters["IoU"] = iou(outline, p.star);
}
BENCHMARK(BM_GrabCutBox800x600)->Unit(benchmark::kMillisecond);

void BM_GrabCutFloor_Shrunk(benchmark::State& state)
{
    // Bare cv::grabCut, three iterations, on the box shrunk to 512 px: the work the tool wraps.
    const Photo& p = photo();
    cv::Mat work;
    cv::resize(p.image(p.starBox), work, cv::Size(512, 384), 0, 0, cv::INTER_AREA);
    for (auto _ : state) {
        cv::Mat mask, bg, fg;
        cv::grabCut(work, mask, cv::Rect(10, 10, 492, 364), bg, fg, 3, cv::GC_INIT_WITH_RECT);
        benchmark::DoNotOptimize(mask.data);
    }
}
BENCHMARK(BM_GrabCutFloor_Shrunk)->Unit(benchmark::kMillisecond);

void BM_GrabCutFullResolution(benchmark::State& state)
{
    // What the box would cost without shrinking, for comparison.
    const Photo& p = photo();
    Outline outline;
    for (auto _ : state)
        outline = grabCutOutline(p.image, p.starBox, {}, DEFAULT_EPSILON, 100000);
    state.counters["vertices"] = static_cast<double>(outline.size());
    state.counters["IoU"] = iou(outline, p.star);
}
BENCHMARK(BM_GrabCutFullResolution)->Unit(benchmark::kMillisecond)->Iterations(1);

cv::Point rim(const Photo& p, double degrees)
{
    const double a = degrees * CV_PI / 180;
    return p.discCentre + cv::Point(cvRound(p.discRadius * std::cos(a)), cvRound(p.discRadius * std::sin(a)));
}

void BM_ScissorsTilePrepare(benchmark::State& state)
{
    const Photo& p = photo();
    LiveWire wire;
    for (auto _ : state)
        wire.prepare(p.image, rim(p, 0));
}
BENCHMARK(BM_ScissorsTilePrepare)->Unit(benchmark::kMillisecond);

void BM_ScissorsTileFloor(benchmark::State& state)
{
    const Photo& p = photo();
    const cv::Point a = rim(p, 0);
    const int r = LiveWire::TILE_RADIUS;
    const cv::Rect tile(a.x - r, a.y - r, 2 * r + 1, 2 * r + 1);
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
    // The pointer moves along a quarter of the disc's edge; every move asks for a new path.
    const Photo& p = photo();
    LiveWire wire;
    wire.prepare(p.image, rim(p, 0));
    int step = 0;
    size_t length = 0;
    for (auto _ : state) {
        const std::vector<cv::Point> path = wire.path(rim(p, 10 + (step++ % 60)));
        length = path.size();
    }
    state.counters["path_px"] = static_cast<double>(length);
}
BENCHMARK(BM_ScissorsPathUpdate)->Unit(benchmark::kMicrosecond);

void BM_ScissorsWholeDisc(benchmark::State& state)
{
    // Six anchors around the disc: tile preparation plus one path per leg, then the polygon.
    const Photo& p = photo();
    Outline outline;
    for (auto _ : state) {
        LiveWire wire;
        std::vector<cv::Point> path;
        for (int i = 0; i < 6; ++i) {
            wire.prepare(p.image, rim(p, 60 * i));
            const std::vector<cv::Point> leg = wire.path(rim(p, 60 * (i + 1)));
            path.insert(path.end(), leg.begin() + 1, leg.end());
        }
        outline = simplifyClosed(path);
    }
    state.counters["vertices"] = static_cast<double>(outline.size());
    state.counters["IoU"] = iou(outline, p.disc);
}
BENCHMARK(BM_ScissorsWholeDisc)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
