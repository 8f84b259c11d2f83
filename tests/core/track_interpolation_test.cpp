// Interpolation between keyframes: exact linear motion vertex by vertex, shapes that follow their
// keyframes when those change, and nothing invented where two keyframes do not fit together.
#include "core/track_interpolation.h"

#include <gtest/gtest.h>

namespace markora {
namespace {

// Checks the blending of two point lists first, then a whole track kept as a map from frame number
// to shapes. The map holds shared pointers, so a test can keep a shape, move it or mark it, and
// run interpolate_track again on the same frames; each pass starts from what the last one left.
// The fixture sets up two keyframes ten frames apart, and its helpers find the car shape of a
// frame and work out the expected points on their own. The last test covers how track ids and
// track keys are gathered from labels and group ids.
ShapePtr shape(const QString& type, const QVector<QPointF>& points, const QString& label = QStringLiteral("car"),
    std::optional<int> id = 1)
{
    auto s = std::make_shared<Shape>(label, std::nullopt, type, nullptr, id);
    s->points = points;
    s->close();
    return s;
}

// The size check returns from this helper alone, so it guards the indexing below while the calling
// test carries on after a mismatch.
void expectPoints(const QVector<QPointF>& got, const QVector<QPointF>& want, const std::string& where)
{
    ASSERT_EQ(got.size(), want.size()) << where;
    for (int i = 0; i < got.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].x(), want[i].x()) << where << " vertex " << i;
        EXPECT_DOUBLE_EQ(got[i].y(), want[i].y()) << where << " vertex " << i;
    }
}

TEST(InterpolatePoints, EachShapeTypeMovesLinearly)
{
    struct Case
    {
        const char* type;
        QVector<QPointF> a, b;
        double t;
        // Empty means the two point lists cannot be blended, and the function must then return
        // nothing.
        std::optional<QVector<QPointF>> want;
    };
    // The polygon at t = 0.25 has its third vertex at 10 + (20 - 10) * 0.25 = 12.5 and 10 + (40 -
    // 10) * 0.25 = 17.5. The first circle has radii 10 and 30, so 20 halfway, and its rim lies
    // along (1, 3), the mean of the offsets (10, 0) and (0, 30). Opposite rim points cancel out in
    // that mean, and the first keyframe's direction is expected. The last three rows differ in
    // vertex count or have a count their type does not allow.
    const Case cases[] = {
        {"polygon", {{0, 0}, {10, 0}, {10, 10}}, {{10, 20}, {30, 20}, {20, 40}}, 0.25,
            QVector<QPointF> {{2.5, 5}, {15, 5}, {12.5, 17.5}}},
        {"linestrip", {{0, 0}, {4, 4}}, {{8, 0}, {4, 12}}, 0.5, QVector<QPointF> {{4, 0}, {4, 8}}},
        {"line", {{1, 1}, {3, 3}}, {{3, 3}, {1, 1}}, 0.5, QVector<QPointF> {{2, 2}, {2, 2}}},
        {"point", {{100, 50}}, {{200, 150}}, 0.1, QVector<QPointF> {{110, 60}}},
        // Corners given in opposite orders describe the same boxes: they are put in order first.
        {"rectangle", {{10, 10}, {0, 0}}, {{20, 20}, {40, 30}}, 0.5, QVector<QPointF> {{10, 10}, {25, 20}}},
        // Centre and radius move linearly even when the rim point turns round the centre.
        {"circle", {{0, 0}, {10, 0}}, {{100, 0}, {100, 30}}, 0.5,
            QVector<QPointF> {{50, 0}, {50 + 20 / std::sqrt(10.0), 60 / std::sqrt(10.0)}}},
        {"circle", {{0, 0}, {10, 0}}, {{0, 0}, {-10, 0}}, 0.5, QVector<QPointF> {{0, 0}, {10, 0}}},
        {"polygon", {{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5, std::nullopt},
        {"rectangle", {{0, 0}}, {{1, 1}}, 0.5, std::nullopt},
        {"circle", {{0, 0}, {1, 0}, {2, 2}}, {{0, 0}, {1, 0}, {2, 2}}, 0.5, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = interpolate_points(QString::fromLatin1(c.type), c.a, c.b, c.t);
        // Stops the test on a mismatch, so a result below means that the wanted points exist too.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.type;
        if (got)
            expectPoints(*got, *c.want, c.type);
    }
}

class InterpolateTrack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        first = shape(QStringLiteral("polygon"), {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        last = shape(QStringLiteral("polygon"), {{100, 50}, {120, 50}, {120, 80}, {100, 80}});
        frames[1] = {first};
        // A second track shares the frame of the last keyframe, so a pass that ignored label and
        // id would touch it.
        frames[11] = {last, shape(QStringLiteral("point"), {{5, 5}}, QStringLiteral("person"), 2)};
    }
    /// The one shape of track car/1 in `frame`.
    ShapePtr car(int frame)
    {
        ShapePtr found;
        // Indexing the map adds an empty entry for a frame that has none, so a test that counts
        // the entries must not call this first.
        for (const ShapePtr& s : frames[frame])
            if (s->label == QStringLiteral("car")) {
                EXPECT_FALSE(found) << "two car shapes in frame " << frame;
                found = s;
            }
        // Null when the frame has no car shape; the tests use that to see that a frame was left or
        // made empty.
        return found;
    }
    QVector<QPointF> between(const ShapePtr& a, const ShapePtr& b, int from, int to, int frame)
    {
        // The cast comes before the division, since whole numbers would give 0 inside the gap.
        // Frame 4 between 1 and 11 gives 0.3, which puts the first vertex at (30, 15). The two
        // frames must differ.
        const double t = double(frame - from) / (to - from);
        QVector<QPointF> points;
        for (int i = 0; i < a->points.size(); ++i)
            points.append(a->points[i] + (b->points[i] - a->points[i]) * t);
        return points;
    }
    FrameShapes frames;
    ShapePtr first, last;
    // The id matches the default that shape() gives its car shapes.
    const TrackKey key {QStringLiteral("car"), 1};
};

TEST_F(InterpolateTrack, FillsTheGapExactlyAndMarksTheShapes)
{
    const InterpolationResult result = interpolate_track(frames, key);
    // Frames 2 to 10 lie strictly between the keyframes: 11 - 1 - 1 = 9.
    EXPECT_EQ(result.filled, 9);
    EXPECT_EQ(result.changed, (std::set<int> {2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (int f = 2; f <= 10; ++f) {
        const ShapePtr s = car(f);
        ASSERT_TRUE(s) << f;
        expectPoints(s->points, between(first, last, 1, 11, f), "frame " + std::to_string(f));
        EXPECT_TRUE(is_interpolated(*s));
        EXPECT_EQ(s->group_id, 1);
        EXPECT_EQ(s->shape_type(), QStringLiteral("polygon"));
    }
    EXPECT_FALSE(is_interpolated(*first));
    EXPECT_EQ(frames[11].size(), 2) << "the other track is left alone";
}

TEST_F(InterpolateTrack, InterpolatedShapesFollowTheirKeyframesAndEditsBecomeKeyframes)
{
    interpolate_track(frames, key);
    // Kept to compare pointers later: a second pass must move this very object, not put a new one
    // in its place.
    const ShapePtr at4 = car(4);
    // The map holds the same object, so this also moves the keyframe in frame 11. The first vertex
    // of frame 4 goes from x = 30 to x = 33.
    last->moveBy(QPointF(10, 0));
    InterpolationResult result = interpolate_track(frames, key);
    EXPECT_EQ(car(4), at4) << "the same shape, moved";
    expectPoints(car(4)->points, between(first, last, 1, 11, 4), "after moving the last keyframe");

    // An interpolated shape the user edits becomes a keyframe and splits the gap in two.
    const ShapePtr at6 = car(6);
    at6->moveBy(QPointF(0, 50));
    make_keyframe(*at6);
    result = interpolate_track(frames, key);
    EXPECT_FALSE(is_interpolated(*at6));
    // Each half now has its own span: frame 3 is at 2/5 between 1 and 6, frame 9 at 3/5 between 6
    // and 11.
    expectPoints(car(3)->points, between(first, at6, 1, 6, 3), "before the new keyframe");
    expectPoints(car(9)->points, between(at6, last, 6, 11, 9), "after the new keyframe");
    EXPECT_EQ(result.changed.count(6), 0u);

    // Without the last keyframe there is no second end: the shapes after frame 6 go.
    frames[11].removeOne(last);
    result = interpolate_track(frames, key);
    for (int f = 7; f <= 10; ++f)
        EXPECT_FALSE(car(f)) << f;
    // Frames that lose their shape count as changed too, while frames 2 to 5 still have both ends
    // and stay as they were.
    EXPECT_EQ(result.changed, (std::set<int> {7, 8, 9, 10}));
    EXPECT_TRUE(car(5));
}

TEST_F(InterpolateTrack, FrameStepFillsOnlyTheShownFramesAndTrackedShapesAnchor)
{
    // Steps of 5 from frame 1 reach 6 and then 11, which is already a keyframe.
    EXPECT_EQ(interpolate_track(frames, key, 5).changed, (std::set<int> {6}));
    expectPoints(car(6)->points, between(first, last, 1, 11, 6), "frame 6");

    frames.clear();
    frames[1] = {first};
    // Lies off the straight line from first to last, which would pass (50, 25) in frame 3. If the
    // tracked shape were no anchor, frame 2 would start at (25, 12.5) instead of (25, 0).
    const ShapePtr tracked = shape(QStringLiteral("polygon"), {{50, 0}, {60, 0}, {60, 10}, {50, 10}});
    mark_tracked(*tracked);
    frames[3] = {tracked};
    frames[5] = {last};
    interpolate_track(frames, key);
    expectPoints(car(2)->points, between(first, tracked, 1, 3, 2), "between keyframe and tracked shape");
    expectPoints(car(4)->points, between(tracked, last, 3, 5, 4), "between tracked shape and keyframe");
}

TEST_F(InterpolateTrack, KeyframesThatDoNotFitLeaveTheGapEmpty)
{
    // Five vertices against four: there is no pairing from vertex to vertex.
    last->points.append(QPointF(90, 90));
    const InterpolationResult result = interpolate_track(frames, key);
    EXPECT_EQ(result.filled, 0);
    EXPECT_EQ(result.unmatched_gaps, 1);
    // A gap that is not filled must not leave empty entries for its frames in the map.
    EXPECT_EQ(frames.size(), 2u);
}

TEST(TrackIds, NextFreeIdAndTracksOfShapesWithLabelAndGroup)
{
    FrameShapes frames;
    EXPECT_EQ(next_track_id(frames), 1);
    frames[1] = {shape(QStringLiteral("point"), {{1, 1}}, QStringLiteral("a"), 4),
        shape(QStringLiteral("point"), {{1, 1}}, QStringLiteral("b"), std::nullopt)};
    frames[7] = {shape(QStringLiteral("point"), {{1, 1}}, QStringLiteral("a"), 9)};
    // One above the highest id in any frame; the unused ids 1 to 3 are not handed out.
    EXPECT_EQ(next_track_id(frames), 10);
    // The shape labelled b has no group id and so belongs to no track.
    EXPECT_EQ(tracks_in(frames), (std::set<TrackKey> {{QStringLiteral("a"), 4}, {QStringLiteral("a"), 9}}));
}

} // namespace
} // namespace markora
