// Canvas repaints: the canvas keeps the shapes as last painted and repaints only what changed,
// so every repaint after a change must look exactly like a first paint of the new state.
#include "canvas_driver.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace markora;
using namespace markora::test;

namespace {

constexpr int IMAGE_W = 120;
constexpr int IMAGE_H = 90;

// Overlapping polygons of 5 to 8 points, a rectangle, a line strip and a circle.
ShapeList makeShapes()
{
    ShapeList shapes;
    for (int i = 0; i < 10; ++i) {
        auto shape = std::make_shared<Shape>(QStringLiteral("s%1").arg(i));
        const QPointF centre(15 + (i * 37) % 90, 15 + (i * 23) % 60);
        const int n = 5 + i % 4;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            shape->points.append(centre + QPointF(12 * std::cos(a), 12 * std::sin(a)));
        }
        shape->close();
        shapes.append(shape);
    }
    auto rect = std::make_shared<Shape>(QStringLiteral("r"), std::nullopt, QStringLiteral("rectangle"));
    rect->points = {{30, 30}, {70.5, 60.25}};
    shapes.append(rect);
    auto strip = std::make_shared<Shape>(QStringLiteral("l"), std::nullopt, QStringLiteral("linestrip"));
    strip->points = {{5, 80}, {60, 70.5}, {110, 85}};
    shapes.append(strip);
    // Drawn from its first two points; its disc reaches far beyond the box of its points.
    auto circle = std::make_shared<Shape>(QStringLiteral("c"), std::nullopt, QStringLiteral("circle"));
    circle->points = {{90, 45}, {90, 25}, {92, 47}};
    shapes.append(circle);
    return shapes;
}

// A person of the shipped template with a hidden and many unlabelled keypoints, at [0, 0]:
// its look depends on its label (the edges) and its visibility, not on its points alone.
ShapePtr makePerson()
{
    auto person = std::make_shared<Shape>(QStringLiteral("person"), std::nullopt, QStringLiteral("keypoints"));
    person->points = QVector<QPointF>(17);
    person->visibility = QVector<int>(17, 0);
    const std::pair<int, QPointF> placed[]
        = {{0, {20, 60}}, {1, {30, 55}}, {2, {35, 65}}, {5, {50, 50}}, {6, {62, 52}}};
    for (const auto& [i, p] : placed) {
        person->points[i] = p;
        person->visibility[i] = i == 1 ? 1 : 2;
    }
    person->close();
    return person;
}

// A canvas that has never painted, showing what `canvas` holds (in `part` of it only, when
// given, on white).
QImage firstPaint(const Canvas& canvas, const QRect& part = QRect())
{
    CanvasSetup fresh(IMAGE_W, IMAGE_H, canvas.scale());
    fresh.canvas.loadShapes(canvas.shapes());
    state(fresh.canvas).hover.shape = state(canvas).hover.shape;
    for (const ShapePtr& shape : canvas.shapes())
        fresh.canvas.setShapeVisible(shape, canvas.isVisible(shape));
    if (part.isNull())
        return CanvasDriver(fresh.canvas).render();
    QImage shown(fresh.canvas.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    fresh.canvas.render(&shown, QPoint(), QRegion(part));
    return shown;
}

class CanvasRepaint : public ::testing::Test
{
protected:
    void SetUp() override { saved = Shape::defaults; }
    void TearDown() override { Shape::defaults = saved; }
    Shape::Defaults saved;
};

} // namespace

TEST_F(CanvasRepaint, RepaintAfterAChangeLooksLikeAFirstPaint)
{
    struct Case
    {
        const char* name;
        std::function<void(Canvas&)> change;
    };
    const Case cases[] = {
        {"nothing", [](Canvas&) {}},
        {"points written directly",
            [](Canvas& c) {
                c.shapes()[3]->moveBy({7.5, -4.25});
            }},
        {"one vertex", [](Canvas& c) { c.shapes()[10]->points[1] += QPointF(-20, 3); }},
        {"shape removed", [](Canvas& c) { state(c).shapes.removeAt(4); }},
        {"shape appended", [](Canvas& c) { state(c).shapes.append(c.shapes()[2]->copy()); }},
        {"order swapped", [](Canvas& c) { state(c).shapes.swapItemsAt(0, 10); }},
        {"hovered", [](Canvas& c) { state(c).hover.shape = c.shapes()[5]; }},
        {"vertex highlighted", [](Canvas& c) { c.shapes()[6]->highlightVertex(2, Shape::NEAR_VERTEX); }},
        {"selected", [](Canvas& c) { c.shapes()[7]->selected = true; }},
        {"own colour", [](Canvas& c) { c.shapes()[8]->line_color = QColor(200, 0, 0); }},
        {"class-wide colour", [](Canvas&) { Shape::defaults.vertex_fill_color = QColor(0, 0, 255); }},
        {"marker size", [](Canvas&) { Shape::defaults.point_size = 5; }},
        {"hidden", [](Canvas& c) { c.setShapeVisible(c.shapes()[9], false); }},
        {"zoom",
            [](Canvas& c) {
                state(c).scale = 1.5;
                c.resize(c.sizeHint());
            }},
        {"circle with a third point moved",
            [](Canvas& c) {
                c.shapes()[12]->moveBy({-10, 5});
            }},
        {"moved out of the image",
            [](Canvas& c) {
                c.shapes()[1]->moveBy({500, 500});
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape::defaults = saved;
        CanvasSetup setup(IMAGE_W, IMAGE_H, 2.0);
        Canvas& canvas = setup.canvas;
        canvas.loadShapes(makeShapes());
        canvas.shapes()[0]->selected = true;
        state(canvas).hover.shape = canvas.shapes()[2];
        CanvasDriver driver(canvas);
        driver.render();
        c.change(canvas);
        EXPECT_EQ(driver.render(), firstPaint(canvas));
    }
}

TEST_F(CanvasRepaint, PartOfTheCanvasThenAllOfIt)
{
    CanvasSetup setup(IMAGE_W, IMAGE_H, 1.0);
    Canvas& canvas = setup.canvas;
    canvas.loadShapes(makeShapes());
    QImage part(canvas.size(), QImage::Format_ARGB32);
    part.fill(Qt::white);
    canvas.render(&part, QPoint(), QRegion(10, 10, 40, 30));
    canvas.shapes()[0]->moveBy({3, 3});
    EXPECT_EQ(CanvasDriver(canvas).render(), firstPaint(canvas));
}

/// Parts of the canvas shown one after the other, as a scroll shows them, with a shape changed
/// on the way.
struct ScrollStep
{
    QRect view;
    std::function<void(Canvas&)> change;
};

const std::vector<ScrollStep>& scrollSteps()
{
    static const std::function<void(Canvas&)> none = [](Canvas&) {};
    static const std::vector<ScrollStep> steps = {
        {{0, 0, 80, 60}, none},
        {{30, 0, 80, 60}, none}, // right
        {{30, 25, 80, 60},
            [](Canvas& c) {
                c.shapes()[4]->moveBy({2, 1});
            }}, // down, one moved
        {{5, 10, 80, 60}, none}, // back left and up
        {{200, 100, 40, 40}, none}, // nothing shared
        {{0, 0, 240, 180}, [](Canvas& c) { c.shapes()[11]->points[0] += QPointF(4, -3); }},
    };
    return steps;
}

QImage renderPart(Canvas& canvas, const QRect& part)
{
    QImage shown(canvas.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    canvas.render(&shown, QPoint(), QRegion(part));
    return shown;
}

TEST_F(CanvasRepaint, ScrolledViewsLookLikeAFirstPaint)
{
    // The layer keeps what the parts share and paints what a step reveals.
    CanvasSetup setup(IMAGE_W, IMAGE_H, 2.0);
    Canvas& canvas = setup.canvas;
    canvas.loadShapes(makeShapes());
    for (const ScrollStep& step : scrollSteps()) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                         .arg(step.view.x())
                         .arg(step.view.y())
                         .arg(step.view.width())
                         .arg(step.view.height())
                         .toStdString());
        step.change(canvas);
        // (The image under the shapes is scaled per part, so the comparison is of the same part.)
        EXPECT_EQ(renderPart(canvas, step.view), firstPaint(canvas, step.view));
    }
}

TEST_F(CanvasRepaint, ScrolledViewsPaintedInTheBackgroundEndLikeAFirstPaint)
{
    // Every full repaint and every revealed strip is painted on other threads; each step comes
    // before the last one's strip is shown, and the change of a step may fall in it.
    CanvasSetup setup(IMAGE_W, IMAGE_H, 2.0);
    Canvas& canvas = setup.canvas;
    canvas.loadShapes(makeShapes());
    state(canvas).shapeLayer.setBackgroundFrom(1, 1);
    bool anyPending = false;
    for (const ScrollStep& step : scrollSteps()) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                         .arg(step.view.x())
                         .arg(step.view.y())
                         .arg(step.view.width())
                         .arg(step.view.height())
                         .toStdString());
        step.change(canvas);
        renderPart(canvas, step.view);
        anyPending = anyPending || state(canvas).shapeLayer.pending();
    }
    EXPECT_TRUE(anyPending);
    const QRect last = scrollSteps().back().view;
    for (int i = 0; i < 2000 && state(canvas).shapeLayer.pending(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        renderPart(canvas, last);
    }
    ASSERT_FALSE(state(canvas).shapeLayer.pending());
    EXPECT_LE(largestDifference(renderPart(canvas, last), firstPaint(canvas, last)), 2);

    // Back to a part seen before, and the same again after a strip has settled.
    for (const QRect& view : {QRect(30, 0, 80, 60), QRect(60, 20, 80, 60)}) {
        renderPart(canvas, view);
        for (int i = 0; i < 2000 && state(canvas).shapeLayer.pending(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            renderPart(canvas, view);
        }
        EXPECT_LE(largestDifference(renderPart(canvas, view), firstPaint(canvas, view)), 2);
    }
}

TEST_F(CanvasRepaint, KeypointsPaintedInTheBackgroundEndLikeAFirstPaint)
{
    // The painters work on copies of what painting reads: for keypoints, their template's
    // label and their visibility too.
    CanvasSetup setup(IMAGE_W, IMAGE_H, 2.0);
    Canvas& canvas = setup.canvas;
    canvas.loadShapes({makePerson()});
    state(canvas).shapeLayer.setBackgroundFrom(1, 1);
    const QRect all(QPoint(), canvas.size());
    renderPart(canvas, all);
    EXPECT_TRUE(state(canvas).shapeLayer.pending());
    for (int i = 0; i < 2000 && state(canvas).shapeLayer.pending(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        renderPart(canvas, all);
    }
    ASSERT_FALSE(state(canvas).shapeLayer.pending());
    EXPECT_LE(largestDifference(renderPart(canvas, all), firstPaint(canvas, all)), 2);
}

/// Keeps every thread that paints in the background busy while it lives, so that what is
/// painted in the background is still to come.
class PoolHold
{
public:
    PoolHold()
        : threads(detail::ShapeLayer::painters().maxThreadCount())
    {
        // The tasks share the semaphores: a task may still be leaving acquire() after the hold
        // is gone, and the pool outlives every test.
        for (int i = 0; i < threads; ++i)
            detail::ShapeLayer::painters().start([gates = gates] {
                gates->started.release();
                gates->released.acquire();
            });
        gates->started.acquire(threads);
    }
    ~PoolHold() { gates->released.release(threads); }

private:
    struct Gates
    {
        QSemaphore started;
        QSemaphore released;
    };
    const int threads;
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
};

void settlePart(Canvas& canvas, const QRect& part)
{
    for (int i = 0; i < 2000 && state(canvas).shapeLayer.pending(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        renderPart(canvas, part);
    }
    ASSERT_FALSE(state(canvas).shapeLayer.pending());
}

TEST_F(CanvasRepaint, AChangeWhereAStripIsStillBeingPaintedShowsWhenItEnds)
{
    CanvasSetup setup(IMAGE_W, IMAGE_H, 2.0);
    Canvas& canvas = setup.canvas;
    canvas.loadShapes(makeShapes());
    state(canvas).shapeLayer.setBackgroundFrom(1, 1);
    renderPart(canvas, {0, 0, 80, 60});
    settlePart(canvas, {0, 0, 80, 60});
    const QRect scrolled(30, 0, 80, 60);
    {
        PoolHold hold;
        renderPart(canvas, scrolled); // reveals x 80 to 110, painted once the pool is free
        ASSERT_TRUE(state(canvas).shapeLayer.pending());
        // A shape reaching into the strip changes, and its area is painted at once.
        canvas.shapes()[1]->moveBy({2, 1});
        renderPart(canvas, scrolled);
    }
    settlePart(canvas, scrolled);
    EXPECT_LE(largestDifference(renderPart(canvas, scrolled), firstPaint(canvas, scrolled)), 2);
}

TEST_F(CanvasRepaint, DragRepaintsLookLikeAFirstPaintAndAFullLookFollows)
{
    // A drag's repaints look at the moved shapes alone; each must still equal a first paint,
    // and a change made beside the drag shows with the next paint that is not a drag step.
    CanvasSetup setup(IMAGE_W, IMAGE_H, 2.0);
    Canvas& canvas = setup.canvas;
    canvas.loadShapes(makeShapes());
    CanvasDriver driver(canvas);
    driver.render();
    const ShapePtr dragged = canvas.shapes()[10]; // the rectangle, over other shapes
    const QPointF corner = dragged->points[1];
    driver.move(corner);
    driver.press(corner);
    for (const QPointF step : {QPointF(-6, -4), QPointF(-12, 3), QPointF(-20, 9)}) {
        SCOPED_TRACE(step.x());
        driver.move(corner + step);
        ASSERT_EQ(dragged->points[1], corner + step);
        EXPECT_EQ(driver.render(), firstPaint(canvas));
    }
    canvas.shapes()[2]->line_color = QColor(0, 0, 200);
    driver.move(corner + QPointF(-25, 10));
    driver.render();
    EXPECT_TRUE(state(canvas).layerCheck->isActive());
    EXPECT_EQ(driver.render(), firstPaint(canvas));
    driver.release(corner + QPointF(-25, 10));

    // Moving the selected shapes by dragging one of them.
    canvas.selectShapes({canvas.shapes()[3], canvas.shapes()[5]});
    const QPointF inside = detail::pointBounds(*canvas.shapes()[3]).center();
    driver.move(inside);
    driver.press(inside);
    driver.move(inside + QPointF(5, 7));
    EXPECT_EQ(driver.render(), firstPaint(canvas));
    driver.release(inside + QPointF(5, 7));
}

TEST_F(CanvasRepaint, HoverAndSelectionRepaintTheirShapesAloneAndLookLikeAFirstPaint)
{
    // The canvas tells the layer which shapes a hover or a click changed, so that it looks at
    // them alone (a full look follows once the pointer rests); each paint must still equal a
    // first paint.
    CanvasSetup setup(IMAGE_W, IMAGE_H, 2.0);
    Canvas& canvas = setup.canvas;
    canvas.loadShapes(makeShapes());
    CanvasDriver driver(canvas);
    driver.render();
    // The centres of two polygons that no other shape covers.
    const auto centre = [&canvas](int i) { return detail::pointBounds(*canvas.shapes()[i]).center(); };
    const ShapePtr first = canvas.shapes()[0];
    const ShapePtr second = canvas.shapes()[5];
    const struct
    {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"hover over a shape", [&] { driver.move(centre(0)); }},
        {"hover over another", [&] { driver.move(centre(5)); }},
        {"click selects it", [&] { driver.moveClick(centre(5)); }},
        {"click selects another", [&] { driver.moveClick(centre(0)); }},
        {"the window selects two",
            [&] {
                canvas.selectShapes({first, canvas.shapes()[3]});
            }},
        {"hover leaves the shapes",
            [&] {
                driver.move({118, 2});
            }},
        {"the selection emptied", [&] { canvas.deSelectShape(); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        state(canvas).layerCheck->stop();
        step.act();
        const QImage shown = driver.render();
        EXPECT_TRUE(state(canvas).layerCheck->isActive()); // the paint looked at changed shapes only
        EXPECT_EQ(shown, firstPaint(canvas));
    }
    EXPECT_TRUE(canvas.selectedShapes().isEmpty());
    EXPECT_FALSE(first->selected || second->selected);
}
