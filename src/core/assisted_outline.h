#pragma once
// Outlines of one object found from a box, a click or a few anchors with OpenCV's imgproc:
// GrabCut on a box, a colour flood from a seed and the intelligent-scissors live wire.
// Images are 8-bit with one, three or four channels (four: B, G, R and an ignored byte, as a
// 32-bit QImage lies in memory; only the part a tool works on is converted). Outlines are
// closed polygons in image pixels (integer coordinates are pixel centres), simplified with
// `cv::approxPolyDP` on the full-resolution contour, then with nearly collinear runs merged, so
// that a straight-edged object keeps about the vertices a person would place.
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace markora::assist {

using Outline = std::vector<cv::Point>;

/// Default simplification tolerance in full-resolution pixels.
constexpr double DEFAULT_EPSILON = 1.0;
/// A vertex closer to the line between its neighbours than this share of their distance lies
/// on a nearly straight run (about 6 degrees off), and may be merged into it.
constexpr double COLLINEAR_SHARE = 0.05;
/// Merging stops before the area it adds or takes away reaches this share of the outline's.
constexpr double MERGE_AREA_SHARE = 0.006;
/// GrabCut works on the box shrunk so that its longer side has at most this many pixels.
constexpr int GRABCUT_MAX_SIDE = 512;

/// The largest outer contour of the non-zero pixels of `mask` (holes ignored), simplified with
/// `epsilon`; empty when the mask is empty.
Outline largestOuterOutline(const cv::Mat& mask, double epsilon = DEFAULT_EPSILON);

/// Pixels connected (4-neighbours) to `seed` whose every channel differs from the seed's by at
/// most `tolerance`; the outline of that region. Empty for a seed outside the image.
Outline wandOutline(const cv::Mat& image, cv::Point seed, int tolerance, double epsilon = DEFAULT_EPSILON);

/// A stroke the user paints to tell GrabCut what is object (foreground) and what is not.
struct Stroke
{
    std::vector<cv::Point> points;
    bool foreground = true;
    int radius = 3; ///< in full-resolution pixels
};

/// GrabCut on `box` (clipped to the image) with the given strokes; the outline of the object
/// it finds inside the box. Empty when the box is too small or nothing is found.
Outline grabCutOutline(const cv::Mat& image, cv::Rect box, const std::vector<Stroke>& strokes = {},
    double epsilon = DEFAULT_EPSILON, int max_side = GRABCUT_MAX_SIDE);

/// The live wire: edge-following paths from one anchor, computed on the image tile around it.
class LiveWire
{
public:
    /// Half the side of the tile prepared around each anchor.
    static constexpr int TILE_RADIUS = 320;

    LiveWire();
    ~LiveWire();
    LiveWire(const LiveWire&) = delete;
    LiveWire& operator=(const LiveWire&) = delete;

    /// Prepares the edge features and the path map of the tile around `anchor` (clipped to
    /// `image`, which must outlive the paths asked for). False for an anchor outside the image.
    bool prepare(const cv::Mat& image, cv::Point anchor, int tile_radius = TILE_RADIUS);
    bool prepared() const;
    cv::Point anchor() const;
    /// The path from the anchor to `target`, both ends included. A target outside the tile is
    /// reached by a straight piece from the tile's nearest pixel.
    std::vector<cv::Point> path(cv::Point target) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

/// Simplifies a closed path: Douglas-Peucker with `epsilon`, then the vertices of nearly
/// straight runs merged, the least change first, within MERGE_AREA_SHARE of the area. With
/// `epsilon` 0 the path keeps every turn.
Outline simplifyClosed(const std::vector<cv::Point>& path, double epsilon = DEFAULT_EPSILON);

/// How far the live wire strays from a straight edge on a textured image: it runs through pixel
/// centres along the cheapest way, which the texture makes jitter by up to about a pixel and a
/// half, so a tolerance of one pixel keeps every jitter as a vertex.
constexpr double LIVE_WIRE_WANDER = 1.0;

/// simplifyClosed for the live wire's closed path, with LIVE_WIRE_WANDER added to `epsilon`
/// (0 still keeps every turn): a straight edge then keeps its two ends, however the wire jittered.
Outline simplifyLiveWire(const std::vector<cv::Point>& path, double epsilon = DEFAULT_EPSILON);

} // namespace markora::assist
