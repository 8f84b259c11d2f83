// The brush and the eraser on a real canvas: a stroke makes a new mask (and asks for its label),
// paints into the selected one, erases with Shift, changes radius with the bracket keys, and
// each stroke is one undo step. Masks show their pixels and are hit where they have them.
#include "canvas_driver.h"

#include "widgets/canvas/tools/brush_tool.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace markora;
using namespace markora::test;

namespace {

BrushTool& brush(Canvas& canvas)
{
    return dynamic_cast<BrushTool&>(state(canvas).createTool());
}

/// A canvas in brush mode that labels every new shape "paint", as the window's handler would.
struct BrushCanvas
{
    BrushCanvas()
        : setup(200, 150)
        , drive(setup.canvas)
    {
        setup.canvas.setEditing(false);
        setup.canvas.setCreateMode("brush");
        QObject::connect(&setup.canvas, &Canvas::newShape, &setup.canvas,
            [this] { setup.canvas.setLastLabel("paint", Json::object()); });
    }
    Canvas& canvas() { return setup.canvas; }

    void stroke(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        drive.press(from, Qt::LeftButton, mods);
        for (int i = 1; i <= 8; ++i)
            drive.move(from + (to - from) * (i / 8.0), mods);
        drive.release(to, Qt::LeftButton, mods);
    }

    CanvasSetup setup;
    CanvasDriver drive;
};

void undo(Canvas& canvas)
{
    canvas.restoreShape();
}

} // namespace

TEST(CanvasBrush, AStrokeMakesAMaskAndEachStrokeIsOneUndoStep)
{
    BrushCanvas b;
    QSignalSpy newShapes(&b.canvas(), &Canvas::newShape);
    brush(b.canvas()).setRadius(5);
    b.stroke({20, 20}, {80, 20});
    ASSERT_EQ(newShapes.count(), 1);
    ASSERT_EQ(b.canvas().shapes().size(), 1);
    const ShapePtr mask = b.canvas().shapes().front();
    EXPECT_TRUE(mask->isMask());
    EXPECT_EQ(mask->label, QString("paint"));
    EXPECT_TRUE(mask->mask.at(50, 20));
    EXPECT_FALSE(mask->mask.at(50, 30));
    EXPECT_EQ(mask->mask.box(), mask->mask.bounds());
    EXPECT_EQ(mask->points,
        (QVector<QPointF> {QPointF(mask->mask.box().topLeft()),
            QPointF(mask->mask.box().left() + mask->mask.box().width(),
                mask->mask.box().top() + mask->mask.box().height())}));

    // The new mask stays selected: the next strokes paint into it (its box grows) and erase.
    EXPECT_EQ(b.canvas().selectedShapes(), (ShapeList {mask}));
    b.stroke({50, 20}, {50, 100});
    EXPECT_EQ(b.canvas().shapes().size(), 1);
    EXPECT_TRUE(mask->mask.at(50, 90));
    EXPECT_GE(mask->mask.box().bottom(), 100);
    // Leaving edit mode keeps one selected mask for the brush.
    b.canvas().setEditing(true);
    b.canvas().setEditing(false);
    EXPECT_EQ(b.canvas().selectedShapes(), (ShapeList {mask}));
    b.stroke({30, 20}, {40, 20}, Qt::ShiftModifier);
    EXPECT_FALSE(mask->mask.at(35, 20));
    EXPECT_TRUE(mask->mask.at(70, 20));

    // Three strokes, three undo steps, each restoring the pixels before it.
    undo(b.canvas());
    EXPECT_TRUE(b.canvas().shapes().front()->mask.at(35, 20));
    EXPECT_TRUE(b.canvas().shapes().front()->mask.at(50, 90));
    undo(b.canvas());
    EXPECT_FALSE(b.canvas().shapes().front()->mask.at(50, 90));
    EXPECT_TRUE(b.canvas().shapes().front()->mask.at(50, 20));
}

TEST(CanvasBrush, BracketsChangeTheRadiusAndTheEraserNeverStartsAMask)
{
    BrushCanvas b;
    brush(b.canvas()).setRadius(8);
    b.drive.key(Qt::Key_BracketRight);
    EXPECT_DOUBLE_EQ(brush(b.canvas()).radius(), 10);
    b.drive.key(Qt::Key_BracketLeft);
    b.drive.key(Qt::Key_BracketLeft);
    EXPECT_DOUBLE_EQ(brush(b.canvas()).radius(), 6.4);
    b.stroke({100, 100}, {100, 100}, Qt::ShiftModifier);
    EXPECT_TRUE(b.canvas().shapes().isEmpty());
    b.canvas().setCreateMode("eraser");
    b.stroke({100, 100}, {120, 100});
    EXPECT_TRUE(b.canvas().shapes().isEmpty());
}

TEST(CanvasBrush, AMaskShowsItsPixelsAndIsHitOnlyWhereItHasThem)
{
    BrushCanvas b;
    brush(b.canvas()).setRadius(6);
    b.stroke({40, 40}, {40, 40});
    b.drive.key(Qt::Key_Escape); // the next stroke starts a second mask, apart
    b.stroke({120, 40}, {120, 40});
    ASSERT_EQ(b.canvas().shapes().size(), 2);
    const ShapePtr first = b.canvas().shapes().front();
    first->line_color = QColor(255, 0, 0);
    first->fill_color = QColor(255, 0, 0);
    b.canvas().setEditing(true);
    b.canvas().update();
    const QImage shown = b.drive.render();
    const auto at = [&](QPointF p) { return shown.pixelColor(b.drive.widgetPos(p).toPoint()); };
    EXPECT_EQ(at({40.5, 40.5}).red(), 255);
    EXPECT_EQ(at({40.5, 40.5}).green(), 0);
    EXPECT_EQ(at({60.5, 60.5}), QColor(200, 200, 200)); // in the box of nothing

    // A click on the first's pixels selects it; one inside the box of both but on no pixel, none.
    b.drive.click({40.5, 40.5});
    EXPECT_EQ(b.canvas().selectedShapes(), (ShapeList {first}));
    b.drive.click({80.5, 40.5});
    EXPECT_TRUE(b.canvas().selectedShapes().isEmpty());
}
