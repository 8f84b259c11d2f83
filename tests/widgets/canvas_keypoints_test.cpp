// Guided keypoint placement driven through the canvas with real events: each click places the
// next keypoint the status line names; Shift+click marks it hidden, N skips it, Backspace takes
// it back, Return ends early; and how the finished shape paints.
#include "canvas_driver.h"

#include "core/config.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace markora {
namespace {

using test::CanvasDriver;
using test::CanvasSetup;
using test::inProgress;

class CanvasKeypoints : public ::testing::Test
{
protected:
    CanvasKeypoints()
        : setup(100, 100)
        , canvas(setup.canvas)
        , driver(canvas)
        , statusSpy(&canvas, &Canvas::statusMessage)
    {
        Skeletons::install(Skeletons::fromConfig(
            yaml_to_json("{hand: {keypoints: [wrist, thumb, index], edges: [[0, 1], [0, 2]], flip: [[1, 2]]}}")));
        canvas.setEditing(false);
        canvas.setCreateMode(QStringLiteral("keypoints"));
        QObject::connect(&canvas, &Canvas::newShape, &canvas, [this] {
            ++finished;
            canvas.setLastLabel(QStringLiteral("hand"), nullptr);
        });
    }
    ~CanvasKeypoints() override { Skeletons::install(Skeletons::fromConfig(shipped_default_config()["skeletons"])); }

    QString lastStatus() const { return statusSpy.isEmpty() ? QString() : statusSpy.last()[0].toString(); }
    const Shape& last() const { return *canvas.shapes().last(); }

    CanvasSetup setup;
    Canvas& canvas;
    CanvasDriver driver;
    QSignalSpy statusSpy;
    int finished = 0;
};

TEST_F(CanvasKeypoints, ClicksPlaceKeypointsInTemplateOrderWhileTheStatusNamesTheNext)
{
    driver.moveClick({10, 10});
    EXPECT_EQ(lastStatus(), QStringLiteral("thumb — 第 2 个，共 3 个；N 跳过，Shift+单击标为隐藏"));
    driver.moveClick({20, 15}, Qt::ShiftModifier);
    EXPECT_EQ(lastStatus(), QStringLiteral("index — 第 3 个，共 3 个；N 跳过，Shift+单击标为隐藏"));
    EXPECT_EQ(finished, 0);
    driver.moveClick({30, 40});
    ASSERT_EQ(finished, 1);
    EXPECT_FALSE(inProgress(canvas));
    EXPECT_EQ(last().shape_type(), "keypoints");
    EXPECT_EQ(last().points, (QVector<QPointF> {{10, 10}, {20, 15}, {30, 40}}));
    EXPECT_EQ(last().visibility, (QVector<int> {2, 1, 2}));
}

TEST_F(CanvasKeypoints, SkipBackspaceAndReturnLeaveTheRestUnlabelled)
{
    driver.key(Qt::Key_N); // nothing in progress: no shape is begun by a key
    EXPECT_FALSE(inProgress(canvas));
    driver.moveClick({10, 10});
    driver.key(Qt::Key_N);
    EXPECT_EQ(lastStatus(), QStringLiteral("index — 第 3 个，共 3 个；N 跳过，Shift+单击标为隐藏"));
    canvas.undoLastPoint(); // Backspace: the skip is taken back, the thumb is next again
    EXPECT_EQ(lastStatus(), QStringLiteral("thumb — 第 2 个，共 3 个；N 跳过，Shift+单击标为隐藏"));
    driver.moveClick({20, 20});
    canvas.undoLastPoint();
    EXPECT_EQ(inProgress(canvas)->visibility, (QVector<int> {2, 0, 0}));
    EXPECT_EQ(inProgress(canvas)->points[1], QPointF(0, 0));
    driver.key(Qt::Key_Return);
    ASSERT_EQ(finished, 1);
    EXPECT_EQ(last().visibility, (QVector<int> {2, 0, 0}));
    EXPECT_EQ(last().points, (QVector<QPointF> {{10, 10}, {0, 0}, {0, 0}}));
}

TEST_F(CanvasKeypoints, BackspaceOnTheFirstAndEscapeDropTheShape)
{
    driver.moveClick({10, 10});
    canvas.undoLastPoint();
    ASSERT_TRUE(inProgress(canvas));
    canvas.undoLastPoint();
    EXPECT_FALSE(inProgress(canvas));
    driver.moveClick({10, 10});
    driver.key(Qt::Key_Escape);
    EXPECT_FALSE(inProgress(canvas));
    driver.moveClick({200, 10}); // outside the image: nothing begins
    EXPECT_FALSE(inProgress(canvas));
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(canvas.shapes().isEmpty());
}

TEST_F(CanvasKeypoints, VisibleFilledHiddenHollowUnlabelledNotDrawnEdgesBetweenLabelled)
{
    driver.moveClick({20, 20});
    driver.moveClick({60, 20}, Qt::ShiftModifier);
    driver.key(Qt::Key_Return); // the index stays unlabelled, at [0, 0]
    ASSERT_EQ(finished, 1);
    canvas.setEditing(true);
    // Markers 16 px across, so that a marker's inside lies clear of its ring and the edges.
    const double pointSize = std::exchange(Shape::defaults.point_size, 16.0);
    const QImage image = driver.render();
    Shape::defaults.point_size = pointSize;
    const auto at = [&](QPointF p) { return image.pixelColor(driver.widgetPos(p).toPoint()); };
    const QColor background = at({90, 90});
    EXPECT_NE(at({20, 24}), background); // inside the visible wrist: filled
    EXPECT_EQ(at({60, 24}), background); // inside the hidden thumb: hollow
    EXPECT_NE(at({60, 28}), background); // its ring
    EXPECT_NE(at({40, 20}), background); // the edge wrist-thumb
    EXPECT_EQ(at({0.5, 0.5}), background); // the unlabelled index is not drawn
    EXPECT_EQ(at({10, 10}), background); // nor the edge to it
}

/// Edit mode over one hand: wrist (20, 20), thumb (60, 20), index (40, 60), in that order.
class CanvasKeypointsEditing : public CanvasKeypoints
{
protected:
    CanvasKeypointsEditing()
        : movedSpy(&canvas, &Canvas::shapeMoved)
    {
        canvas.setEditing(true);
    }

    ShapePtr load(QVector<int> visibility)
    {
        auto hand = std::make_shared<Shape>(QStringLiteral("hand"), std::nullopt, QStringLiteral("keypoints"));
        hand->points = {{20, 20}, {60, 20}, {40, 60}};
        for (int i = 0; i < visibility.size(); ++i)
            if (visibility[i] == KEYPOINT_UNLABELLED)
                hand->points[i] = QPointF(0, 0);
        hand->visibility = std::move(visibility);
        hand->close();
        canvas.loadShapes({hand});
        test::forgetHistory(canvas);
        canvas.storeShapes();
        return canvas.shapes().first();
    }
    int steps() const { return canvas.undoStack()->count(); }

    QSignalSpy movedSpy;
};

TEST_F(CanvasKeypointsEditing, VCyclesTheHoveredKeypointsVisibilityOneUndoStepEach)
{
    load({2, 2, 2});
    driver.move({60, 20}); // over the thumb
    EXPECT_EQ(canvas.toolTip(), QStringLiteral("thumb"));
    const QVector<QVector<int>> cycle {{2, 1, 2}, {2, 0, 2}, {2, 2, 2}};
    for (int i = 0; i < cycle.size(); ++i) {
        driver.key(Qt::Key_V);
        EXPECT_EQ(canvas.shapes().first()->visibility, cycle[i]) << "V number " << i + 1;
        EXPECT_EQ(steps(), i + 1);
        EXPECT_EQ(movedSpy.count(), i + 1);
    }
    // Back from unlabelled, the thumb is where it was.
    EXPECT_EQ(canvas.shapes().first()->points[1], QPointF(60, 20));
    canvas.restoreShape();
    canvas.restoreShape();
    EXPECT_EQ(canvas.shapes().first()->visibility, (QVector<int> {2, 1, 2}));

    // Away from every keypoint of an unselected shape, V does nothing.
    driver.move({90, 90});
    driver.key(Qt::Key_V);
    EXPECT_EQ(canvas.shapes().first()->visibility, (QVector<int> {2, 1, 2}));
    EXPECT_EQ(canvas.toolTip(), QString());
}

TEST_F(CanvasKeypointsEditing, FSwapsTheFlipPairsOfTheSelectedShape)
{
    load({2, 1, 2});
    driver.key(Qt::Key_F); // nothing selected
    EXPECT_EQ(steps(), 0);
    driver.moveClick({40, 30}); // inside the hand's keypoints: selects it
    ASSERT_EQ(canvas.selectedShapes().size(), 1);
    driver.key(Qt::Key_F);
    const Shape& hand = *canvas.shapes().first();
    EXPECT_EQ(hand.points, (QVector<QPointF> {{20, 20}, {40, 60}, {60, 20}}));
    EXPECT_EQ(hand.visibility, (QVector<int> {2, 2, 1}));
    EXPECT_EQ(steps(), 1);
    canvas.restoreShape();
    EXPECT_EQ(canvas.shapes().first()->points, (QVector<QPointF> {{20, 20}, {60, 20}, {40, 60}}));
    EXPECT_EQ(canvas.shapes().first()->visibility, (QVector<int> {2, 1, 2}));
}

TEST_F(CanvasKeypointsEditing, ANumberOfTheStatusListPlacesThatUnlabelledKeypointAtThePointer)
{
    load({2, 0, 0});
    driver.drag({5, 5}, {90, 90}); // a band round the hand, whose one labelled keypoint has no inside
    ASSERT_EQ(canvas.selectedShapes().size(), 1);
    EXPECT_EQ(lastStatus(), QStringLiteral("未放置：1 thumb，2 index — 指针移到位置后按它的数字放置"));

    driver.move({70, 70});
    driver.key(Qt::Key_3); // no third unlabelled keypoint
    EXPECT_EQ(steps(), 0);
    driver.key(Qt::Key_2);
    EXPECT_EQ(canvas.shapes().first()->points[2], QPointF(70, 70));
    EXPECT_EQ(canvas.shapes().first()->visibility, (QVector<int> {2, 0, 2}));
    EXPECT_EQ(lastStatus(), QStringLiteral("未放置：1 thumb — 指针移到位置后按它的数字放置"));
    driver.move({200, 10}); // outside the image: nothing is placed there
    driver.key(Qt::Key_1);
    EXPECT_EQ(steps(), 1);
    driver.move({50, 10});
    driver.key(Qt::Key_1);
    EXPECT_EQ(canvas.shapes().first()->points, (QVector<QPointF> {{20, 20}, {50, 10}, {70, 70}}));
    EXPECT_EQ(canvas.shapes().first()->visibility, (QVector<int> {2, 2, 2}));
    EXPECT_EQ(lastStatus(), QString()); // nothing left to place
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(movedSpy.count(), 2);

    // The placed keypoint is hovered and named like any other.
    driver.move({50, 10});
    EXPECT_EQ(canvas.toolTip(), QStringLiteral("thumb"));
    canvas.restoreShape();
    EXPECT_EQ(canvas.shapes().first()->visibility, (QVector<int> {2, 0, 2}));
}

TEST_F(CanvasKeypointsEditing, AVisibilityChangeAloneShowsAtTheNextPaint)
{
    load({2, 2, 0});
    const double pointSize = std::exchange(Shape::defaults.point_size, 16.0);
    const auto inside = [&](const QImage& image) { return image.pixelColor(driver.widgetPos({60, 24}).toPoint()); };
    const QColor background = driver.render().pixelColor(driver.widgetPos({90, 90}).toPoint());
    driver.move({60, 20});
    EXPECT_NE(inside(driver.render()), background); // the visible thumb, filled
    driver.key(Qt::Key_V); // hidden: hollow, the points unchanged
    EXPECT_EQ(inside(driver.render()), background);
    Shape::defaults.point_size = pointSize;
}

TEST_F(CanvasKeypointsEditing, ASmallSkeletonIsItsEdgesNotAPolygonThroughItsPoints)
{
    // Too small on screen for markers: wrist (20, 20) to thumb (28, 20), the index unlabelled.
    auto hand = std::make_shared<Shape>(QStringLiteral("hand"), std::nullopt, QStringLiteral("keypoints"));
    hand->points = {{20, 20}, {28, 20}, {0, 0}};
    hand->visibility = {2, 2, 0};
    hand->close();
    canvas.loadShapes({hand});
    const QImage image = driver.render();
    const auto at = [&](QPointF p) { return image.pixelColor(driver.widgetPos(p).toPoint()); };
    const QColor background = at({90, 90});
    EXPECT_NE(at({24, 20}), background); // the edge wrist-thumb
    EXPECT_EQ(at({10, 10}), background); // nothing runs to the unlabelled index at [0, 0]
    EXPECT_EQ(at({14, 10}), background);
}

} // namespace
} // namespace markora
