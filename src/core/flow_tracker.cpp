/*
 * Follows one outline from frame to frame by watching corner features move. The constructor turns
 * the first frame grey and picks the features; each step then needs the next frame of the
 * sequence, because flow is measured from the grey frame kept by the last successful step. A step
 * tracks the features forward and back, fits one motion to those that agree and moves the
 * outline's points by it. The agreeing features carry over, and new ones are sought when too few
 * remain. A recorded loss ends the tracking.
 */
#include "core/flow_tracker.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>

namespace markora {

namespace {

// Relative to the strongest corner in the searched area, so a low-contrast object still yields
// features.
constexpr double FEATURE_QUALITY = 0.01;
constexpr double FEATURE_SPACING = 4;
constexpr int FLOW_WINDOW = 21;
constexpr int FLOW_LEVELS = 3;
// Tighter than the motion of one frame: background features caught near the outline do not
// move with the object and must not count as agreeing with it.
constexpr double RANSAC_PIXELS = 0.5;
// Features this far inside an outline see only the object through their flow window.
constexpr int INSIDE_MARGIN = 6;
// Of 200 features, at least 50 must fit the motion.
constexpr double AGREEING_SHARE = 0.25;

cv::Mat gray_of(const cv::Mat& frame)
{
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

// Expects a 2x3 matrix of doubles, the form OpenCV's affine estimate has; reading it as floats
// would give garbage.
QPointF moved(const cv::Mat& m, const QPointF& p)
{
    return {m.at<double>(0, 0) * p.x() + m.at<double>(0, 1) * p.y() + m.at<double>(0, 2),
        m.at<double>(1, 0) * p.x() + m.at<double>(1, 1) * p.y() + m.at<double>(1, 2)};
}

} // namespace

FlowTracker::FlowTracker(const QString& type, const QVector<QPointF>& points, const cv::Mat& frame)
    : _type(type)
    , _points(points)
    , _gray(gray_of(frame))
{
    // Needs the type and points set already, since they decide where features are sought.
    _features = findFeatures(_gray);
    _found = _features.size();
    if (_features.size() < 4)
        lost(TrackLoss::NoFeatures);
}

// The outline is shifted by the origin, so the mask lines up with the cropped area and not with
// the whole frame.
cv::Mat FlowTracker::searchMask(cv::Size size, const QPointF& origin) const
{
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    std::vector<cv::Point> outline;
    outline.reserve(_points.size());
    for (const QPointF& p : _points)
        outline.emplace_back(
            static_cast<int>(std::lround(p.x() - origin.x())), static_cast<int>(std::lround(p.y() - origin.y())));
    if (_type == QLatin1String("polygon")) {
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>> {outline}, cv::Scalar(255));
        cv::Mat inner;
        cv::erode(mask, inner,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * INSIDE_MARGIN + 1, 2 * INSIDE_MARGIN + 1)));
        // A thin polygon keeps its whole area rather than nothing.
        if (cv::countNonZero(inner) >= 0.25 * cv::countNonZero(mask))
            mask = inner;
    } else if (_type == QLatin1String("circle")) {
        // A circle is stored as its centre and a point on its rim; the whole disc is searched,
        // without the inner margin of polygons.
        const QPointF d = _points[1] - _points[0];
        cv::circle(
            mask, outline[0], static_cast<int>(std::lround(std::hypot(d.x(), d.y()))), cv::Scalar(255), cv::FILLED);
    } else if (outline.size() == 1) {
        cv::circle(mask, outline[0], NEAR_LINE, cv::Scalar(255), cv::FILLED);
    } else {
        // The thickness covers both sides of the line, hence twice the reach.
        cv::polylines(mask, outline, false, cv::Scalar(255), 2 * NEAR_LINE);
    }
    return mask;
}

std::vector<cv::Point2f> FlowTracker::findFeatures(const cv::Mat& gray) const
{
    // Only the part of the frame around the shape is searched: the corner measure over a whole
    // frame costs more than everything else of a step.
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (const QPointF& p : _points) {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    // The two points do not bound the circle: centre (50,50) and rim (60,50) span x 50 to 60, but
    // the disc spans 40 to 60.
    if (_type == QLatin1String("circle")) {
        const QPointF d = _points[1] - _points[0];
        const double r = std::hypot(d.x(), d.y());
        left = _points[0].x() - r, right = _points[0].x() + r, top = _points[0].y() - r, bottom = _points[0].y() + r;
    }
    const int margin = NEAR_LINE + 2;
    const cv::Rect around = cv::Rect(cv::Point(static_cast<int>(left) - margin, static_cast<int>(top) - margin),
                                cv::Point(static_cast<int>(right) + margin + 1, static_cast<int>(bottom) + margin + 1))
        & cv::Rect(0, 0, gray.cols, gray.rows);
    // A shape outside the frame ends here with no features, which callers treat as a loss.
    if (around.width < 3 || around.height < 3)
        return {};
    const cv::Mat mask = searchMask(around.size(), QPointF(around.x, around.y));
    std::vector<cv::Point2f> features;
    cv::goodFeaturesToTrack(gray(around), features, MAX_FEATURES, FEATURE_QUALITY, FEATURE_SPACING, mask);
    // Corners come back relative to the crop; the flow needs frame coordinates.
    for (cv::Point2f& f : features)
        f += cv::Point2f(static_cast<float>(around.x), static_cast<float>(around.y));
    return features;
}

std::optional<QVector<QPointF>> FlowTracker::step(const cv::Mat& next)
{
    if (_loss != TrackLoss::None)
        return std::nullopt;
    cv::Mat gray = gray_of(next);
    std::vector<cv::Point2f> forward, backward;
    std::vector<uchar> status, back_status;
    std::vector<float> error;
    const cv::Size window(FLOW_WINDOW, FLOW_WINDOW);
    cv::calcOpticalFlowPyrLK(_gray, gray, _features, forward, status, error, window, FLOW_LEVELS);
    cv::calcOpticalFlowPyrLK(gray, _gray, forward, backward, back_status, error, window, FLOW_LEVELS);

    // A feature counts when the flow back from where it went returns to it.
    std::vector<cv::Point2f> from, to;
    for (std::size_t i = 0; i < _features.size(); ++i) {
        // Squared distance, so the round trip must end within one pixel of its start.
        const cv::Point2f d = backward[i] - _features[i];
        if (status[i] && back_status[i] && d.dot(d) < 1.0f) {
            from.push_back(_features[i]);
            to.push_back(forward[i]);
        }
    }
    if (from.size() < 3)
        return lost(TrackLoss::FewFeaturesAgree);
    std::vector<uchar> inliers;
    const cv::Mat motion = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, RANSAC_PIXELS);
    const auto agreeing = static_cast<std::size_t>(cv::countNonZero(inliers));
    // The share is taken of all features tracked, not just those that returned: of 100 tracked, 24
    // agreeing is a loss even if only 30 returned.
    if (motion.empty() || agreeing < 3 || agreeing < AGREEING_SHARE * _features.size())
        return lost(TrackLoss::FewFeaturesAgree);

    QVector<QPointF> points(_points.size());
    bool inside = false;
    for (int i = 0; i < _points.size(); ++i) {
        points[i] = moved(motion, _points[i]);
        inside = inside
            || (points[i].x() >= 0 && points[i].y() >= 0 && points[i].x() <= next.cols - 1
                && points[i].y() <= next.rows - 1);
    }
    // One point within the frame is enough to go on.
    if (!inside)
        return lost(TrackLoss::LeftImage);

    // State changes only after the checks above, so a rejected motion never moves the stored
    // outline.
    _points = points;
    _gray = std::move(gray);
    _features.clear();
    for (std::size_t i = 0; i < to.size(); ++i)
        if (inliers[i])
            _features.push_back(to[i]);
    // With 100 found, 50 left are kept and 49 trigger a new search around the moved outline.
    if (_features.size() * 2 < _found) {
        _features = findFeatures(_gray);
        _found = _features.size();
        if (_features.size() < 4)
            return lost(TrackLoss::NoFeatures);
    }
    return points;
}

} // namespace markora
