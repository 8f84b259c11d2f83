#include "core/track_interpolation.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace markora {

namespace {

const std::string INTERPOLATED = "interpolated";
const std::string TRACKED = "tracked";

bool marked(const Shape& shape, const std::string& key)
{
    const auto it = shape.other_data.find(key);
    return it != shape.other_data.end() && it->is_boolean() && it->get<bool>();
}

QPointF lerp(const QPointF& a, const QPointF& b, double t)
{
    return (1 - t) * a + t * b;
}

double lerp(double a, double b, double t)
{
    return (1 - t) * a + t * b;
}

QVector<QPointF> normalised_box(const QVector<QPointF>& corners)
{
    return {QPointF(std::min(corners[0].x(), corners[1].x()), std::min(corners[0].y(), corners[1].y())),
            QPointF(std::max(corners[0].x(), corners[1].x()), std::max(corners[0].y(), corners[1].y()))};
}

QVector<QPointF> circle_between(const QVector<QPointF>& a, const QVector<QPointF>& b, double t)
{
    const QPointF centre = lerp(a[0], b[0], t);
    const QPointF offset_a = a[1] - a[0];
    const QPointF offset_b = b[1] - b[0];
    const double radius = lerp(std::hypot(offset_a.x(), offset_a.y()), std::hypot(offset_b.x(), offset_b.y()), t);
    QPointF direction = lerp(offset_a, offset_b, t);
    const double length = std::hypot(direction.x(), direction.y());
    direction = length > 0 ? direction / length : QPointF(1, 0);
    return {centre, centre + radius * direction};
}

/// One track's shapes by frame, split into anchors and interpolated shapes.
struct TrackShapes
{
    std::map<int, QVector<ShapePtr>> anchors;
    std::map<int, QVector<ShapePtr>> interpolated;
};

void collect(const FrameShapes& frames, const std::optional<TrackKey>& only, std::map<TrackKey, TrackShapes>& out)
{
    for (const auto& [frame, shapes] : frames)
        for (const ShapePtr& shape : shapes) {
            const std::optional<TrackKey> key = track_of(*shape);
            if (!key || (only && !(*key == *only)))
                continue;
            TrackShapes& track = out[*key];
            (is_interpolated(*shape) ? track.interpolated : track.anchors)[frame].append(shape);
        }
}

bool on_grid(int frame, int step)
{
    return step <= 1 || (frame - 1) % step == 0;
}

void fill_gap(FrameShapes& frames, TrackShapes& track, int from, const Shape& a, int to, const Shape& b,
              int step, std::set<int>& kept, InterpolationResult& result)
{
    for (int frame = from + 1; frame < to; ++frame) {
        if (!on_grid(frame, step))
            continue;
        const double t = static_cast<double>(frame - from) / (to - from);
        std::optional<QVector<QPointF>> points = interpolate_points(a.shape_type(), a.points, b.points, t);
        if (!points)
            return;
        kept.insert(frame);
        QVector<ShapePtr>& existing = track.interpolated[frame];
        if (!existing.isEmpty()) {
            Shape& shape = *existing.front();
            if (shape.points != *points || shape.shape_type() != a.shape_type()) {
                shape.points = std::move(*points);
                shape.setShapeType(a.shape_type());
                result.changed.insert(frame);
            }
        } else {
            ShapePtr shape = a.copy();
            shape->points = std::move(*points);
            shape->selected = false;
            shape->other_data.erase(TRACKED);
            shape->other_data[INTERPOLATED] = true;
            frames[frame].append(shape);
            existing.append(std::move(shape));
            result.changed.insert(frame);
        }
        ++result.filled;
    }
}

void remove_stale(FrameShapes& frames, const TrackShapes& track, const std::set<int>& kept,
                  InterpolationResult& result)
{
    for (const auto& [frame, shapes] : track.interpolated) {
        const bool keep_first = kept.count(frame) > 0;
        const auto in_frame = frames.find(frame);
        if (in_frame == frames.end())
            continue;
        for (int i = keep_first ? 1 : 0; i < shapes.size(); ++i) {
            in_frame->second.removeOne(shapes[i]);
            result.changed.insert(frame);
        }
        if (in_frame->second.isEmpty())
            frames.erase(in_frame);
    }
}

void interpolate_one(FrameShapes& frames, TrackShapes& track, int step, InterpolationResult& result)
{
    std::set<int> kept;
    auto anchor = track.anchors.begin();
    while (anchor != track.anchors.end()) {
        auto next = std::next(anchor);
        if (next == track.anchors.end())
            break;
        if (next->first - anchor->first > 1) {
            const QVector<ShapePtr>& a = anchor->second;
            const QVector<ShapePtr>& b = next->second;
            if (a.size() == 1 && b.size() == 1
                && interpolate_points(a[0]->shape_type(), a[0]->points, b[0]->points, 0.5))
                fill_gap(frames, track, anchor->first, *a[0], next->first, *b[0], step, kept, result);
            else
                ++result.unmatched_gaps;
        }
        anchor = next;
    }
    remove_stale(frames, track, kept, result);
}

} // namespace

std::optional<TrackKey> track_of(const Shape& shape)
{
    if (!shape.label || !shape.group_id)
        return std::nullopt;
    return TrackKey{*shape.label, *shape.group_id};
}

bool is_interpolated(const Shape& shape)
{
    return marked(shape, INTERPOLATED);
}

bool is_tracked(const Shape& shape)
{
    return marked(shape, TRACKED);
}

void make_keyframe(Shape& shape)
{
    shape.other_data.erase(INTERPOLATED);
    shape.other_data.erase(TRACKED);
}

void mark_tracked(Shape& shape)
{
    shape.other_data.erase(INTERPOLATED);
    shape.other_data[TRACKED] = true;
}

int next_track_id(const FrameShapes& frames)
{
    int next = 1;
    for (const auto& [frame, shapes] : frames)
        for (const ShapePtr& shape : shapes)
            if (shape->group_id)
                next = std::max(next, *shape->group_id + 1);
    return next;
}

std::optional<QVector<QPointF>> interpolate_points(const QString& type, const QVector<QPointF>& a,
                                                   const QVector<QPointF>& b, double t)
{
    if (a.size() != b.size() || a.isEmpty())
        return std::nullopt;
    if (type == QLatin1String("rectangle")) {
        if (a.size() != 2)
            return std::nullopt;
        const QVector<QPointF> from = normalised_box(a);
        const QVector<QPointF> to = normalised_box(b);
        return QVector<QPointF>{lerp(from[0], to[0], t), lerp(from[1], to[1], t)};
    }
    if (type == QLatin1String("circle"))
        return a.size() == 2 ? std::optional(circle_between(a, b, t)) : std::nullopt;
    if (type != QLatin1String("polygon") && type != QLatin1String("linestrip") && type != QLatin1String("line")
        && type != QLatin1String("point"))
        return std::nullopt;
    QVector<QPointF> points(a.size());
    for (int i = 0; i < a.size(); ++i)
        points[i] = lerp(a[i], b[i], t);
    return points;
}

InterpolationResult interpolate_track(FrameShapes& frames, const TrackKey& track, int frame_step)
{
    std::map<TrackKey, TrackShapes> tracks;
    collect(frames, track, tracks);
    InterpolationResult result;
    for (auto& [key, shapes] : tracks)
        interpolate_one(frames, shapes, frame_step, result);
    return result;
}

InterpolationResult interpolate_all(FrameShapes& frames, int frame_step)
{
    std::map<TrackKey, TrackShapes> tracks;
    collect(frames, std::nullopt, tracks);
    InterpolationResult result;
    for (auto& [key, shapes] : tracks)
        interpolate_one(frames, shapes, frame_step, result);
    return result;
}

std::set<TrackKey> tracks_in(const FrameShapes& frames)
{
    std::set<TrackKey> keys;
    for (const auto& [frame, shapes] : frames)
        for (const ShapePtr& shape : shapes)
            if (const auto key = track_of(*shape))
                keys.insert(*key);
    return keys;
}

} // namespace markora
