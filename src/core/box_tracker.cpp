#include "core/box_tracker.h"

#include <QRectF>

#include <cmath>

namespace markora {

namespace {

cv::Ptr<cv::Tracker> make_tracker(BoxTrackerKind kind)
{
    if (kind == BoxTrackerKind::KCF)
        return cv::TrackerKCF::create();
    cv::TrackerCSRT::Params params;
    // The search region is the box times the padding; above the template size (200 px) CSRT
    // shrinks it and places boxes on a coarser grid. Padding 2 keeps boxes of up to about 100 px
    // at full resolution, which measured twice as accurate on the test scenes, and faster.
    params.padding = 2.0f;
    return cv::TrackerCSRT::create(params);
}

} // namespace

BoxTracker::BoxTracker(const QVector<QPointF>& corners, const cv::Mat& frame, BoxTrackerKind kind)
    : _tracker(make_tracker(kind))
{
    const QRectF box = QRectF(corners[0], corners[1]).normalized();
    const cv::Rect whole(static_cast<int>(std::floor(box.left())), static_cast<int>(std::floor(box.top())),
        std::max(1, static_cast<int>(std::lround(box.width()))),
        std::max(1, static_cast<int>(std::lround(box.height()))));
    const cv::Rect inside = whole & cv::Rect(0, 0, frame.cols, frame.rows);
    _fraction = box.topLeft() - QPointF(whole.x, whole.y);
    _size = box.size();
    if (inside.width < 2 || inside.height < 2) {
        lost(TrackLoss::LeftImage);
        return;
    }
    try {
        _tracker->init(frame, inside);
        if (kind == BoxTrackerKind::KCF) {
            // OpenCV's KCF only learns on its first update and detects from the second on: fed
            // on the first frame here, it reports each later frame's own position, not the one
            // before.
            cv::Rect learned = inside;
            _tracker->update(frame, learned);
        }
    } catch (const cv::Exception&) {
        lost(TrackLoss::TrackerLost);
    }
}

std::optional<QVector<QPointF>> BoxTracker::step(const cv::Mat& next)
{
    if (_loss != TrackLoss::None)
        return std::nullopt;
    cv::Rect found;
    bool ok = false;
    try {
        ok = _tracker->update(next, found);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok)
        return lost(TrackLoss::TrackerLost);
    if ((found & cv::Rect(0, 0, next.cols, next.rows)).area() == 0)
        return lost(TrackLoss::LeftImage);
    const QPointF top_left = QPointF(found.x, found.y) + _fraction;
    return QVector<QPointF> {top_left, top_left + QPointF(_size.width(), _size.height())};
}

} // namespace markora
