#pragma once
// Tracks across the frames of a video and the linear interpolation between their keyframes.
// A track is the shapes sharing a label and a group ID (the track ID). Shapes the user drew or
// edited are keyframes; interpolated shapes carry `"interpolated": true` and tracked ones
// `"tracked": true` in their further members, so the label files say which is which.
#include "core/shape.h"

#include <QString>
#include <QVector>

#include <map>
#include <optional>
#include <set>

namespace markora {

/// The shapes of a video, by frame number.
using FrameShapes = std::map<int, QVector<ShapePtr>>;

struct TrackKey
{
    QString label;
    int id = 0;
    bool operator<(const TrackKey& other) const { return id != other.id ? id < other.id : label < other.label; }
    bool operator==(const TrackKey& other) const { return id == other.id && label == other.label; }
};

/// The track of a shape: its label and group ID; nullopt without either.
std::optional<TrackKey> track_of(const Shape& shape);
bool is_interpolated(const Shape& shape);
bool is_tracked(const Shape& shape);
/// Makes an edited shape a keyframe: drops the interpolated and tracked marks.
void make_keyframe(Shape& shape);
/// Marks `shape` as found by a tracker (no longer a keyframe, not interpolated).
void mark_tracked(Shape& shape);

/// The smallest track ID above every group ID in `frames` (1 for none).
int next_track_id(const FrameShapes& frames);

/// The points `t` (0 ... 1) of the way from `a` to `b`, vertex by vertex, for two shapes of
/// type `type`: rectangles by their normalised corners, circles by centre and radius, points,
/// lines, polygons and line strips of equal vertex count. nullopt when they cannot be
/// interpolated (other types, vertex counts that differ).
std::optional<QVector<QPointF>> interpolate_points(
    const QString& type, const QVector<QPointF>& a, const QVector<QPointF>& b, double t);

struct InterpolationResult
{
    std::set<int> changed; ///< frames whose shapes were added, moved or removed
    int filled = 0; ///< interpolated shapes written
    int unmatched_gaps = 0; ///< gaps between keyframes that cannot be interpolated (type or count)
};

/// Fills the frames between each two consecutive anchors of `track` (its shapes that are not
/// interpolated: keyframes and tracked shapes) with shapes moved linearly from one to the next,
/// on the frames shown with `frame_step` (1, 1 + step, ...). Interpolated shapes of the track
/// that no longer lie between two anchors that fit are removed; the ones that stay keep their
/// identity and get new points.
InterpolationResult interpolate_track(FrameShapes& frames, const TrackKey& track, int frame_step = 1);
/// Every track of `frames`, one after the other.
InterpolationResult interpolate_all(FrameShapes& frames, int frame_step = 1);
/// The tracks that have a shape in `frames`.
std::set<TrackKey> tracks_in(const FrameShapes& frames);

} // namespace markora
