// The canvas finds shapes through a spatial index and paints them at a level of detail: hover,
// clicks and selection by area must answer exactly as a walk over every shape would, after
// any edit, at any zoom; the rubber band selects what lies inside it; a full repaint painted
// in slices ends up exactly like one painted at once, one painted in the background like it
// too (but for rounding), with the edits made meanwhile.
#include "canvas_driver.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace markora {
namespace {

using test::CanvasDriver;
using test::CanvasSetup;
using test::inProgress;
using test::largestDifference;
using test::previewLine;
using test::state;

constexpr int IMAGE_W = 400;
constexpr int IMAGE_H = 300;

/// What a hover finds: the shape and the vertex or edge under the pointer.
struct Hit
{
    ShapePtr shape;
    std::optional<int> vertex;
    std::optional<int> edge;
    bool operator==(const Hit& o) const { return shape == o.shape && vertex == o.vertex && edge == o.edge; }
};

bool zeroLengthEdge(const Shape& s)
{
    for (int i = 0; i < s.size(); ++i)
        if (s.points[i] == s.points[(i + s.size() - 1) % s.size()])
            return true;
    return false;
}

/// The hover rule walked over every shape, topmost first.
Hit linearHover(const Canvas& canvas, const QPointF& pos)
{
    const double tolerance = 10.0 / canvas.scale();
    const ShapeList& shapes = canvas.shapes();
    for (int i = shapes.size() - 1; i >= 0; --i) {
        const ShapePtr& s = shapes[i];
        if (!canvas.isVisible(s) || s->points.isEmpty())
            continue;
        const QRectF reach = detail::pointBounds(*s).adjusted(-tolerance, -tolerance, tolerance, tolerance);
        const bool near = pos.x() >= reach.left() && pos.x() <= reach.right() && pos.y() >= reach.top()
            && pos.y() <= reach.bottom();
        if (!near && !(s->canAddPoint() && zeroLengthEdge(*s)))
            continue;
        const auto vertex = s->nearestVertex(pos, tolerance);
        const auto edge = s->canAddPoint() ? s->nearestEdge(pos, tolerance) : std::nullopt;
        if (vertex)
            return {s, vertex, std::nullopt};
        if (edge)
            return {s, std::nullopt, edge};
        if (s->containsPoint(pos))
            return {s, std::nullopt, std::nullopt};
    }
    return {};
}

/// The click rule walked over every shape: the topmost visible shape containing the point.
ShapePtr linearShapeAt(const Canvas& canvas, const QPointF& pos)
{
    const ShapeList& shapes = canvas.shapes();
    for (int i = shapes.size() - 1; i >= 0; --i)
        if (canvas.isVisible(shapes[i]) && !shapes[i]->points.isEmpty() && shapes[i]->containsPoint(pos))
            return shapes[i];
    return nullptr;
}

/// Shapes of every type and size, some hidden, a few with repeated vertices (their nearest
/// edge is everywhere) and a few tiny enough to be painted as dots when zoomed out.
ShapeList randomScene(QRandomGenerator& random, int count)
{
    ShapeList shapes;
    for (int i = 0; i < count; ++i) {
        const QString type = Shape::SHAPE_TYPES[int(random.bounded(Shape::SHAPE_TYPES.size()))];
        auto s = std::make_shared<Shape>(QStringLiteral("s%1").arg(i), std::nullopt, type);
        const QPointF c(random.bounded(IMAGE_W), random.bounded(IMAGE_H));
        const double r = i % 7 == 0 ? random.bounded(2.0) : 2 + random.bounded(40.0);
        const int n = type == "point"                                   ? 1
            : type == "rectangle" || type == "circle" || type == "line" ? 2
                                                                        : 3 + int(random.bounded(10));
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n + random.bounded(0.5);
            s->points.append(c + QPointF(r * std::cos(a), r * std::sin(a)));
        }
        if (i % 23 == 0 && n >= 3)
            s->points[1] = s->points[0];
        if (type != "linestrip" && type != "line")
            s->close();
        shapes.append(s);
    }
    return shapes;
}

class CanvasIndex : public ::testing::Test
{
protected:
    CanvasIndex()
        : setup(IMAGE_W, IMAGE_H)
        , canvas(setup.canvas)
        , driver(canvas)
    {
    }

    void SetUp() override { saved = Shape::defaults; }
    void TearDown() override { Shape::defaults = saved; }

    /// 600 random shapes and, painted last, the square "target" from (300, 200) to (360, 260).
    ShapePtr loadSceneWithTarget(quint32 seed)
    {
        QRandomGenerator random(seed);
        ShapeList shapes = randomScene(random, 600);
        auto target = std::make_shared<Shape>(QStringLiteral("target"));
        target->points = {{300, 200}, {360, 200}, {360, 260}, {300, 260}};
        target->close();
        shapes.append(target);
        canvas.loadShapes(shapes);
        return target;
    }

    /// Hovers and clicks the target, then drags its corner (360, 260) to (380, 280); each acts
    /// on the shape at once.
    void editTarget(const ShapePtr& target)
    {
        driver.move({330, 230});
        EXPECT_EQ(state(canvas).hover.shape, target);
        driver.click({330, 230});
        EXPECT_EQ(canvas.selectedShapes(), ShapeList {target});
        driver.render();
        driver.move({360, 260});
        driver.press({360, 260});
        driver.move({380, 280});
        driver.release({380, 280});
        EXPECT_EQ(target->points[2], QPointF(380, 280));
    }

    /// Hovers and clicks random points and compares with the walks over every shape.
    void expectSameAsLinearScan(QRandomGenerator& random, int points, const char* when)
    {
        for (int k = 0; k < points; ++k) {
            const QPointF pos(random.bounded(IMAGE_W + 40.0) - 20, random.bounded(IMAGE_H + 40.0) - 20);
            const Hit expected = linearHover(canvas, pos);
            driver.move(pos);
            const Hit got {state(canvas).hover.shape, state(canvas).hover.vertex, state(canvas).hover.edge};
            ASSERT_TRUE(got == expected) << when << " at " << pos.x() << "," << pos.y() << ": got "
                                         << (got.shape ? got.shape->label->toStdString() : "none") << " expected "
                                         << (expected.shape ? expected.shape->label->toStdString() : "none");
            if (!expected.vertex && !expected.edge && pos.x() >= 0 && pos.y() >= 0) {
                // A click away from vertices and edges selects the topmost shape under it.
                canvas.deSelectShape();
                driver.click(pos);
                const ShapePtr top = linearShapeAt(canvas, pos);
                ASSERT_EQ(canvas.selectedShapes(), top ? ShapeList {top} : ShapeList()) << when;
            }
        }
    }

    Shape::Defaults saved;
    CanvasSetup setup;
    Canvas& canvas;
    CanvasDriver driver;
};

TEST_F(CanvasIndex, HoverAndClickAnswerLikeALinearScanAfterEdits)
{
    QRandomGenerator random(1234);
    ShapeList shapes = randomScene(random, 400);
    canvas.loadShapes(shapes);
    for (int i = 0; i < shapes.size(); i += 11)
        canvas.setShapeVisible(shapes[i], false);
    for (const double scale : {1.0, 0.25}) {
        canvas.setScale(scale);
        canvas.resize(canvas.sizeHint());
        expectSameAsLinearScan(random, 400, scale == 1.0 ? "loaded, 1:1" : "loaded, zoomed out");
    }
    canvas.setScale(1.0);
    canvas.resize(canvas.sizeHint());

    // Edits through the canvas's own operations move shapes far from where they were indexed.
    for (int round = 0; round < 30; ++round) {
        const ShapePtr s = canvas.shapes()[int(random.bounded(canvas.shapes().size()))];
        if (!canvas.isVisible(s) || s->points.isEmpty())
            continue;
        const QPointF vertex = s->points.last();
        driver.move(vertex);
        if (state(canvas).hover.shape == s && state(canvas).hover.vertex) {
            driver.press(vertex);
            driver.move({random.bounded(IMAGE_W - 1.0), random.bounded(IMAGE_H - 1.0)});
            driver.release(vertex);
        }
    }
    expectSameAsLinearScan(random, 300, "after vertex drags");

    // A whole selection dragged, a shape deleted, a shape appended, an undo.
    const ShapePtr moving = canvas.shapes()[5];
    canvas.setShapeVisible(moving, true);
    canvas.selectShapes({moving});
    CanvasDriver(canvas).key(Qt::Key_Right);
    canvas.deleteShape(canvas.shapes()[7]);
    auto extra = std::make_shared<Shape>(QStringLiteral("extra"));
    extra->points = {{150, 150}, {250, 150}, {250, 250}};
    extra->close();
    state(canvas).shapes.append(extra);
    expectSameAsLinearScan(random, 300, "after shift, delete and append");
    canvas.restoreShape();
    expectSameAsLinearScan(random, 300, "after undo");
}

TEST_F(CanvasIndex, TinyShapesStayHoverableAndSelectableZoomedOut)
{
    // Shapes one screen pixel wide are painted as dots, yet each still answers.
    ShapeList shapes;
    for (int i = 0; i < 50; ++i) {
        auto s = std::make_shared<Shape>(QStringLiteral("t%1").arg(i));
        const QPointF c(20 + (i % 10) * 36, 30 + (i / 10) * 50);
        s->points = {c + QPointF(-1, -1), c + QPointF(1, -1), c + QPointF(1, 1), c + QPointF(-1, 1)};
        s->close();
        shapes.append(s);
    }
    canvas.loadShapes(shapes);
    canvas.setScale(0.5);
    canvas.resize(canvas.sizeHint());
    driver.render();
    for (const ShapePtr& s : shapes) {
        driver.move(detail::pointBounds(*s).center());
        EXPECT_EQ(state(canvas).hover.shape, s);
    }
    // From a corner beyond every shape's pick distance (20 image pixels at this zoom).
    driver.drag({IMAGE_W - 1.0, IMAGE_H - 1.0}, {0, 0});
    EXPECT_EQ(canvas.selectedShapes(), shapes);
    for (const ShapePtr& s : shapes)
        EXPECT_TRUE(s->selected);
}

// ---- Rubber band ----

TEST_F(CanvasIndex, RubberBandSelectsTheShapesInside)
{
    auto square = [](const char* label, double x0, double y0, double x1, double y1) {
        auto s = std::make_shared<Shape>(QString::fromLatin1(label));
        s->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        s->close();
        return s;
    };
    const ShapePtr a = square("a", 20, 20, 60, 60);
    const ShapePtr b = square("b", 100, 20, 140, 60);
    const ShapePtr c = square("c", 200, 200, 260, 260);
    const ShapePtr hidden = square("h", 30, 100, 50, 120);
    canvas.loadShapes({a, b, c, hidden});
    canvas.setShapeVisible(hidden, false);

    const struct
    {
        const char* name;
        ShapeList before;
        QPointF from, to;
        Qt::KeyboardModifiers mods;
        ShapeList after;
    } cases[] = {
        {"around a and b", {}, {10, 10}, {150, 70}, Qt::NoModifier, {a, b}},
        {"drawn backwards", {}, {150, 70}, {10, 10}, Qt::NoModifier, {a, b}},
        {"b only partly inside", {c}, {10, 10}, {120, 130}, Qt::NoModifier, {a}},
        {"ctrl adds", {c}, {90, 10}, {150, 70}, Qt::ControlModifier, {c, b}},
        {"ctrl keeps what is already in", {a, b}, {10, 10}, {150, 70}, Qt::ControlModifier, {a, b}},
        {"nothing inside clears", {a}, {300, 10}, {390, 90}, Qt::NoModifier, {}},
        {"hidden shapes stay out", {}, {10, 90}, {70, 130}, Qt::NoModifier, {}},
        {"a plain click on empty space clears", {a, b}, {300, 150}, {300, 150}, Qt::NoModifier, {}},
        {"a ctrl click on empty space keeps", {a, b}, {300, 150}, {300, 150}, Qt::ControlModifier, {a, b}},
    };
    for (const auto& k : cases) {
        canvas.selectShapes(k.before);
        driver.drag(k.from, k.to, Qt::LeftButton, k.mods);
        EXPECT_EQ(canvas.selectedShapes(), k.after) << k.name;
        for (const ShapePtr& s : {a, b, c, hidden})
            EXPECT_EQ(s->selected, k.after.contains(s)) << k.name;
        EXPECT_FALSE(state(canvas).editTool->band()) << k.name;
    }
    // A drag that starts on a selected shape moves it instead of drawing a band.
    canvas.selectShapes({a});
    driver.drag({40, 40 - 5}, {80, 35});
    EXPECT_EQ(canvas.selectedShapes(), ShapeList {a});
    EXPECT_EQ(a->points[0], QPointF(60, 20));
    // The band shows while dragging.
    driver.move({300, 150});
    driver.press({300, 150});
    driver.move({350, 200});
    ASSERT_TRUE(state(canvas).editTool->band());
    EXPECT_EQ(state(canvas).editTool->band()->normalized(), QRectF(QPointF(300, 150), QPointF(350, 200)));
    const QImage shown = driver.render();
    const QPointF inside = driver.widgetPos({325, 175});
    EXPECT_NE(shown.pixelColor(inside.toPoint()), QColor(200, 200, 200));
    driver.release({350, 200});
}

// ---- Sliced full repaints ----

TEST_F(CanvasIndex, SlicedRepaintEndsLikeAPaintAtOnce)
{
    QRandomGenerator random(99);
    canvas.loadShapes(randomScene(random, 600));
    canvas.setScale(1.5);
    canvas.resize(canvas.sizeHint());
    state(canvas).shapeLayer.setSliceBudget(-1);
    const QImage atOnce = driver.render();
    EXPECT_FALSE(state(canvas).shapeLayer.pending());

    // A new zoom with no time to spare: every paint adds one slice and shows it.
    canvas.setScale(1.0);
    canvas.resize(canvas.sizeHint());
    const QImage otherZoom = driver.render();
    canvas.setScale(1.5);
    canvas.resize(canvas.sizeHint());
    state(canvas).shapeLayer.setSliceBudget(0);
    QImage first;
    int paints = 0;
    do {
        const QImage shown = driver.render();
        if (paints++ == 0)
            first = shown;
    } while (state(canvas).shapeLayer.pending() && paints < 1000);
    EXPECT_GT(paints, 3);
    EXPECT_FALSE(first == atOnce);
    EXPECT_FALSE(otherZoom == atOnce);
    EXPECT_TRUE(driver.render() == atOnce);
}

TEST_F(CanvasIndex, InputIsAnsweredWhileASlicedRepaintIsUnderWay)
{
    const ShapePtr target = loadSceneWithTarget(5);
    canvas.setScale(1.5);
    canvas.resize(canvas.sizeHint());
    state(canvas).shapeLayer.setSliceBudget(0);
    driver.render();
    ASSERT_TRUE(state(canvas).shapeLayer.pending());
    // Hover, click and a vertex drag between slices act at once on the real shapes.
    editTarget(target);
    int paints = 0;
    while (state(canvas).shapeLayer.pending() && paints++ < 1000)
        driver.render();
    EXPECT_FALSE(state(canvas).shapeLayer.pending());
    // What shows at the end includes the dragged corner's new place.
    const QImage shown = driver.render();
    const QPointF corner = driver.widgetPos({379, 279});
    EXPECT_NE(shown.pixelColor(corner.toPoint()), QColor(200, 200, 200));
}

// ---- Full repaints in the background ----

class CanvasBackground : public CanvasIndex
{
protected:
    void SetUp() override
    {
        CanvasIndex::SetUp();
        state(canvas).shapeLayer.setBackgroundFrom(100, 100);
    }

    void zoom(double scale)
    {
        canvas.setScale(scale);
        canvas.resize(canvas.sizeHint());
    }

    /// The picture at `scale` painted at once, on this thread, after a paint at another zoom.
    QImage paintedAtOnce(double scale)
    {
        zoom(scale * 2);
        driver.render();
        state(canvas).shapeLayer.setSliceBudget(-1);
        zoom(scale);
        const QImage shown = driver.render();
        state(canvas).shapeLayer.setSliceBudget(12);
        return shown;
    }

    /// Runs the event loop until the background repaint is over (its threads ask for paints).
    void settle()
    {
        for (int i = 0; i < 2000 && state(canvas).shapeLayer.pending(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            driver.render();
        }
        ASSERT_FALSE(state(canvas).shapeLayer.pending());
    }
};

TEST_F(CanvasBackground, RepaintEndsLikeAPaintAtOnce)
{
    QRandomGenerator random(99);
    canvas.loadShapes(randomScene(random, 600));
    const QImage atOnce = paintedAtOnce(1.5);
    zoom(1.0);
    driver.render();
    settle();
    zoom(1.5);
    driver.render();
    EXPECT_TRUE(state(canvas).shapeLayer.pending());
    settle();
    // Two parts painted apart and laid over each other round a little differently.
    EXPECT_LE(largestDifference(driver.render(), atOnce), 2);
}

TEST_F(CanvasBackground, EditsMadeWhileItPaintsShowOnceItEnds)
{
    const ShapePtr target = loadSceneWithTarget(5);
    zoom(1.5);
    driver.render();
    ASSERT_TRUE(state(canvas).shapeLayer.pending());
    // Hover, click and a vertex drag act at once on the real shapes, not on the copies painted.
    editTarget(target);
    settle();
    const QImage shown = driver.render();
    EXPECT_NE(shown.pixelColor(driver.widgetPos({379, 279}).toPoint()), QColor(200, 200, 200));
    // The same picture as the edited shapes painted at once.
    EXPECT_LE(largestDifference(shown, paintedAtOnce(1.5)), 2);
}

TEST_F(CanvasBackground, ANewViewWhileItPaintsStartsOver)
{
    QRandomGenerator random(7);
    canvas.loadShapes(randomScene(random, 600));
    const QImage atOnce = paintedAtOnce(1.5);
    const QImage otherAtOnce = paintedAtOnce(1.0);
    zoom(1.5);
    driver.render();
    zoom(1.0);
    driver.render();
    settle();
    EXPECT_LE(largestDifference(driver.render(), otherAtOnce), 2);
    // And back: the first zoom's picture again, whole.
    zoom(1.5);
    driver.render();
    settle();
    EXPECT_LE(largestDifference(driver.render(), atOnce), 2);
}

} // namespace
} // namespace markora
