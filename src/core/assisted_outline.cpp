#include "core/assisted_outline.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace markora::assist {

namespace {

void offsetOutline(Outline& outline, cv::Point by)
{
    for (cv::Point& p : outline)
        p += by;
}

/// The points of a straight piece from `a` (excluded) to `b` (included).
void appendStraight(std::vector<cv::Point>& path, cv::Point a, cv::Point b)
{
    const int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        path.emplace_back(cvRound(a.x + t * (b.x - a.x)), cvRound(a.y + t * (b.y - a.y)));
    }
}

constexpr int GRABCUT_ITERATIONS = 3;

/// GrabCut's starting colour models, as cv::grabCut makes them from `mask` (k-means on every
/// pixel of each side, about a third of its time), but from every other row and column: much
/// the same clusters at a quarter of the cost, and every iteration then re-fits the models on
/// all pixels. A side with too few pixels for the clustering in the sample gets the full start.
void initColourModels(const cv::Mat& work, cv::Mat& mask, cv::Mat& bgModel, cv::Mat& fgModel)
{
    if (work.cols >= 32 && work.rows >= 32) {
        const cv::Size half((work.cols + 1) / 2, (work.rows + 1) / 2);
        cv::Mat sample, sampleMask;
        cv::resize(work, sample, half, 0, 0, cv::INTER_NEAREST);
        cv::resize(mask, sampleMask, half, 0, 0, cv::INTER_NEAREST);
        try {
            cv::grabCut(sample, sampleMask, cv::Rect(), bgModel, fgModel, 0, cv::GC_INIT_WITH_MASK);
            return;
        } catch (const cv::Exception&) {
            bgModel.release();
            fgModel.release();
        }
    }
    cv::grabCut(work, mask, cv::Rect(), bgModel, fgModel, 0, cv::GC_INIT_WITH_MASK); // reads the mask only
}

/// Twice the area of the triangle a, v, b: what dropping v between a and b changes.
double doubledTriangleArea(cv::Point a, cv::Point v, cv::Point b)
{
    return std::abs(cv::Point2d(v - a).cross(cv::Point2d(b - a)));
}

/// The vertex whose removal changes the outline least among those on nearly straight runs
/// (within `epsilon` or COLLINEAR_SHARE of the chord of the line between their neighbours),
/// with that change (twice the triangle's area); -1 when none is.
std::pair<int, double> mostCollinearVertex(const Outline& outline, double epsilon)
{
    const int n = static_cast<int>(outline.size());
    int best = -1;
    double bestArea = 0.0;
    for (int i = 0; i < n; ++i) {
        const cv::Point a = outline[(i + n - 1) % n];
        const cv::Point b = outline[(i + 1) % n];
        const double chord = cv::norm(b - a);
        const double area = doubledTriangleArea(a, outline[i], b);
        // The distance of the vertex from the chord is area / chord.
        if (area > chord * std::max(epsilon, COLLINEAR_SHARE * chord))
            continue;
        if (best < 0 || area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return {best, bestArea};
}

/// Merges the nearly straight runs of `outline`, the smallest change first, while the changes
/// together stay within MERGE_AREA_SHARE of its area.
void mergeCollinearRuns(Outline& outline, double epsilon)
{
    const double budget = 2.0 * MERGE_AREA_SHARE * std::abs(cv::contourArea(outline));
    double spent = 0.0;
    while (outline.size() > 3) {
        const auto [vertex, area] = mostCollinearVertex(outline, epsilon);
        if (vertex < 0 || spent + area > budget)
            break;
        spent += area;
        outline.erase(outline.begin() + vertex);
    }
}

} // namespace

Outline simplifyClosed(const std::vector<cv::Point>& path, double epsilon)
{
    Outline out;
    if (path.size() < 3)
        return out;
    cv::approxPolyDP(path, out, std::max(0.0, epsilon), true);
    if (epsilon > 0.0)
        mergeCollinearRuns(out, epsilon);
    return out;
}

Outline simplifyLiveWire(const std::vector<cv::Point>& path, double epsilon)
{
    return simplifyClosed(path, epsilon > 0.0 ? epsilon + LIVE_WIRE_WANDER : 0.0);
}

Outline largestOuterOutline(const cv::Mat& mask, double epsilon)
{
    CV_Assert(mask.type() == CV_8UC1);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    if (contours.empty())
        return {};
    const auto largest = std::max_element(contours.begin(), contours.end(),
        [](const auto& a, const auto& b) { return cv::contourArea(a) < cv::contourArea(b); });
    if (largest->size() < 3)
        return {};
    return simplifyClosed(*largest, epsilon);
}

namespace {

/// The 4-connected pixels within `tolerance` of the seed's colour, flooded on a one- or
/// three-channel image: the mask (image size + 2) and the region's bounds.
cv::Mat floodRegion(const cv::Mat& image, cv::Point seed, int tolerance, cv::Rect& bounds)
{
    cv::Mat mask = cv::Mat::zeros(image.rows + 2, image.cols + 2, CV_8UC1);
    const cv::Scalar diff = cv::Scalar::all(std::clamp(tolerance, 0, 255));
    const int flags = 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8);
    cv::Mat input = image; // floodFill's image is an in/out argument even when only the mask changes
    cv::floodFill(input, mask, seed, cv::Scalar(), &bounds, diff, diff, flags);
    return mask;
}

Outline regionOutline(const cv::Mat& mask, cv::Rect bounds, cv::Point offset, double epsilon)
{
    // Only the filled region's box is traced: the rest of a large mask is zero.
    Outline outline = largestOuterOutline(mask(bounds + cv::Point(1, 1)), epsilon);
    offsetOutline(outline, bounds.tl() + offset);
    return outline;
}

/// Half the side of the first window a four-channel image is flooded in.
constexpr int WAND_WINDOW_RADIUS = 512;

} // namespace

Outline wandOutline(const cv::Mat& image, cv::Point seed, int tolerance, double epsilon)
{
    const cv::Rect whole(0, 0, image.cols, image.rows);
    if (image.empty() || !whole.contains(seed))
        return {};
    cv::Rect bounds;
    if (image.channels() != 4) {
        const cv::Mat mask = floodRegion(image, seed, tolerance, bounds);
        return regionOutline(mask, bounds, {}, epsilon);
    }
    // cv::floodFill takes one or three channels, and converting all of a large image costs far
    // more than most floods. The flood runs on a window around the seed, converted alone, and
    // the window doubles until the region no longer reaches one of its sides inside the image:
    // then no pixel of the region lies beyond it.
    for (int radius = WAND_WINDOW_RADIUS;; radius *= 2) {
        const cv::Rect window = cv::Rect(seed.x - radius, seed.y - radius, 2 * radius + 1, 2 * radius + 1) & whole;
        cv::Mat bgr;
        cv::cvtColor(image(window), bgr, cv::COLOR_BGRA2BGR);
        const cv::Mat mask = floodRegion(bgr, seed - window.tl(), tolerance, bounds);
        const bool cut = (bounds.x == 0 && window.x > 0) || (bounds.y == 0 && window.y > 0)
            || (bounds.br().x == window.width && window.br().x < whole.width)
            || (bounds.br().y == window.height && window.br().y < whole.height);
        if (!cut)
            return regionOutline(mask, bounds, window.tl(), epsilon);
    }
}

Outline grabCutOutline(
    const cv::Mat& image, cv::Rect box, const std::vector<Stroke>& strokes, double epsilon, int max_side)
{
    const cv::Rect whole(0, 0, image.cols, image.rows);
    box &= whole;
    if (box.width < 4 || box.height < 4)
        return {};
    // GrabCut learns the background from outside the box: a frame around it is part of the work.
    const int margin = std::max(8, std::max(box.width, box.height) / 10);
    const cv::Rect roi
        = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin) & whole;
    const double scale = std::min(1.0, static_cast<double>(max_side) / std::max(roi.width, roi.height));
    cv::Mat work;
    if (scale < 1.0)
        cv::resize(image(roi), work, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        work = image(roi);
    if (work.channels() == 1)
        cv::cvtColor(work, work, cv::COLOR_GRAY2BGR);
    else if (work.channels() == 4)
        cv::cvtColor(work, work, cv::COLOR_BGRA2BGR);

    auto toWork
        = [&](cv::Point p) { return cv::Point(cvRound((p.x - roi.x) * scale), cvRound((p.y - roi.y) * scale)); };
    cv::Rect inner(toWork(box.tl()), toWork(box.br()));
    inner &= cv::Rect(0, 0, work.cols, work.rows);
    // A box filling the whole image leaves no background to learn from: keep a thin frame.
    if (inner.width >= work.cols - 1 && inner.height >= work.rows - 1)
        inner = cv::Rect(2, 2, work.cols - 4, work.rows - 4);
    if (inner.width < 2 || inner.height < 2)
        return {};

    cv::Mat mask(work.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    mask(inner).setTo(cv::GC_PR_FGD);
    for (const Stroke& stroke : strokes) {
        const int value = stroke.foreground ? cv::GC_FGD : cv::GC_BGD;
        const int thickness = std::max(1, cvRound(2 * stroke.radius * scale));
        for (size_t i = 0; i < stroke.points.size(); ++i) {
            const cv::Point a = toWork(stroke.points[i]);
            const cv::Point b = toWork(stroke.points[std::min(i + 1, stroke.points.size() - 1)]);
            cv::line(mask, a, b, cv::Scalar(value), thickness);
        }
    }
    cv::Mat bgModel, fgModel;
    try {
        initColourModels(work, mask, bgModel, fgModel);
        cv::grabCut(work, mask, inner, bgModel, fgModel, GRABCUT_ITERATIONS, cv::GC_EVAL);
    } catch (const cv::Exception&) {
        // A region of one colour gives GrabCut no model to fit: there is no outline to offer.
        return {};
    }
    cv::Mat object = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    if (scale < 1.0) {
        // Smooth enlargement then a threshold puts the border between the coarse pixels.
        cv::Mat big;
        cv::resize(object, big, roi.size(), 0, 0, cv::INTER_LINEAR);
        object = big > 127;
    }
    // The object lies inside the box the user drew.
    cv::Mat inBox = cv::Mat::zeros(object.size(), CV_8UC1);
    inBox(box - roi.tl()).setTo(255);
    object &= inBox;
    Outline outline = largestOuterOutline(object, epsilon);
    offsetOutline(outline, roi.tl());
    return outline;
}

// ---- Live wire ----

struct LiveWire::Impl
{
    cv::segmentation::IntelligentScissorsMB scissors;
    cv::Rect tile;
    cv::Point anchor;
    bool prepared = false;
};

LiveWire::LiveWire()
    : _impl(std::make_unique<Impl>())
{
    // Canny edges as the edge feature give paths that hug object borders instead of cutting
    // across smooth gradients.
    _impl->scissors.setEdgeFeatureCannyParameters(32, 100);
    _impl->scissors.setGradientMagnitudeMaxLimit(200);
}

LiveWire::~LiveWire() = default;

bool LiveWire::prepare(const cv::Mat& image, cv::Point anchor, int tile_radius)
{
    const cv::Rect whole(0, 0, image.cols, image.rows);
    _impl->prepared = false;
    if (image.empty() || !whole.contains(anchor))
        return false;
    const cv::Rect tile
        = cv::Rect(anchor.x - tile_radius, anchor.y - tile_radius, 2 * tile_radius + 1, 2 * tile_radius + 1) & whole;
    cv::Mat input = image(tile);
    if (input.channels() == 4)
        cv::cvtColor(input, input, cv::COLOR_BGRA2BGR);
    _impl->scissors.applyImage(input);
    _impl->scissors.buildMap(anchor - tile.tl());
    _impl->tile = tile;
    _impl->anchor = anchor;
    _impl->prepared = true;
    return true;
}

bool LiveWire::prepared() const
{
    return _impl->prepared;
}

cv::Point LiveWire::anchor() const
{
    return _impl->anchor;
}

std::vector<cv::Point> LiveWire::path(cv::Point target) const
{
    std::vector<cv::Point> result;
    if (!_impl->prepared)
        return result;
    const cv::Rect& tile = _impl->tile;
    const cv::Point inside(
        std::clamp(target.x, tile.x, tile.x + tile.width - 1), std::clamp(target.y, tile.y, tile.y + tile.height - 1));
    _impl->scissors.getContour(inside - tile.tl(), result);
    offsetOutline(result, tile.tl());
    if (result.empty() || result.front() != _impl->anchor)
        result.insert(result.begin(), _impl->anchor);
    if (inside != target)
        appendStraight(result, inside, target);
    return result;
}

} // namespace markora::assist
