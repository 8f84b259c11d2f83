// Canvas edit mode driven by real events: hover, selection, drags inside the image, arrow
// keys, vertex insertion and removal, duplication, right-button copy/move and deletion.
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

ShapePtr makeShape(const QString& label, std::initializer_list<QPointF> points, const QString& type = "polygon")
{
    // Built directly instead of being drawn, so no newShape is emitted and nothing is recorded
    // until a test loads the shape.
    auto shape = std::make_shared<Shape>(label, std::nullopt, type);
    for (const QPointF& p : points)
        shape->points.append(p);
    // Shapes finished by drawing are closed, so the ones made here are closed as well, which also
    // gives a polygon its edge from the last point back to the first.
    shape->close();
    return shape;
}

ShapePtr square(const QString& label, double x0, double y0, double x1, double y1)
{
    // Vertices go round from (x0,y0): 1 is (x1,y0), 2 is (x1,y1) and 3 is (x0,y1). The tests rely
    // on this numbering for vertex and edge indices.
    return makeShape(label, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

/// Rectangles offer no edges, so a press inside them grabs the shape wherever it lands.
ShapePtr box(const QString& label, double x0, double y0, double x1, double y1)
{
    return makeShape(label, {{x0, y0}, {x1, y1}}, "rectangle");
}

// Fixture for editing a 100 x 100 image. It never changes the mode, since a canvas starts out
// editing. Each test loads its own shapes and then drives the pointer and keys.
class CanvasEdit : public ::testing::Test
{
protected:
    CanvasEdit(int w = 100, int h = 100)
        : setup(w, h)
        , canvas(setup.canvas)
        , driver(canvas)
    {
    }

    // Also records a state, so storedStates() is 1 after the first load and each stored edit adds
    // one to that.
    void load(const ShapeList& shapes) { canvas.loadShapes(shapes); }
    QRectF bounds(const ShapePtr& shape) const { return detail::pointBounds(*shape); }

    CanvasSetup setup;
    Canvas& canvas;
    CanvasDriver driver;
    // Counts over the whole test unless it is cleared. It must be declared after canvas, which it
    // watches.
    QSignalSpy moved {&canvas, &Canvas::shapeMoved};
};

// ---- Hover ----

TEST_F(CanvasEdit, HoverTopmostShapeAndCaseOrder)
{
    const ShapePtr a = square("a", 10, 10, 60, 60);
    const ShapePtr b = makeShape("b", {{40, 40}, {90, 90}}, "rectangle");
    const ShapePtr c = makeShape("c", {{20, 80}}, "point");
    // Loaded last and covering the whole image, this square would win every hover below if hiding
    // it did not take it out of the search.
    const ShapePtr hidden = square("h", 0, 0, 99, 99);
    load({a, b, c, hidden});
    canvas.setShapeVisible(hidden, false);
    QSignalSpy vertex(&canvas, &Canvas::vertexSelected);

    const struct
    {
        QPointF pos;
        ShapePtr shape;
        // An edge is named by the vertex it ends at, so the top side of a, from vertex 0 to vertex
        // 1, is edge 1. At (95,65) the pointer is only 5 pixels right of b's side, but a rectangle
        // offers no edge there.
        std::optional<int> vertex, edge;
        QString tip;
    } cases[] = {
        {{60, 60}, b, {}, {}, "Click & drag to move shape 'b'"}, // over a's vertex, but b is on top
        {{41, 40}, b, 0, {}, "Click & drag to move point"},
        {{35, 10.5}, a, {}, 1, "Click to create point"},
        {{11, 11}, a, 0, {}, "Click & drag to move point"}, // a vertex beats an edge
        {{25, 30}, a, {}, {}, "Click & drag to move shape 'a'"},
        {{95, 65}, nullptr, {}, {}, ""}, // rectangles offer no edges; no tooltip
        {{21, 79}, c, 0, {}, "Click & drag to move point"},
        {{5, 95}, nullptr, {}, {}, ""},
    };
    for (const auto& k : cases) {
        vertex.clear();
        driver.move(k.pos);
        const std::string where = std::to_string(k.pos.x()) + "," + std::to_string(k.pos.y());
        EXPECT_EQ(state(canvas).hover.shape, k.shape) << where;
        EXPECT_EQ(state(canvas).hover.vertex, k.vertex) << where;
        EXPECT_EQ(state(canvas).hover.edge, k.edge) << where;
        EXPECT_EQ(canvas.toolTip(), k.tip) << where;
        if (k.shape) {
            EXPECT_EQ(canvas.statusTip(), k.tip) << where;
        }
        // The signal comes once for each move, with false when no vertex is hit, so a receiver
        // also learns that a vertex has been left.
        ASSERT_EQ(vertex.count(), 1);
        EXPECT_EQ(vertex[0][0].toBool(), k.vertex.has_value()) << where;
    }
    // The last highlight is remembered after leaving it.
    EXPECT_EQ(state(canvas).hover.prevShape, c);
    EXPECT_EQ(state(canvas).hover.prevVertex, 0);
    EXPECT_FALSE(c->highlightedVertex());
}

TEST_F(CanvasEdit, ZeroLengthEdgeOnTopOffersAPointEverywhere)
{
    const ShapePtr below = square("below", 10, 10, 60, 60);
    // A closed polygon with one point has a single edge, number 0, running from the point to
    // itself. The pointer below is about 85 pixels away and inside the other square, yet this
    // shape wins because it is loaded later and so lies on top.
    const ShapePtr single = makeShape("single", {{90, 90}});
    load({below, single});
    driver.move({30, 30});
    EXPECT_EQ(state(canvas).hover.shape, single);
    EXPECT_EQ(state(canvas).hover.edge, 0);
    EXPECT_EQ(canvas.toolTip(), "Click to create point");
}

// ---- Selecting by click ----

TEST_F(CanvasEdit, ClickSelectionTable)
{
    const ShapePtr a = square("a", 10, 10, 40, 40);
    const ShapePtr b = square("b", 60, 60, 90, 90);
    const ShapePtr c = square("c", 60, 10, 90, 40);
    load({a, b, c});
    const struct
    {
        // The lists are compared in order: Control adds the clicked shape at the end, so {b}
        // becomes {b, a}. With Shift also held, the click replaces the selection instead.
        ShapeList before;
        QPointF at;
        Qt::KeyboardModifiers mods;
        ShapeList after;
    } cases[] = {
        {{}, {25, 25}, Qt::NoModifier, {a}},
        {{b}, {25, 25}, Qt::NoModifier, {a}},
        {{b}, {25, 25}, Qt::ControlModifier, {b, a}},
        {{b, c}, {25, 25}, Qt::ControlModifier | Qt::ShiftModifier, {a}},
        {{a, b}, {50, 50}, Qt::NoModifier, {}}, // empty space
        {{a, b}, {40, 40}, Qt::NoModifier, {}}, // a vertex: the selection goes
        {{a, b}, {25, 25}, Qt::NoModifier, {b}}, // click-release on a selected shape
        {{a, b}, {25, 25}, Qt::ControlModifier, {b}},
    };
    for (const auto& k : cases) {
        canvas.selectShapes(k.before);
        // The move comes first because a press acts on what the pointer hovers; at (40,40) that is
        // vertex 2 of a and not its inside.
        driver.move(k.at, k.mods);
        driver.click(k.at, Qt::LeftButton, k.mods);
        EXPECT_EQ(canvas.selectedShapes(), k.after) << k.at.x() << " mods " << int(k.mods);
        // The flag on each shape has to agree with the canvas's list, including for shapes that
        // were just dropped.
        for (const ShapePtr& s : {a, b, c})
            EXPECT_EQ(s->selected, k.after.contains(s));
    }
    // Clicking only selects: no shape is reported as moved, and the single state is the one from
    // loading.
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(test::storedStates(canvas), 1);
}

TEST_F(CanvasEdit, ClickOnVertexLeavesItReadyToDrag)
{
    const ShapePtr a = square("a", 10, 10, 40, 40);
    load({a});
    canvas.selectShapes({a});
    driver.move({40, 40});
    driver.press({40, 40});
    // The selection goes at the press, before any movement, but the vertex stays hovered, so the
    // same press can drag it.
    EXPECT_TRUE(canvas.selectedShapes().isEmpty());
    EXPECT_EQ(state(canvas).hover.vertex, 2);
    driver.move({45, 47});
    driver.release({45, 47});
    // Only the grabbed vertex follows the pointer, and it lands exactly where the pointer is, with
    // no offset kept.
    EXPECT_EQ(a->points[2], QPointF(45, 47));
    EXPECT_EQ(moved.count(), 1);
}

// ---- Moving selections ----

TEST_F(CanvasEdit, SelectionBoxStaysInsideTheImage)
{
    const struct
    {
        // The box is grabbed at its centre, so its sides want to be 10 pixels either side of the
        // pointer. The pull back is in whole pixels: at x = 5.5 the left side would be at -4.5 and
        // comes back by 4 to -0.5; at 95.7 the right side would be at 105.7 and comes back by 5 to
        // 100.7. Whole positions end exactly at 0 or 100.
        QPointF to;
        QRectF box;
    } cases[] = {
        {{3, 3}, QRectF(QPointF(0, 0), QPointF(20, 20))},
        {{5.5, 50}, QRectF(QPointF(-0.5, 40), QPointF(19.5, 60))},
        {{99, 99}, QRectF(QPointF(80, 80), QPointF(100, 100))},
        {{95.7, 50}, QRectF(QPointF(80.7, 40), QPointF(100.7, 60))},
    };
    for (const auto& k : cases) {
        const ShapePtr shape = box("box", 10, 10, 30, 30);
        load({shape});
        moved.clear();
        driver.drag({20, 20}, k.to);
        const QRectF got = bounds(shape);
        // Compared with a small tolerance because the moved corners come out of floating-point
        // sums.
        EXPECT_NEAR(got.left(), k.box.left(), 1e-9) << k.to.x();
        EXPECT_NEAR(got.top(), k.box.top(), 1e-9) << k.to.x();
        EXPECT_NEAR(got.right(), k.box.right(), 1e-9) << k.to.x();
        EXPECT_NEAR(got.bottom(), k.box.bottom(), 1e-9) << k.to.x();
        EXPECT_EQ(moved.count(), 1);
        // The loaded state plus one for the drag, however far the box was pulled.
        EXPECT_EQ(test::storedStates(canvas), 2);
        // Without this the states of this row would carry over and the count of 2 would fail in
        // the next one.
        test::forgetHistory(canvas);
    }
}

TEST_F(CanvasEdit, PressOnSelectedShapeAndDragMovesTheWholeSelection)
{
    const ShapePtr a = box("a", 10, 10, 30, 30);
    const ShapePtr b = box("b", 50, 50, 70, 70);
    load({a, b});
    canvas.selectShapes({a, b});
    driver.move({20, 20});
    driver.press({20, 20});
    // Set when the press lands on a shape that was already selected. Releasing without a move
    // would take that shape out of the selection; the drag that follows keeps both selected.
    EXPECT_TRUE(state(canvas).hover.shapeIsSelected);
    driver.move({25, 22});
    driver.release({25, 22});
    EXPECT_EQ(canvas.selectedShapes(), (ShapeList {a, b}));
    // The pointer went from (20,20) to (25,22), and both boxes take the same shift of (5, 2).
    EXPECT_EQ(a->points[0], QPointF(15, 12));
    EXPECT_EQ(b->points[0], QPointF(55, 52));
    EXPECT_EQ(moved.count(), 1);
}

TEST_F(CanvasEdit, VertexDragStopsAndSlidesOnTheBorder)
{
    const ShapePtr a = square("a", 50, 50, 80, 80);
    load({a});
    driver.move({80, 50});
    driver.press({80, 50});
    // Vertex 1 stops where its path leaves the image, at x = 99. The next move starts from that
    // border point, so it slides to y = 20 instead of sticking.
    driver.move({120, 50});
    EXPECT_EQ(a->points[1], QPointF(99, 50));
    driver.move({130, 20});
    EXPECT_EQ(a->points[1], QPointF(99, 20));
    driver.release({130, 20});
    // Two moves within one press make one edit: the signal and the new state come only at the
    // release.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(test::storedStates(canvas), 2);

    // Press and release without a move stores nothing.
    driver.move({50, 50});
    driver.click({50, 50});
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(test::storedStates(canvas), 2);
}

// ---- Arrow keys ----

TEST_F(CanvasEdit, ArrowKeysMoveFiveAndReleasesEndRuns)
{
    const ShapePtr a = box("a", 10, 10, 30, 30);
    load({a});
    driver.move({20, 20});
    driver.click({20, 20});
    // Each press moves the box by 5 and each release ends a run, so three taps take x from 10 to
    // 25 and give three signals and three states on top of the loaded one.
    for (int i = 0; i < 3; ++i)
        driver.key(Qt::Key_Right);
    EXPECT_EQ(a->points[0], QPointF(25, 10));
    EXPECT_EQ(moved.count(), 3);
    EXPECT_EQ(test::storedStates(canvas), 4);

    // Held: presses while another key is down form one run.
    driver.keyPress(Qt::Key_Shift, Qt::ShiftModifier);
    driver.keyPress(Qt::Key_Down, Qt::ShiftModifier);
    driver.keyPress(Qt::Key_Down, Qt::ShiftModifier);
    driver.keyPress(Qt::Key_Up, Qt::ShiftModifier);
    driver.keyRelease(Qt::Key_Shift);
    EXPECT_EQ(a->points[0], QPointF(25, 15));
    EXPECT_EQ(moved.count(), 4);
}

TEST_F(CanvasEdit, ArrowKeysStopAtTheBorderAndNeedAnImage)
{
    const ShapePtr a = box("a", 10, 10, 30, 30);
    load({a});
    driver.move({20, 20});
    driver.click({20, 20});
    // Ten presses ask for 50 pixels to the left while only 10 are free.
    for (int i = 0; i < 10; ++i)
        driver.key(Qt::Key_Left);
    EXPECT_EQ(a->points[0].x(), 0); // the box's left side reaches the border and stops
    const int stores = test::storedStates(canvas);

    // After the reset the key has no image to move within, so the shape stays at y = 10, although
    // the test still holds it.
    canvas.resetState();
    driver.key(Qt::Key_Down);
    EXPECT_EQ(a->points[0].y(), 10);
    // Only an upper limit is checked, since the reset may shorten the history; what counts is that
    // the key press adds no state.
    EXPECT_LE(test::storedStates(canvas), stores);
}

// ---- Selection: the state first, then the signal ----

TEST_F(CanvasEdit, SelectionIsSetBeforeTheSignalAndAReceiverMayChangeIt)
{
    const ShapePtr a = square("a", 10, 10, 50, 50);
    const ShapePtr b = square("b", 60, 60, 90, 90);
    load({a, b});
    // What each emission found the canvas holding; the receiver narrows a two-shape band to b.
    QList<ShapeList> seen;
    QObject::connect(&canvas, &Canvas::selectionChanged, &canvas, [&](const ShapeList& shapes) {
        seen.append(canvas.selectedShapes());
        // A receiver that asks the canvas must see the same list that it was handed.
        EXPECT_EQ(canvas.selectedShapes(), shapes);
        for (const ShapePtr& shape : shapes)
            EXPECT_TRUE(shape->selected) << shape->label->toStdString();
        // This changes the selection from inside its own signal, so a second emission runs nested
        // in the first. It carries one shape, which ends the recursion.
        if (shapes.size() == 2)
            canvas.selectShapes({b});
    });

    driver.moveClick({30, 30});
    EXPECT_EQ(canvas.selectedShapes(), ShapeList {a});
    // The press at (2,2) is on empty space and more than 10 pixels from a's nearest corner, so it
    // starts a band, which then encloses both squares.
    driver.drag({2, 2}, {95, 95});
    EXPECT_EQ(canvas.selectedShapes(), ShapeList {b});
    EXPECT_FALSE(a->selected);
    EXPECT_TRUE(b->selected);
    driver.moveClick({97, 5});
    EXPECT_TRUE(canvas.selectedShapes().isEmpty());
    EXPECT_FALSE(b->selected);
    // The band's press on empty space drops the selection first.
    EXPECT_EQ(seen, (QList<ShapeList> {{a}, {}, {a, b}, {b}, {}}));
}

// ---- Duplication ----

TEST(CanvasDuplicate, ShiftsByTwoWhereTheFirstPointStaysInside)
{
    const struct
    {
        int size;
        // A shift of -2 is preferred, so (50,50) goes to (48,48). From (1,1) that would give -1,
        // outside, so +2 is used. In a 3-pixel image +2 gives 3, past the last coordinate of 2, so
        // the copy stays where it is.
        QPointF first, expected;
    } cases[] = {{100, {1, 1}, {3, 3}}, {100, {50, 50}, {48, 48}}, {3, {1, 1}, {1, 1}}};
    for (const auto& k : cases) {
        CanvasSetup setup(k.size, k.size);
        Canvas& canvas = setup.canvas;
        const ShapePtr source = makeShape("s", {k.first, k.first + QPointF(1, 0), k.first + QPointF(1, 1)});
        canvas.loadShapes({source});
        canvas.selectShapes({source});
        const ShapeList dups = canvas.duplicateSelectedShapes();
        ASSERT_EQ(dups.size(), 1);
        // The copy has to be an object of its own; sharing the pointer would make later edits
        // change both shapes.
        EXPECT_NE(dups.first(), source);
        EXPECT_EQ(dups.first()->points[0], k.expected) << k.size << " " << k.first.x();
        EXPECT_EQ(canvas.shapes(), (ShapeList {source, dups.first()}));
        EXPECT_EQ(canvas.selectedShapes(), dups);
        EXPECT_FALSE(source->selected);
        EXPECT_EQ(source->points[0], k.first);
        EXPECT_EQ(test::storedStates(canvas), 2);
    }
    // A canvas without an image, shapes or a selection has nothing to copy and returns an empty
    // list.
    Canvas empty;
    EXPECT_TRUE(empty.duplicateSelectedShapes().isEmpty());
}

// ---- Right-button drags ----

TEST_F(CanvasEdit, RightDragMenuOutcomes)
{
    // This menu opens when a right-button drag ends. Its entries are added once, before the loop,
    // and serve all three rows.
    QAction* copyHere = state(canvas).menus[1]->addAction("&Copy here");
    QAction* moveHere = state(canvas).menus[1]->addAction("&Move here");
    QObject::connect(copyHere, &QAction::triggered, &canvas, [this] { canvas.endMove(true); });
    QObject::connect(moveHere, &QAction::triggered, &canvas, [this] { canvas.endMove(false); });

    const struct
    {
        QString choice; // empty: dismissed
        int shapes;
        QPointF sourceFirst;
    } cases[] = {{"", 2, {10, 10}}, {"&Move here", 2, {40, 40}}, {"&Copy here", 3, {10, 10}}};
    for (const auto& k : cases) {
        const ShapePtr a = square("a", 10, 10, 30, 30);
        const ShapePtr other = square("o", 70, 70, 90, 90);
        load({a, other});
        test::forgetHistory(canvas);
        // Exactly one state must exist before the drag, so the history is emptied and the loaded
        // shapes are stored again.
        canvas.storeShapes();
        driver.move({20, 20});
        driver.press({20, 20}, Qt::RightButton);
        EXPECT_EQ(canvas.selectedShapes(), ShapeList {a});
        driver.move({25, 25});
        // The right button drags copies, while a stays at its place until a menu entry decides
        // what happens to them.
        EXPECT_EQ(canvas.selectedShapesCopy().size(), 1);
        driver.move({50, 50});
        // This has to be set up before the release, because the release runs the menu's event loop
        // and returns only once the menu is closed. An empty choice matches no entry, so the menu
        // is simply closed.
        test::answerNextPopup([&](QMenu* menu) { test::chooseEntry(menu, k.choice); });
        driver.release({50, 50}, Qt::RightButton);
        EXPECT_TRUE(canvas.selectedShapesCopy().isEmpty());
        ASSERT_EQ(canvas.shapes().size(), k.shapes) << k.choice.toStdString();
        EXPECT_EQ(a->points[0], k.sourceFirst) << k.choice.toStdString();
        // A dismissed menu stores nothing; copying and moving each add one state to the one stored
        // above.
        EXPECT_EQ(test::storedStates(canvas), k.choice.isEmpty() ? 1 : 2);
        if (k.choice == "&Copy here") {
            const ShapePtr copy = canvas.shapes().last();
            EXPECT_EQ(copy->points[0], QPointF(40, 40));
            EXPECT_EQ(canvas.selectedShapes(), ShapeList {copy});
            EXPECT_FALSE(a->selected);
        }
        // Leaves no selection behind for the next row.
        canvas.deSelectShape();
    }
}

// ---- Vertices ----

TEST_F(CanvasEdit, InsertOnEdgeAndDragTheNewVertex)
{
    const ShapePtr a = square("a", 10, 10, 60, 60);
    load({a});
    driver.move({35, 12});
    // The pointer is 2 pixels below the top side, which ends at vertex 1, so the new point will be
    // inserted before that vertex.
    ASSERT_EQ(state(canvas).hover.edge, 1);
    driver.press({35, 12});
    EXPECT_EQ(a->size(), 5);
    // The new vertex takes the pointer's position, y = 12, and is not put onto the old side at y =
    // 10.
    EXPECT_EQ(a->points[1], QPointF(35, 12));
    EXPECT_EQ(state(canvas).hover.vertex, 1);
    driver.move({35, 2});
    driver.release({35, 2});
    EXPECT_EQ(a->points[1], QPointF(35, 2));
    // Inserting the vertex and dragging it belong to one press, so they make one signal and one
    // undo step.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(test::storedStates(canvas), 2);
}

TEST_F(CanvasEdit, ShiftClickRemovesVerticesDownToNone)
{
    const ShapePtr a = square("a", 10, 10, 60, 60);
    const ShapePtr p = makeShape("p", {{80, 80}}, "point");
    load({a, p});
    driver.move({60, 10});
    driver.click({60, 10}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(a->size(), 3);
    EXPECT_EQ(moved.count(), 1);

    driver.move({80, 80});
    driver.click({80, 80}, Qt::LeftButton, Qt::ShiftModifier);
    // Removing the only vertex of a point leaves a shape without points in the list; it is not
    // deleted along with it.
    EXPECT_EQ(p->size(), 0);
    EXPECT_TRUE(canvas.shapes().contains(p));
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(test::storedStates(canvas), 3);
    driver.move({80, 80});
    EXPECT_FALSE(state(canvas).hover.shape);
    driver.render(); // a shape without points paints nothing and must not fail
    canvas.removeHoveredVertex(); // nothing remembered any more
    EXPECT_EQ(test::storedStates(canvas), 3);
}

// ---- Deletion ----

TEST_F(CanvasEdit, DeleteSelectedAndDeleteShape)
{
    const ShapePtr a = square("a", 10, 10, 30, 30);
    const ShapePtr b = square("b", 50, 50, 70, 70);
    load({a, b});
    EXPECT_TRUE(canvas.deleteSelected().isEmpty());
    canvas.selectShapes({b});
    QSignalSpy selection(&canvas, &Canvas::selectionChanged);
    // The removed shapes are returned, and selectionChanged stays silent although the selection is
    // now empty, so a caller learns of the change only from the result.
    EXPECT_EQ(canvas.deleteSelected(), ShapeList {b});
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(canvas.shapes(), ShapeList {a});
    EXPECT_TRUE(canvas.selectedShapes().isEmpty());
    // The loaded state and this deletion. The earlier call with nothing selected stored nothing.
    EXPECT_EQ(test::storedStates(canvas), 2);
    canvas.deleteShape(b); // in neither list: still stores
    canvas.deleteShape(a);
    EXPECT_TRUE(canvas.shapes().isEmpty());
    EXPECT_EQ(test::storedStates(canvas), 4);
}

// ---- End-of-edit checks that find nothing to compare ----

TEST_F(CanvasEdit, ShapesReplacedDuringADragStoreNothing)
{
    const ShapePtr a = square("a", 10, 10, 30, 30);
    load({a});
    driver.move({30, 30});
    driver.press({30, 30});
    driver.move({35, 35});
    // Written straight into the private state, so the drag under way still holds the old shape a
    // when the button is released.
    state(canvas).shapes = {square("new", 1, 1, 5, 5)}; // e.g. an undo while the button is held
    driver.release({35, 35});
    EXPECT_EQ(moved.count(), 0);

    load({a});
    driver.move({30, 30});
    driver.press({30, 30});
    driver.move({33, 33});
    // With the history emptied there is no earlier state to compare the dragged shape with, so the
    // release neither signals nor records anything.
    test::forgetHistory(canvas);
    driver.release({33, 33});
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(test::storedStates(canvas), 0);
}

} // namespace
} // namespace markora
