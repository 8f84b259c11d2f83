// Trackers on scenes with known motion: a textured box and a textured polygon followed over 100
// frames keep an IoU of at least 0.9 with the truth; a track that loses its object says why.
#include "core/shape_tracker.h"
#include "support/test_videos.h"

#include <QLineF>

#include <gtest/gtest.h>

namespace markora {
namespace {

// Runs ShapeTracker on synthetic frames whose motion is known and compares the returned points
// with the truth. The scene tests create a tracker from the outline in frame 1, step it through
// frames 2 to 100 and measure the overlap. The loss tests swap the picture or leave it without
// texture, and check that step returns nothing and loss() gives the reason. The last test shifts a
// texture by a fixed amount and follows points, line strips and circles.
struct TrackCase
{
    const char* name;
    const char* type;
    QVector<QPointF> outline;
    test::Motion motion;
    BoxTrackerKind kind;
};

class ShapeTrackerScene : public ::testing::TestWithParam<TrackCase>
{
};

TEST_P(ShapeTrackerScene, KeepsTheKnownOutlineOver100Frames)
{
    const TrackCase& c = GetParam();
    test::Scene scene;
    scene.outline = c.outline;
    scene.motion = c.motion;
    const cv::Mat background = test::backgroundTexture(scene.size);
    const cv::Mat object = test::objectTexture(scene.size);
    const bool box = QLatin1String(c.type) == QLatin1String("rectangle");
    // The expected shape in frame n. A rectangle is judged by the box around the moved outline, a
    // polygon by the outline itself.
    auto shapePoints = [&](int n) { return box ? test::boxOf(scene.outlineAt(n)) : scene.outlineAt(n); };

    auto tracker
        = ShapeTracker::create(QString::fromLatin1(c.type), shapePoints(1), scene.frame(1, background, object), c.kind);
    double worst = 1;
    // Frame 1 was used to create the tracker, so stepping starts at 2.
    for (int n = 2; n <= 100; ++n) {
        const auto points = tracker->step(scene.frame(n, background, object));
        // An empty result means the track is lost; it must be tested before points is dereferenced
        // below.
        ASSERT_TRUE(points) << "lost at frame " << n << " (" << static_cast<int>(tracker->loss()) << ")";
        const double overlap = box ? test::iou(test::corners(*points), test::corners(shapePoints(n)))
                                   : test::iou(*points, shapePoints(n));
        worst = std::min(worst, overlap);
        // For the box of 100 by 80, a result 5 pixels off sideways still passes with 95 / 105,
        // about 0.905; 6 pixels give 94 / 106, about 0.887, and fail.
        ASSERT_GE(overlap, 0.9) << "frame " << n;
    }
    RecordProperty("worst_iou", std::to_string(worst));
}

const QVector<QPointF> BOX {{200, 120}, {300, 120}, {300, 200}, {200, 200}};
const QVector<QPointF> HEXAGON {{260, 100}, {320, 120}, {330, 180}, {280, 220}, {220, 200}, {210, 140}};

// The name field becomes the test's suffix, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, ShapeTrackerScene,
    ::testing::Values(TrackCase {"csrt_box", "rectangle", BOX, {2.0, 0.5, 0, 15}, BoxTrackerKind::CSRT},
        TrackCase {"kcf_box", "rectangle", BOX, {2.0, 0.5, 0, 15}, BoxTrackerKind::KCF},
        TrackCase {"polygon_turning", "polygon", HEXAGON, {1.5, 0.3, 0.4, 10}, BoxTrackerKind::CSRT},
        TrackCase {"polygon_backward", "polygon", HEXAGON, {-1.5, -0.5, -0.3, 0}, BoxTrackerKind::CSRT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShapeTrackerLoss, FlowStopsWhereFewFeaturesAgreeOrNoneExist)
{
    const cv::Size size(320, 240);
    const cv::Mat textured = test::texture(size, 3, 2);
    const QVector<QPointF> square {{100, 80}, {180, 80}, {180, 160}, {100, 160}};

    // The content under the polygon is replaced by unrelated texture: its features follow nothing.
    auto tracker = ShapeTracker::create(QStringLiteral("polygon"), square, textured);
    EXPECT_FALSE(tracker->step(test::texture(size, 99, 2)));
    EXPECT_EQ(tracker->loss(), TrackLoss::FewFeaturesAgree);
    // The original picture is back, but a loss is final: the tracker doesn't pick the object up
    // again.
    EXPECT_FALSE(tracker->step(textured)) << "a lost track stays lost";

    const cv::Mat flat(size, CV_8UC3, cv::Scalar(90, 90, 90));
    // Creating a tracker on a picture without texture succeeds; the lack of features is reported
    // by the first step.
    auto nothing = ShapeTracker::create(QStringLiteral("polygon"), square, flat);
    EXPECT_FALSE(nothing->step(flat));
    EXPECT_EQ(nothing->loss(), TrackLoss::NoFeatures);

    EXPECT_THROW(ShapeTracker::create(QStringLiteral("rectangle"), {{1, 1}}, textured), std::invalid_argument);
    EXPECT_THROW(ShapeTracker::create(QStringLiteral("polygon"), square, cv::Mat()), std::invalid_argument);
}

TEST(ShapeTrackerLoss, PointsAndLineStripsFollowTheTextureUnderThem)
{
    const cv::Size size(320, 240);
    const cv::Mat background = test::texture(size, 3, 2);
    // Moves the content by +3 in x and -2 in y per step. Whole pixels keep the interpolation from
    // blurring the texture.
    const cv::Mat shiftMatrix = (cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, -2);
    struct Case
    {
        const char* type;
        QVector<QPointF> points;
    };
    for (const Case& c : {Case {"point", {{160, 120}}}, Case {"linestrip", {{60, 60}, {120, 90}, {200, 70}}},
             Case {"circle", {{160, 120}, {190, 120}}}}) {
        auto tracker = ShapeTracker::create(QString::fromLatin1(c.type), c.points, background);
        cv::Mat moved = background;
        QVector<QPointF> want = c.points;
        for (int n = 0; n < 10; ++n) {
            cv::warpAffine(moved.clone(), moved, shiftMatrix, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
            for (QPointF& p : want)
                p += QPointF(3, -2);
            const auto got = tracker->step(moved);
            ASSERT_TRUE(got) << c.type << " step " << n;
            // The expected points add up over the steps, from (160,120) to (190,100) after ten, so
            // small errors per step can't accumulate past half a pixel.
            for (int i = 0; i < want.size(); ++i)
                EXPECT_NEAR(QLineF((*got)[i], want[i]).length(), 0, 0.5) << c.type << " step " << n;
        }
    }
}

} // namespace
} // namespace markora
