// Canvas drawing modes driven by real events: every create mode, snapping, clipping to the
// image, double click, keys, and taking shapes back.
#include "canvas_driver.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace markora {
namespace {

using test::CanvasDriver;
using test::CanvasSetup;
using test::inProgress;
using test::previewLine;
using test::state;

/// Answers newShape as the window does: labels the shape, or cancels and takes it back.
struct Labeller
{
    // A newShape slot must answer within the signal: either path below runs before the mouse or
    // key event that finished the shape returns to the test, so the tests can check the outcome on
    // the very next line.
    Labeller(Canvas& canvas, bool accept_ = true)
        : accept(accept_)
    {
        // The lambda holds this, and the connection belongs to the canvas, so a Labeller has to
        // stay alive and at its address while shapes are drawn on that canvas.
        QObject::connect(&canvas, &Canvas::newShape, &canvas, [this, &canvas] {
            // Counted before the answer is chosen, so cancelled shapes count too: two accepted
            // points and one cancelled point give 3 here but only 2 entries in shapes().
            ++finished;
            if (accept) {
                canvas.setLastLabel(QStringLiteral("cat"), nullptr);
            } else {
                canvas.cancelLastShape();
            }
        });
    }
    // Read anew at each emission, so a test can flip it between two shapes without connecting
    // again.
    bool accept;
    int finished = 0;
};

// Fixture for drawing on a 100 x 100 image in create mode. Finished shapes are labelled "cat"
// unless a test sets labeller.accept to false, in which case they are taken back.
class CanvasCreate : public ::testing::Test
{
protected:
    explicit CanvasCreate(double scale = 1.0)
        : setup(100, 100, scale)
        , canvas(setup.canvas)
        , driver(canvas)
    {
        // Only editing is switched off here. The create mode stays at the canvas's default,
        // "polygon", so tests that never call setCreateMode draw polygons.
        canvas.setEditing(false);
    }
    // Returns a copy, so the result stays valid when the shape changes later. At least one
    // finished shape must exist, because last() may not be called on an empty list.
    QVector<QPointF> lastPoints() const { return canvas.shapes().last()->points; }

    // The order of these members matters: canvas refers into setup, and driver and labeller are
    // built from canvas, so setup has to come first.
    CanvasSetup setup;
    Canvas& canvas;
    CanvasDriver driver;
    Labeller labeller {canvas};
};

// ---- Keeping points inside the image ----

TEST(CanvasIntersection, ClipsToTheBorderAndSlidesAlongIt)
{
    CanvasSetup setup(100, 100);
    const struct
    {
        // Coordinates run from 0 to 99 on a 100-pixel side. From (10,10) to (-10,-30) the line
        // meets y = 0 after a quarter of its length, at x = 10 - 20 / 4 = 5. A start already on
        // the border cannot be clipped further, so the result slides along it: (50,0) to (80,-10)
        // gives (80,0), and sliding stops at the corners. A start outside is first brought to the
        // border, as (-5,50) becomes (0,50).
        QPointF from, to, expected;
    } cases[] = {
        {{50, 50}, {150, 50}, {99, 50}},
        {{10, 10}, {-10, -30}, {5, 0}},
        {{50, 0}, {80, -10}, {80, 0}},
        {{50, 0}, {-30, -10}, {0, 0}},
        {{50, 50}, {150, 150}, {99, 99}},
        {{99, 20}, {120, 300}, {99, 99}},
        {{-5, 50}, {-20, 50}, {0, 50}},
        {{50, 99}, {60, 130}, {60, 99}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setup.canvas.intersectionPoint(c.from, c.to), c.expected)
            << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y();
    }
}

TEST(CanvasIntersection, CornerTieGoesToTheLowerEdgeIndex)
{
    // Corners go clockwise from the top left, and edge i starts at corner i: 1 is the right edge
    // and 2 the bottom edge.
    const std::array<QPointF, 4> corners {QPointF(0, 0), QPointF(99, 0), QPointF(99, 99), QPointF(0, 99)};
    const auto candidates = Canvas::intersectingEdges({50, 50}, {150, 150}, corners);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0].index, 1);
    EXPECT_EQ(candidates[1].index, 2);
    // The diagonal from (50,50) reaches the right and bottom edges in the same point, (99,99), so
    // the values tie exactly and only the index can decide.
    EXPECT_EQ(candidates[0].d, candidates[1].d);
}

TEST(CanvasIntersection, OnePixelImageFallsBackToTheClampedStart)
{
    // With a width of 1 the only valid x is 0, so the left and right borders fall together. The
    // start comes back instead of (0,0), where a line clipped at the top would end.
    CanvasSetup wide(1, 10);
    EXPECT_EQ(wide.canvas.intersectionPoint({0, 5}, {0, -10}), QPointF(0, 5));
    CanvasSetup flat(10, 1);
    // The start x of 12 is clamped to 9, the last column of a 10-pixel width, and that clamped
    // start is the result.
    EXPECT_EQ(flat.canvas.intersectionPoint({12, 0}, {30, 0}), QPointF(9, 0));
    // Drawing on it keeps every point inside.
    flat.canvas.setEditing(false);
    flat.canvas.setCreateMode("line");
    CanvasDriver driver(flat.canvas);
    driver.moveClick({4, 0});
    // This move sets the preview end that the next press takes over. Without it the line would
    // have no clipped end point to use.
    driver.move({40, 0});
    driver.click({40, 0});
    // No Labeller is attached to this canvas, so the finished shape is in shapes() before anything
    // has answered newShape.
    ASSERT_EQ(flat.canvas.shapes().size(), 1);
    EXPECT_FALSE(flat.canvas.outOfPixmap(flat.canvas.shapes().first()->points[1]));
}

// ---- Two-point modes and points ----

TEST_F(CanvasCreate, TwoPointModesTakeTheSecondPointFromThePreview)
{
    const struct
    {
        // The rows share one canvas, so shapes pile up and the checks look at the last one. In the
        // first row the pointer moves to (70,60) but the press comes at (30,30), and the corner
        // still lands on (70,60).
        const char* mode;
        QPointF moveTo, pressAt, expectedEnd;
    } cases[] = {
        {"rectangle", {70, 60}, {30, 30}, {70, 60}}, // press position is not used
        {"circle", {70, 60}, {70, 60}, {70, 60}},
        {"line", {150, 20}, {150, 20}, {99, 20}}, // outside: clipped onto the border
        {"rectangle", {20, 20}, {20, 20}, {20, 20}}, // no move: equal points
    };
    for (const auto& c : cases) {
        canvas.setCreateMode(c.mode);
        // Made anew for each row, so the count of 1 below covers only the first click of this
        // shape.
        QSignalSpy drawingSpy(&canvas, &Canvas::drawingPolygon);
        driver.moveClick({20, 20});
        EXPECT_EQ(drawingSpy.count(), 1);
        EXPECT_TRUE(inProgress(canvas));
        driver.move(c.moveTo);
        EXPECT_EQ(previewLine(canvas).shape_type(), c.mode);
        driver.press(c.pressAt);
        driver.release(c.pressAt);
        EXPECT_FALSE(inProgress(canvas)) << c.mode;
        EXPECT_EQ(canvas.shapes().last()->shape_type(), c.mode);
        EXPECT_EQ(lastPoints(), (QVector<QPointF> {{20, 20}, c.expectedEnd})) << c.mode;
        EXPECT_TRUE(canvas.shapes().last()->isClosed());
        EXPECT_EQ(canvas.shapes().last()->label, QString("cat"));
    }
    // One per row: a shape that finished twice, or not at all, would show up here even if the
    // points looked right.
    EXPECT_EQ(labeller.finished, 4);
}

// A point needs no second click, so it is never announced as being in progress; drawingPolygon
// stays silent until a point is cancelled.
TEST_F(CanvasCreate, PointModeFinishesAtOnceAndCancelLeavesNothing)
{
    canvas.setCreateMode("point");
    QSignalSpy drawingSpy(&canvas, &Canvas::drawingPolygon);
    driver.moveClick({10, 10});
    driver.moveClick({30, 40});
    EXPECT_EQ(canvas.shapes().size(), 2);
    EXPECT_EQ(labeller.finished, 2);
    EXPECT_EQ(drawingSpy.count(), 0);

    labeller.accept = false;
    driver.moveClick({50, 50});
    EXPECT_EQ(canvas.shapes().size(), 2);
    EXPECT_FALSE(inProgress(canvas));
    // Cancelling a point leaves no vertex to resume from, so the canvas reports false, that
    // nothing is being drawn, unlike a cancelled polygon, which reports true.
    ASSERT_EQ(drawingSpy.count(), 1);
    EXPECT_FALSE(drawingSpy[0][0].toBool());
    // One state for each accepted point; the cancelled third point has left no state behind.
    EXPECT_EQ(test::storedStates(canvas), 2);

    driver.moveClick({120, 50}); // outside: nothing starts
    EXPECT_EQ(labeller.finished, 3);
}

// ---- Polygons: snapping, closing, clipping ----

class CanvasCreateZoomed : public CanvasCreate
{
protected:
    // At 200 % the snapping distance in image pixels halves, from 10 at scale 1 to 5, because the
    // tolerance is fixed in screen pixels.
    CanvasCreateZoomed()
        : CanvasCreate(2.0)
    {
    }
};

TEST_F(CanvasCreateZoomed, SnappingTolerance)
{
    const struct
    {
        // Horizontal distance from the first vertex at (20,20), in image pixels. At this scale 4.9
        // is 9.8 on screen and snaps, while 5.0 is exactly 10 and does not, so the comparison is
        // strict.
        double dx;
        Qt::KeyboardModifiers keys;
        bool snaps;
    } cases[] = {
        {4.9, Qt::NoModifier, true},
        {5.0, Qt::NoModifier, false}, // exactly epsilon / scale: not close enough
        {3.0, Qt::AltModifier, false},
        {3.0, Qt::AltModifier | Qt::ShiftModifier, true},
    };
    for (const auto& c : cases) {
        // The second and third vertices lie 20 and about 28 pixels from the first, well beyond the
        // tolerance, so these clicks add points instead of closing the polygon.
        driver.moveClick({20, 20});
        driver.moveClick({40, 20});
        driver.moveClick({40, 40});
        // Another key pressed while the modifiers are held (a modifier key's own event
        // reports its modifier toggled, which QTest does not model like a real keyboard).
        if (c.keys != Qt::NoModifier)
            driver.keyPress(Qt::Key_A, c.keys);
        // This move carries no modifiers itself, so whether it snaps depends on what the key press
        // above left in the canvas.
        driver.move({20 + c.dx, 20});
        EXPECT_EQ(previewLine(canvas)[1] == QPointF(20, 20), c.snaps) << c.dx << " " << int(c.keys);
        // Releasing a key with no modifiers held turns snapping back on. The rows without
        // modifiers send this release as well, where it changes nothing.
        driver.keyRelease(Qt::Key_A, Qt::NoModifier);
        EXPECT_TRUE(state(canvas).snapping) << c.dx << " " << int(c.keys);
        // Drops the unfinished polygon so the next row starts from an empty canvas.
        driver.key(Qt::Key_Escape);
        EXPECT_FALSE(inProgress(canvas));
    }
}

TEST_F(CanvasCreate, SnappedClickClosesWithoutRepeatingTheFirstVertex)
{
    driver.moveClick({20, 20});
    driver.moveClick({60, 20});
    driver.move({22, 23}); // within 10 image pixels of the first vertex
    EXPECT_EQ(inProgress(canvas)->highlightedVertex(), std::nullopt); // shown in that repaint only
    driver.click({22, 23});
    ASSERT_EQ(canvas.shapes().size(), 1);
    // The snapped click counts as the first vertex, which is already there, so it closes the
    // polygon without adding a point. Two vertices are enough when closing by click, though Return
    // refuses them.
    EXPECT_EQ(lastPoints(), (QVector<QPointF> {{20, 20}, {60, 20}}));
    EXPECT_EQ(test::storedStates(canvas), 1);
    // The state kept for undo holds the labelled shape, not the bare one that existed when
    // newShape was emitted.
    EXPECT_EQ(state(canvas).snapshot.first()->label, QString("cat"));
}

TEST_F(CanvasCreate, OneVertexPolygonAndNoSnappingOutsideTheImage)
{
    // A click exactly on the only vertex closes a one-vertex polygon.
    driver.moveClick({30, 30});
    driver.click({30, 30});
    ASSERT_EQ(canvas.shapes().size(), 1);
    EXPECT_EQ(lastPoints().size(), 1);

    // Outside the image the clipped point is used, even near the first vertex.
    driver.moveClick({2, 50});
    driver.moveClick({40, 50});
    driver.moveClick({40, 80});
    // Only 5 pixels from the first vertex at (2,50), so it would snap if it were inside the image.
    // Outside, the line from (40,80) is clipped at x = 0 instead, at y = 80 - 30 * 40 / 43, about
    // 52.09.
    driver.move({-3, 50});
    const QPointF clipped = previewLine(canvas)[1];
    EXPECT_EQ(clipped.x(), 0);
    driver.click({-3, 50});
    ASSERT_TRUE(inProgress(canvas));
    // Three clicked vertices plus the clipped one: the click added a point and did not close the
    // polygon.
    EXPECT_EQ(inProgress(canvas)->size(), 4);
    EXPECT_EQ((*inProgress(canvas))[-1], clipped);
}

TEST_F(CanvasCreate, ReturnAndEscape)
{
    QSignalSpy drawingSpy(&canvas, &Canvas::drawingPolygon);
    driver.moveClick({10, 10});
    driver.moveClick({50, 10});
    driver.key(Qt::Key_Return); // two vertices: nothing
    driver.key(Qt::Key_Enter); // the keypad key is not handled
    EXPECT_TRUE(inProgress(canvas));
    driver.key(Qt::Key_Escape);
    EXPECT_FALSE(inProgress(canvas));
    // One emission with true at the first click and one with false at Escape. The second vertex
    // and the two ignored keys emit nothing.
    ASSERT_EQ(drawingSpy.count(), 2);
    EXPECT_FALSE(drawingSpy[1][0].toBool());

    driver.moveClick({10, 10});
    driver.moveClick({50, 10});
    driver.moveClick({50, 50});
    driver.key(Qt::Key_Return);
    ASSERT_EQ(canvas.shapes().size(), 1);
    // Return closes with the vertices already clicked; the preview end under the pointer is not
    // added.
    EXPECT_EQ(lastPoints().size(), 3);
}

TEST(CanvasDoubleClick, FinishesWhenThreePointsRemain)
{
    const struct
    {
        Json option;
        // The first press of the double click adds a point of its own. With "close", 3 clicks make
        // 4 points; the extra one is dropped and 3 are finished. After 2 clicks there are 3,
        // dropping one would leave too few, so all 3 stay in progress. Without the option the 4
        // points simply remain.
        int clicksBefore;
        int finishedPoints; // 0: nothing finished
        int inProgress;
    } cases[] = {
        {"close", 3, 3, 0},
        {"close", 2, 0, 3},
        {nullptr, 3, 0, 4},
    };
    for (const auto& c : cases) {
        // The option is passed in when a canvas is built, so each row needs a canvas, labeller and
        // driver of its own.
        Canvas::Options options;
        options.double_click = c.option;
        CanvasSetup setup(100, 100, 1.0, options);
        setup.canvas.setEditing(false);
        Labeller labeller(setup.canvas);
        CanvasDriver driver(setup.canvas);
        const QPointF points[] = {{10, 10}, {60, 10}, {60, 60}, {10, 60}};
        for (int i = 0; i < c.clicksBefore; ++i)
            driver.moveClick(points[i]);
        driver.move(points[c.clicksBefore]);
        driver.doubleClick(points[c.clicksBefore]);
        if (c.finishedPoints) {
            ASSERT_EQ(setup.canvas.shapes().size(), 1);
            EXPECT_EQ(setup.canvas.shapes().first()->size(), c.finishedPoints);
            EXPECT_FALSE(inProgress(setup.canvas));
        } else {
            EXPECT_TRUE(setup.canvas.shapes().isEmpty());
            ASSERT_TRUE(inProgress(setup.canvas));
            EXPECT_EQ(inProgress(setup.canvas)->size(), c.inProgress);
        }
    }
}

// ---- Line strips ----

TEST_F(CanvasCreate, LineStripCtrlClickFinishesCtrlShiftOnlyAdds)
{
    canvas.setCreateMode("linestrip");
    driver.moveClick({10, 10});
    driver.moveClick({30, 10}, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(inProgress(canvas));
    // Control alone adds the clicked point and then finishes the strip, so (30,30) is part of the
    // result. With Shift also held, the click above only added its point.
    driver.moveClick({30, 30}, Qt::ControlModifier);
    EXPECT_FALSE(inProgress(canvas));
    ASSERT_EQ(canvas.shapes().size(), 1);
    EXPECT_EQ(lastPoints(), (QVector<QPointF> {{10, 10}, {30, 10}, {30, 30}}));
    EXPECT_EQ(canvas.shapes().last()->shape_type(), "linestrip");
}

TEST_F(CanvasCreate, LineStripClickOnFirstPointClosesWithoutFinishing)
{
    canvas.setCreateMode("linestrip");
    driver.moveClick({10, 10});
    driver.moveClick({40, 10});
    driver.moveClick({10, 10});
    ASSERT_TRUE(inProgress(canvas));
    EXPECT_TRUE(inProgress(canvas)->isClosed());
    // The click on the first point sets the closed flag but repeats no vertex, so two remain, and
    // undoLastPoint below takes none away from a closed strip.
    EXPECT_EQ(inProgress(canvas)->size(), 2);
    canvas.undoLastPoint();
    EXPECT_EQ(inProgress(canvas)->size(), 2);
}

// ---- Taking shapes back ----

TEST_F(CanvasCreate, CancelledPolygonResumesWithHistoryAsBefore)
{
    // Loading an empty list records a first state, so undo has an empty canvas to return to and
    // the counts below start at 1.
    canvas.loadShapes({});
    labeller.accept = false;
    QSignalSpy drawingSpy(&canvas, &Canvas::drawingPolygon);
    driver.moveClick({10, 10});
    driver.moveClick({50, 10});
    driver.moveClick({50, 50});
    driver.key(Qt::Key_Return);
    EXPECT_EQ(labeller.finished, 1);
    EXPECT_TRUE(canvas.shapes().isEmpty());
    EXPECT_EQ(test::storedStates(canvas), 1);
    ASSERT_TRUE(inProgress(canvas));
    EXPECT_FALSE(inProgress(canvas)->isClosed());
    EXPECT_EQ(inProgress(canvas)->size(), 3);
    // The preview again runs from the last vertex to the first, as if Return had never been
    // pressed, so the next move and click can carry on from there.
    EXPECT_EQ(previewLine(canvas).points, (QVector<QPointF> {{50, 50}, {10, 10}}));
    // Both emissions carry true: the first click started the drawing and the cancel resumed it.
    ASSERT_EQ(drawingSpy.count(), 2);
    EXPECT_TRUE(drawingSpy[1][0].toBool());

    labeller.accept = true;
    driver.moveClick({10, 50});
    driver.key(Qt::Key_Return);
    ASSERT_EQ(canvas.shapes().size(), 1);
    EXPECT_EQ(lastPoints().size(), 4);
    // The empty state from loadShapes and the labelled polygon. The cancelled attempt in between
    // left nothing to undo.
    EXPECT_EQ(test::storedStates(canvas), 2);
}

TEST_F(CanvasCreate, CancelledRectangleKeepsOnlyItsFirstCorner)
{
    canvas.setCreateMode("rectangle");
    labeller.accept = false;
    driver.moveClick({10, 10});
    driver.moveClick({40, 40});
    ASSERT_TRUE(inProgress(canvas));
    // A rectangle resumes with its first corner alone, so one more click is enough to finish it at
    // (60,30).
    EXPECT_EQ(inProgress(canvas)->points, (QVector<QPointF> {{10, 10}}));
    labeller.accept = true;
    driver.moveClick({60, 30});
    EXPECT_EQ(lastPoints(), (QVector<QPointF> {{10, 10}, {60, 30}}));
}

TEST_F(CanvasCreate, UndoLastPointDownToNothing)
{
    canvas.undoLastPoint(); // nothing in progress: nothing happens
    canvas.setCreateMode("rectangle");
    QSignalSpy drawingSpy(&canvas, &Canvas::drawingPolygon);
    driver.moveClick({10, 10});
    canvas.undoLastPoint();
    EXPECT_FALSE(inProgress(canvas));
    ASSERT_EQ(drawingSpy.count(), 2);
    EXPECT_FALSE(drawingSpy[1][0].toBool());

    canvas.setCreateMode("polygon");
    driver.moveClick({10, 10});
    driver.moveClick({30, 10});
    driver.moveClick({30, 30});
    canvas.undoLastPoint();
    EXPECT_EQ(inProgress(canvas)->size(), 2);
    // The preview must start at the new last vertex, (30,10); otherwise the next line would be
    // drawn from the removed point.
    EXPECT_EQ(previewLine(canvas)[0], QPointF(30, 10));
}

TEST_F(CanvasCreate, ModeChangeDropsTheShapeInProgress)
{
    QSignalSpy drawingSpy(&canvas, &Canvas::drawingPolygon);
    driver.moveClick({10, 10});
    driver.moveClick({30, 10});
    canvas.setCreateMode("polygon"); // same mode: kept
    EXPECT_TRUE(inProgress(canvas));
    canvas.setCreateMode("rectangle");
    EXPECT_FALSE(inProgress(canvas));
    ASSERT_EQ(drawingSpy.count(), 2);
    EXPECT_FALSE(drawingSpy[1][0].toBool());
    // The two polygon vertices are gone, so this click sets a first corner and the next one
    // finishes a rectangle of exactly two points.
    driver.moveClick({10, 10});
    driver.moveClick({40, 40});
    EXPECT_EQ(lastPoints().size(), 2);
}

TEST_F(CanvasCreate, RightButtonAndPressesOutsideStartNothing)
{
    driver.move({30, 30});
    driver.click({30, 30}, Qt::RightButton);
    driver.moveClick({-1, 30});
    // The image covers x from 0 to 99, so 100 is already outside, just as -1 is on the other side.
    driver.moveClick({100, 30});
    EXPECT_FALSE(inProgress(canvas));
}

} // namespace
} // namespace markora

namespace markora {
namespace {

using test::CanvasDriver;
using test::CanvasSetup;

TEST(CanvasCrosshair, SpansTheImageFromEdgeToEdgeOneScreenPixelThick)
{
    CanvasSetup setup(100, 100, 2.0);
    Canvas& canvas = setup.canvas;
    canvas.resize(400, 300); // wider and taller than the image at 200 %: margins on all sides
    canvas.setEditing(false);
    canvas.setCreateMode(QStringLiteral("rectangle"));
    CanvasDriver driver(canvas);
    driver.click({30, 40});
    // The preview now covers columns 30 to 60 and rows 40 to 50. The samples at column 90 and row
    // 90 lie beyond it, so its own outline cannot be mistaken for the crosshair.
    driver.move({60, 50});
    ASSERT_TRUE(canvas.drawing());
    const QImage shown = driver.render();
    // offsetToCenter() is in image pixels, so it has to be scaled to give a screen position, the
    // same way the driver places its events.
    const QPointF offset = canvas.offsetToCenter() * canvas.scale(); // the image's top-left corner on screen
    const int row = static_cast<int>(offset.y() + 50.5 * 2); // the middle of image row 50
    // The render background is white and the image is light grey, so a black pixel at a sampled
    // spot can only have been painted by the canvas.
    const auto black = [&](int x, int y) { return shown.pixelColor(x, y) == QColor(Qt::black); };
    // Along the pointer's row: black over the image (right of the preview), nothing in the margins.
    EXPECT_TRUE(black(static_cast<int>(offset.x() + 90 * 2), row));
    EXPECT_TRUE(black(static_cast<int>(offset.x() + 1), row));
    EXPECT_FALSE(black(static_cast<int>(offset.x()) - 3, row)) << "left of the image";
    // The image is 100 * 2 = 200 screen pixels wide, so this sample lies 3 pixels past its right
    // edge, in the margin.
    EXPECT_FALSE(black(static_cast<int>(offset.x() + 200) + 3, row)) << "right of the image";
    // One screen pixel thick at 200 %.
    EXPECT_FALSE(black(static_cast<int>(offset.x() + 90 * 2), row - 1));
    EXPECT_FALSE(black(static_cast<int>(offset.x() + 90 * 2), row + 1));
    // The column likewise stops at the image's top and bottom.
    const int column = static_cast<int>(offset.x() + 60.5 * 2);
    EXPECT_TRUE(black(column, static_cast<int>(offset.y() + 90 * 2)));
    EXPECT_FALSE(black(column, static_cast<int>(offset.y() + 200) + 3));
    EXPECT_FALSE(black(column, static_cast<int>(offset.y()) - 3));
}

} // namespace
} // namespace markora
