/*
 * Fills the gaps between a track's anchors with linearly interpolated shapes and removes the
 * interpolated ones that no longer fit. The shapes are first sorted by track into anchors and
 * interpolated shapes; each track's anchors are then walked in frame order while a cursor moves
 * through its old interpolated shapes, handing them out for reuse or setting them aside as stale.
 * Stale shapes leave the frames only after all gaps of that track are done. The marks in
 * `other_data` decide the sorting, so they must be right before a run.
 */
#include "core/track_interpolation.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace markora {

namespace {

// Both keys are stored with the shapes. If this one were renamed, shapes already saved with it
// would be read as anchors.
const std::string INTERPOLATED = "interpolated";
const std::string TRACKED = "tracked";

bool marked(const Shape& shape, const std::string& key)
{
    const auto it = shape.other_data.find(key);
    // Only a JSON boolean true counts; a number or the string "true" leaves the shape unmarked.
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

// Orders the corners as smallest, then largest, so that interpolation pairs like with like however
// each box was drawn: (10, 8), (2, 4) becomes (2, 4), (10, 8).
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
    // The radius is interpolated apart from the direction, since averaging the offsets alone would
    // shrink the circle. Halfway between offsets (10, 0) and (0, 10) the mean is (5, 5), only 7.07
    // long, while the radius stays 10.
    const double radius = lerp(std::hypot(offset_a.x(), offset_a.y()), std::hypot(offset_b.x(), offset_b.y()), t);
    QPointF direction = lerp(offset_a, offset_b, t);
    const double length = std::hypot(direction.x(), direction.y());
    // Opposite offsets cancel out halfway and leave no direction; the rim point then goes to the
    // right of the centre.
    direction = length > 0 ? direction / length : QPointF(1, 0);
    return {centre, centre + radius * direction};
}

/// One track's shapes in frame order, split into anchors and interpolated shapes.
struct TrackShapes
{
    std::vector<std::pair<int, ShapePtr>> anchors;
    std::vector<std::pair<int, ShapePtr>> interpolated;
};

// Groups shapes by track, or takes just the track `only`. The frame map is visited in ascending
// order, which gives both lists the frame order that the cursor and interpolate_one depend on.
void collect(const FrameShapes& frames, const std::optional<TrackKey>& only, std::map<TrackKey, TrackShapes>& out)
{
    // Shapes of one track usually follow each other in the frames' lists: the last track found
    // is tried before the map.
    TrackShapes* last = nullptr;
    TrackKey last_key;
    for (const auto& [frame, shapes] : frames)
        for (const ShapePtr& shape : shapes) {
            if (!shape->label || !shape->group_id)
                continue;
            if (!last || *shape->group_id != last_key.id || *shape->label != last_key.label) {
                TrackKey key {*shape->label, *shape->group_id};
                // `last` and `last_key` are left alone here, so they keep describing the same
                // track.
                if (only && !(key == *only))
                    continue;
                // The pointer stays valid while further tracks are added, because std::map never
                // moves its elements.
                last = &out[key];
                last_key = std::move(key);
            }
            (is_interpolated(*shape) ? last->interpolated : last->anchors).emplace_back(frame, shape);
        }
}

bool on_grid(int frame, int step)
{
    // Frames count from 1: a step of 5 shows 1, 6, 11 and so on. A step of 1 or less accepts every
    // frame.
    return step <= 1 || (frame - 1) % step == 0;
}

/// Walks a track's interpolated shapes in frame order while its gaps are filled: the first one
/// of a filled frame is reused, every other one passed is stale.
class InterpolatedCursor
{
public:
    explicit InterpolatedCursor(std::vector<std::pair<int, ShapePtr>>& shapes)
        : _shapes(shapes)
    {
    }

    /// The shape to reuse in `frame`, or null; earlier ones become stale.
    ShapePtr reuse(int frame)
    {
        // The cursor never goes back, so frames must be asked for in ascending order.
        skipBefore(frame);
        if (_next < _shapes.size() && _shapes[_next].first == frame) {
            ShapePtr found = _shapes[_next++].second;
            // Further interpolated shapes in the same frame are duplicates and become stale.
            skipBefore(frame + 1);
            return found;
        }
        return nullptr;
    }
    /// Every shape not reused so far, and all after, are stale.
    void finish() { skipBefore(std::numeric_limits<int>::max()); }
    const std::vector<std::pair<int, ShapePtr>>& stale() const { return _stale; }

private:
    void skipBefore(int frame)
    {
        while (_next < _shapes.size() && _shapes[_next].first < frame)
            _stale.push_back(_shapes[_next++]);
    }
    // Only a reference is held: the list must outlive the cursor and must not change meanwhile.
    std::vector<std::pair<int, ShapePtr>>& _shapes;
    std::size_t _next = 0;
    std::vector<std::pair<int, ShapePtr>> _stale;
};

void fill_gap(FrameShapes& frames, InterpolatedCursor& cursor, int from, const Shape& a, int to, const Shape& b,
    int step, InterpolationResult& result)
{
    for (int frame = from + 1; frame < to; ++frame) {
        // An interpolated shape on a skipped frame is not reused, so the cursor later counts it as
        // stale.
        if (!on_grid(frame, step))
            continue;
        // Between frames 1 and 11, frame 6 gives 5 / 10 = 0.5. The anchors' own frames are
        // excluded, so `t` is never 0 or 1.
        const double t = static_cast<double>(frame - from) / (to - from);
        std::optional<QVector<QPointF>> points = interpolate_points(a.shape_type(), a.points, b.points, t);
        if (!points)
            return;
        if (const ShapePtr existing = cursor.reuse(frame)) {
            // A shape already in place does not mark its frame as changed, so repeating a run with
            // the same anchors reports no changes, though `filled` still counts it.
            if (existing->points != *points || existing->type() != a.type()) {
                existing->points = std::move(*points);
                existing->setShapeType(a.shape_type());
                result.changed.insert(frame);
            }
        } else {
            // New shapes start as a copy of the earlier anchor, which may itself be tracked; that
            // mark must go, and the interpolated one keeps the copy from serving as an anchor next
            // time.
            ShapePtr shape = a.copy();
            shape->points = std::move(*points);
            shape->selected = false;
            shape->other_data.erase(TRACKED);
            shape->other_data[INTERPOLATED] = true;
            frames[frame].append(std::move(shape));
            result.changed.insert(frame);
        }
        ++result.filled;
    }
}

void remove_stale(FrameShapes& frames, const std::vector<std::pair<int, ShapePtr>>& stale, InterpolationResult& result)
{
    for (const auto& [frame, shape] : stale) {
        const auto in_frame = frames.find(frame);
        if (in_frame == frames.end())
            continue;
        in_frame->second.removeOne(shape);
        result.changed.insert(frame);
        // A frame left without shapes loses its entry, so the map holds no empty lists because of
        // a removal.
        if (in_frame->second.isEmpty())
            frames.erase(in_frame);
    }
}

void interpolate_one(FrameShapes& frames, TrackShapes& track, int step, InterpolationResult& result)
{
    InterpolatedCursor cursor(track.interpolated);
    const auto& anchors = track.anchors;
    for (std::size_t i = 0; i < anchors.size();) {
        // The anchors of one frame: a gap is filled only between frames with one anchor each.
        std::size_t end = i + 1;
        while (end < anchors.size() && anchors[end].first == anchors[i].first)
            ++end;
        // Nothing follows the last group of anchors, so there is no gap left to fill.
        if (end == anchors.size())
            break;
        std::size_t next_end = end + 1;
        while (next_end < anchors.size() && anchors[next_end].first == anchors[end].first)
            ++next_end;
        const int from = anchors[i].first, to = anchors[end].first;
        // Neighbouring frames have nothing between them and do not count as unmatched.
        if (to - from > 1) {
            const Shape& a = *anchors[i].second;
            const Shape& b = *anchors[end].second;
            // With anchors in frames 1, 5, 5 and 9, it is unclear which shape in frame 5 to
            // follow, so both gaps count as unmatched. The trial at 0.5 only tests whether the two
            // shapes can be interpolated.
            if (end - i == 1 && next_end - end == 1 && interpolate_points(a.shape_type(), a.points, b.points, 0.5))
                fill_gap(frames, cursor, from, a, to, b, step, result);
            else
                ++result.unmatched_gaps;
        }
        // The group that closed this gap opens the next one.
        i = end;
    }
    // This also catches interpolated shapes after the last anchor, and all of them when the track
    // has fewer than two anchor frames.
    cursor.finish();
    remove_stale(frames, cursor.stale(), result);
}

} // namespace

std::optional<TrackKey> track_of(const Shape& shape)
{
    if (!shape.label || !shape.group_id)
        return std::nullopt;
    return TrackKey {*shape.label, *shape.group_id};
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
    // Without this, collect would treat the tracked shape as interpolated, and a later run could
    // move or remove it.
    shape.other_data.erase(INTERPOLATED);
    shape.other_data[TRACKED] = true;
}

int next_track_id(const FrameShapes& frames)
{
    // Starting at 1 means that zero and negative IDs do not lower the result; IDs 3 and 7 give 8.
    int next = 1;
    for (const auto& [frame, shapes] : frames)
        for (const ShapePtr& shape : shapes)
            if (shape->group_id)
                next = std::max(next, *shape->group_id + 1);
    return next;
}

std::optional<QVector<QPointF>> interpolate_points(
    const QString& type, const QVector<QPointF>& a, const QVector<QPointF>& b, double t)
{
    if (a.size() != b.size() || a.isEmpty())
        return std::nullopt;
    if (type == QLatin1String("rectangle")) {
        if (a.size() != 2)
            return std::nullopt;
        const QVector<QPointF> from = normalised_box(a);
        const QVector<QPointF> to = normalised_box(b);
        return QVector<QPointF> {lerp(from[0], to[0], t), lerp(from[1], to[1], t)};
    }
    if (type == QLatin1String("circle"))
        return a.size() == 2 ? std::optional(circle_between(a, b, t)) : std::nullopt;
    if (type != QLatin1String("polygon") && type != QLatin1String("linestrip") && type != QLatin1String("line")
        && type != QLatin1String("point"))
        return std::nullopt;
    QVector<QPointF> points(a.size());
    // Vertices are paired by index, so a polygon whose vertex list starts elsewhere is not
    // realigned.
    for (int i = 0; i < a.size(); ++i)
        points[i] = lerp(a[i], b[i], t);
    return points;
}

InterpolationResult interpolate_track(FrameShapes& frames, const TrackKey& track, int frame_step)
{
    std::map<TrackKey, TrackShapes> tracks;
    collect(frames, track, tracks);
    InterpolationResult result;
    // At most one track is present here, and none when no shape matches, which leaves the result
    // empty.
    for (auto& [key, shapes] : tracks)
        interpolate_one(frames, shapes, frame_step, result);
    return result;
}

InterpolationResult interpolate_all(FrameShapes& frames, int frame_step)
{
    std::map<TrackKey, TrackShapes> tracks;
    // All tracks are collected before any is filled, so shapes added for one are never taken as
    // input for another.
    collect(frames, std::nullopt, tracks);
    InterpolationResult result;
    for (auto& [key, shapes] : tracks)
        interpolate_one(frames, shapes, frame_step, result);
    return result;
}

// A track counts even if only interpolated shapes of it are left.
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
