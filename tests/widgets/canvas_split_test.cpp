// The split tool on a real canvas: the shape selected when the mode starts stays selected, the
// cut line is placed with clicks or one drag and leaves through cutDrawn when it ends; points
// are taken back, the line dropped, and nothing leaves without a shape to cut.
#include "canvas_driver.h"

#include "widgets/canvas/tools/split_tool.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace markora;
using namespace markora::test;

namespace {

ShapePtr square(const char* type = "polygon")
{
    auto shape = std::make_shared<Shape>(QStringLiteral("s"), std::nullopt, QString::fromLatin1(type));
    if (shape->shape_type() == QLatin1String("polygon")) {
        for (const QPointF& p : {QPointF(20, 20), QPointF(80, 20), QPointF(80, 80), QPointF(20, 80)})
            shape->addPoint(p);
    } else {
        shape->addPoint({20, 20});
        shape->addPoint({80, 80});
    }
    shape->close();
    return shape;
}

/// A canvas holding one shape, selected in edit mode, then switched to the split tool.
struct SplitCanvas
{
    explicit SplitCanvas(const char* type = "polygon", bool select = true)
        : setup(200, 150)
        , drive(setup.canvas)
        , shape(square(type))
        , cuts(&setup.canvas, &Canvas::cutDrawn)
    {
        setup.canvas.loadShapes({shape});
        if (select)
            setup.canvas.selectShapes({shape});
        setup.canvas.setCreateMode("split");
        setup.canvas.setEditing(false);
    }
    Canvas& canvas() { return setup.canvas; }
    const SplitTool& tool() { return dynamic_cast<const SplitTool&>(state(canvas()).createTool()); }
    /// The line of the last cutDrawn.
    QVector<QPointF> lastCut() const { return cuts.last().at(1).value<QVector<QPointF>>(); }

    CanvasSetup setup;
    CanvasDriver drive;
    ShapePtr shape;
    QSignalSpy cuts;
};

} // namespace

TEST(CanvasSplit, TheShapeToCutStaysSelectedForAreaTypesOnly)
{
    for (const char* type : {"polygon", "rectangle", "circle", "line"}) {
        SCOPED_TRACE(type);
        SplitCanvas s(type);
        const bool area = QString::fromLatin1(type) != QLatin1String("line");
        EXPECT_EQ(s.canvas().selectedShapes().size(), area ? 1 : 0);
    }
}

TEST(CanvasSplit, ADragIsAStraightCutAndClicksEndOnADoubleClickOrReturn)
{
    SplitCanvas s;
    QSignalSpy drawing(&s.canvas(), &Canvas::drawingPolygon);
    s.drive.drag({10, 50}, {90, 50});
    ASSERT_EQ(s.cuts.count(), 1);
    EXPECT_EQ(s.cuts.last().at(0).value<ShapePtr>(), s.shape);
    EXPECT_EQ(s.lastCut(), (QVector<QPointF> {{10, 50}, {90, 50}}));
    ASSERT_GE(drawing.count(), 2);
    EXPECT_FALSE(drawing.last().at(0).toBool()) << "the drawing state ends with the line";

    // Clicks: the second press of the double click adds no second point at the same place.
    s.drive.moveClick({10, 30});
    s.drive.moveClick({50, 60});
    s.drive.move({90, 30});
    s.drive.doubleClick({90, 30});
    ASSERT_EQ(s.cuts.count(), 2);
    EXPECT_EQ(s.lastCut(), (QVector<QPointF> {{10, 30}, {50, 60}, {90, 30}}));

    s.drive.moveClick({10, 40});
    s.drive.key(Qt::Key_Return);
    EXPECT_EQ(s.cuts.count(), 2) << "one point is no line";
    s.drive.moveClick({90, 40});
    s.drive.key(Qt::Key_Return);
    ASSERT_EQ(s.cuts.count(), 3);
    EXPECT_EQ(s.lastCut(), (QVector<QPointF> {{10, 40}, {90, 40}}));
    EXPECT_TRUE(s.tool().points().isEmpty());
}

TEST(CanvasSplit, BackspaceTakesAPointBackAndEscapeDropsTheLine)
{
    SplitCanvas s;
    s.drive.moveClick({10, 30});
    s.drive.moveClick({50, 60});
    s.drive.key(Qt::Key_Backspace);
    EXPECT_EQ(s.tool().points(), (QVector<QPointF> {{10, 30}}));
    s.drive.key(Qt::Key_Escape);
    EXPECT_TRUE(s.tool().points().isEmpty());
    EXPECT_EQ(s.canvas().selectedShapes(), ShapeList {s.shape}) << "Escape keeps the shape to cut";
    s.drive.moveClick({10, 70});
    s.drive.moveClick({90, 70});
    s.drive.key(Qt::Key_Return);
    ASSERT_EQ(s.cuts.count(), 1);
    EXPECT_EQ(s.lastCut(), (QVector<QPointF> {{10, 70}, {90, 70}}));
}

TEST(CanvasSplit, WithoutAShapeToCutNoLineStartsAndTheStatusSaysWhy)
{
    SplitCanvas s("polygon", false);
    QSignalSpy notes(&s.canvas(), &Canvas::statusMessage);
    s.drive.drag({10, 50}, {90, 50});
    EXPECT_EQ(s.cuts.count(), 0);
    EXPECT_TRUE(s.tool().points().isEmpty());
    EXPECT_EQ(notes.count(), 1);

    // An undo replaces the shapes by copies: the selection the tool had is gone with them.
    SplitCanvas undone;
    undone.canvas().selectShapes({undone.shape});
    undone.canvas().loadShapes({square()});
    undone.drive.drag({10, 50}, {90, 50});
    EXPECT_EQ(undone.cuts.count(), 0);
}
