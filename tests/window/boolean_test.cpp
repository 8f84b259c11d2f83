// Boolean edits, conversions and the split through the real window: the actions found by their
// object names or picked in the canvas menu, the selection made with the mouse, and after each
// edit the shapes, the rows, the selection and the undo stack in step (one undo step that brings
// the shapes back as they were).
#include "document_helpers.h"

#include "core/shape_record.h"
#include "widgets/label_list_widget.h"

#include <QAction>
#include <QUndoStack>

#include <cmath>

namespace markora::test {
namespace {

/// A rectangle as a four-point polygon.
ShapeRecord box(const char* label, double x0, double y0, double x1, double y1)
{
    ShapeRecord r;
    r.label = QString::fromLatin1(label);
    r.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return r;
}

/// The area a polygon's outline encloses (shoelace), or a mask's pixel count.
double areaOf(const Shape& shape)
{
    if (shape.isMask())
        return double(shape.mask.area());
    double twice = 0;
    const QVector<QPointF>& p = shape.points;
    for (int i = 0; i < p.size(); ++i) {
        const QPointF& a = p[i];
        const QPointF& b = p[(i + 1) % p.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

class BooleanTest : public WindowTest
{
protected:
    void SetUp() override
    {
        w = makeWindow();
        w->resize(1200, 900);
        openAt100(*w, writeImage(QDir(workDir()).filePath(QStringLiteral("a.png")), 400, 300));
        ShapeRecord a = box("a", 10, 10, 110, 110);
        a.group_id = 3;
        a.flags = Json {{"occluded", true}};
        ShapeRecord hole = box("hole", 35, 35, 65, 65);
        ShapeRecord line;
        line.label = QStringLiteral("line");
        line.shape_type = QStringLiteral("line");
        line.points = {{300, 20}, {380, 90}};
        w->loadLabels({a, box("b", 60, 10, 160, 110), box("far", 200, 150, 260, 210), hole, line});
        w->setEditMode();
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        QCoreApplication::processEvents();
        original = canvas().shapes();
        before = records();
        undoIndex = canvas().undoStack()->index();
    }

    Canvas& canvas() const { return *canvasOf(w); }
    LabelListWidget& list() const { return *labelListOf(w); }
    CanvasDriver driver() const { return CanvasDriver(canvas()); }
    QAction* action(const char* name) const
    {
        auto* found = w->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    ShapePtr shape(const char* label) const
    {
        for (const ShapePtr& s : canvas().shapes())
            if (s->label == QString::fromLatin1(label))
                return s;
        return nullptr;
    }

    /// Selects the shapes by clicking a point of each (Ctrl+click after the first), away from
    /// the edges, where a click would add a vertex.
    void select(const QList<QPointF>& insides)
    {
        CanvasDriver d = driver();
        d.moveClick({390, 290}); // empty space: nothing selected
        for (int i = 0; i < insides.size(); ++i) {
            d.move(insides[i]);
            d.click(insides[i], Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        }
    }

    QVector<ShapeRecord> records() const
    {
        QVector<ShapeRecord> all;
        for (const ShapePtr& s : canvas().shapes())
            all.append(toRecord(*s));
        return all;
    }

    /// The rows hold the canvas's shapes in its order, and the selection is the same on both sides.
    void expectListInStep() const
    {
        ShapeList rows;
        ShapeList selectedRows;
        for (LabelListWidgetItem* item : list().items())
            rows.append(item->shape());
        for (LabelListWidgetItem* item : list().selectedItems())
            selectedRows.append(item->shape());
        EXPECT_EQ(rows, canvas().shapes());
        const auto identities = [](const ShapeList& shapes) {
            QSet<const Shape*> set;
            for (const ShapePtr& s : shapes)
                set.insert(s.get());
            return set;
        };
        EXPECT_EQ(identities(selectedRows), identities(canvas().selectedShapes()));
    }

    /// One undo step was pushed; undoing it gives back the shapes as they were, in step with the rows.
    void expectOneUndoStepBack()
    {
        EXPECT_EQ(canvas().undoStack()->index(), undoIndex + 1);
        action("undo")->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(canvas().undoStack()->index(), undoIndex);
        const QVector<ShapeRecord> now = records();
        ASSERT_EQ(now.size(), before.size());
        for (int i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].label, before[i].label);
            EXPECT_EQ(now[i].points, before[i].points);
            EXPECT_EQ(now[i].group_id, before[i].group_id);
        }
        expectListInStep();
    }

    std::unique_ptr<MainWindow> w;
    ShapeList original;
    QVector<ShapeRecord> before;
    int undoIndex = 0;
};

struct CombineCase
{
    const char* name;
    const char* action;
    QList<QPointF> insides; ///< where the shapes are clicked, in selection order
    QStringList types; ///< the result's shape types
    double area; ///< their total area (pixels for masks)
    QStringList gone; ///< labels of the shapes replaced
};

class CombineTest : public BooleanTest, public ::testing::WithParamInterface<CombineCase>
{
};

TEST_P(CombineTest, ReplacesTheSelectionInOneUndoStepKeepingTheFirstShapesLabelGroupAndFlags)
{
    const CombineCase& c = GetParam();
    select(c.insides);
    ASSERT_EQ(canvas().selectedShapes().size(), c.insides.size());
    const ShapePtr first = canvas().selectedShapes().front();
    QAction* edit = action(c.action);
    ASSERT_TRUE(edit->isEnabled());
    edit->trigger();
    QCoreApplication::processEvents();

    const ShapeList result = canvas().selectedShapes();
    ASSERT_EQ(result.size(), c.types.size());
    double area = 0;
    for (int i = 0; i < result.size(); ++i) {
        EXPECT_EQ(result[i]->shape_type(), c.types[i]);
        EXPECT_EQ(result[i]->label, first->label);
        EXPECT_EQ(result[i]->group_id, first->group_id);
        EXPECT_EQ(result[i]->flags, first->flags);
        EXPECT_TRUE(canvas().shapes().contains(result[i]));
        area += areaOf(*result[i]);
    }
    EXPECT_NEAR(area, c.area, 1e-6);
    for (const ShapePtr& source : original)
        EXPECT_EQ(canvas().shapes().contains(source), !c.gone.contains(*source->label)) << source->label->toStdString();
    EXPECT_EQ(canvas().shapes().size(), original.size() - c.gone.size() + (c.gone.isEmpty() ? 0 : result.size()));
    EXPECT_TRUE(showsUnsaved(w));
    expectListInStep();
    expectOneUndoStepBack();
}

// a: 10..110 square (group 3, a flag), b: 60..160 beside it, far: apart, hole: inside a.
INSTANTIATE_TEST_SUITE_P(Window, CombineTest,
    ::testing::Values(CombineCase {"Union", "unionShapes", {{25, 85}, {135, 60}}, {"polygon"}, 15000, {"a", "b"}},
        CombineCase {"UnionApart", "unionShapes", {{25, 85}, {230, 180}}, {"polygon", "polygon"}, 13600, {"a", "far"}},
        CombineCase {"Subtract", "subtractShapes", {{25, 85}, {135, 60}}, {"polygon"}, 5000, {"a", "b"}},
        // The square's 101 x 101 pixels less the 29 x 29 inside the hole's outline.
        CombineCase {"SubtractMakesAHole", "subtractShapes", {{25, 85}, {50, 50}}, {"mask"}, 9360, {"a", "hole"}},
        CombineCase {"Intersect", "intersectShapes", {{25, 85}, {135, 60}}, {"polygon"}, 5000, {"a", "b"}},
        // A polygon's pixels take in its boundary, as shape_to_mask draws it: 101 x 101.
        CombineCase {"ToMask", "toMask", {{25, 85}}, {"mask"}, 10201, {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BooleanTest, AMaskBecomesPolygonsAndBackInOneStepEach)
{
    select({{25, 85}});
    action("toMask")->trigger();
    const ShapePtr mask = canvas().selectedShapes().value(0);
    ASSERT_TRUE(mask && mask->isMask());
    ASSERT_EQ(mask->mask.area(), 10201);
    const int afterMask = canvas().undoStack()->index();

    action("toPolygons")->trigger();
    QCoreApplication::processEvents();
    const ShapeList polygons = canvas().selectedShapes();
    ASSERT_EQ(polygons.size(), 1);
    EXPECT_EQ(polygons.front()->shape_type(), QStringLiteral("polygon"));
    EXPECT_EQ(polygons.front()->label, QStringLiteral("a"));
    EXPECT_NEAR(areaOf(*polygons.front()), 10000, 1e-6);
    EXPECT_EQ(canvas().undoStack()->index(), afterMask + 1);
    expectListInStep();
}

TEST_F(BooleanTest, TheCombineActionsFollowTheSelectionAndRefuseALine)
{
    select({{25, 85}});
    EXPECT_FALSE(action("unionShapes")->isEnabled());
    EXPECT_TRUE(action("splitShapes")->isEnabled());
    select({{25, 85}, {135, 60}});
    EXPECT_TRUE(action("unionShapes")->isEnabled());
    EXPECT_FALSE(action("splitShapes")->isEnabled());

    // A line has no area: the edit is refused with a message and changes nothing.
    select({{25, 85}});
    driver().drag({290, 10}, {395, 100}, Qt::LeftButton, Qt::ControlModifier); // a band round the line adds it
    ASSERT_EQ(canvas().selectedShapes().size(), 2);
    const auto box = watchMessageBox();
    action("intersectShapes")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(box->seen, 10000);
    EXPECT_TRUE(box->text.contains(QStringLiteral("line"))) << box->text.toStdString();
    EXPECT_EQ(canvas().shapes(), original);
    EXPECT_EQ(canvas().undoStack()->index(), undoIndex);
}

// ---- Split ----

TEST_F(BooleanTest, SplitCutsTheSelectedShapeAlongADraggedLine)
{
    select({{25, 85}});
    action("splitShapes")->trigger();
    ASSERT_EQ(canvas().createMode(), QStringLiteral("split"));
    ASSERT_FALSE(canvas().editing());
    ASSERT_EQ(canvas().selectedShapes(), ShapeList {original[0]}) << "the shape to cut stays selected";

    driver().drag({0, 60}, {130, 60});
    QCoreApplication::processEvents();

    EXPECT_TRUE(canvas().editing());
    const ShapeList pieces = canvas().selectedShapes();
    ASSERT_EQ(pieces.size(), 2);
    double area = 0;
    for (const ShapePtr& piece : pieces) {
        EXPECT_EQ(piece->shape_type(), QStringLiteral("polygon"));
        EXPECT_EQ(piece->label, QStringLiteral("a"));
        EXPECT_EQ(piece->group_id, std::optional<int>(3));
        EXPECT_EQ(piece->flags, original[0]->flags);
        // Each half is 100 x 50 less half of the cut's hundredth of a pixel.
        EXPECT_NEAR(areaOf(*piece), 5000, 1);
        area += areaOf(*piece);
    }
    EXPECT_NEAR(area, 10000, 1.01);
    EXPECT_EQ(shape("b"), original[1]);
    expectListInStep();
    expectOneUndoStepBack();
}

TEST_F(BooleanTest, SplitAlongClickedPointsEndsOnADoubleClickOrReturnAndStepsBackWithBackspace)
{
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "double click");
        select({{25, 85}});
        ASSERT_EQ(canvas().selectedShapes().size(), 1);
        const ShapePtr square = canvas().selectedShapes().front();
        action("splitShapes")->trigger();
        CanvasDriver d = driver();
        // A stray point taken back first; then a V from above the left edge to above the right.
        d.moveClick({200, 250});
        d.key(Qt::Key_Backspace);
        d.moveClick({0, 30});
        d.moveClick({60, 80});
        EXPECT_EQ(canvas().shapes().size(), original.size()) << "the line is not ended yet";
        if (byReturn) {
            d.moveClick({130, 30});
            d.key(Qt::Key_Return);
        } else {
            d.move({130, 30});
            d.doubleClick({130, 30});
        }
        QCoreApplication::processEvents();

        const ShapeList pieces = canvas().selectedShapes();
        ASSERT_EQ(pieces.size(), 2);
        EXPECT_FALSE(canvas().shapes().contains(square));
        // The piece inside the V holds the point (60, 40); the other the square's bottom.
        const bool firstInside = pieces[0]->containsPoint(QPointF(60, 40));
        EXPECT_NE(firstInside, pieces[1]->containsPoint(QPointF(60, 40)));
        EXPECT_TRUE(pieces[firstInside ? 1 : 0]->containsPoint(QPointF(60, 100)));
        EXPECT_NEAR(areaOf(*pieces[0]) + areaOf(*pieces[1]), 10000, 2);
        expectListInStep();
        expectOneUndoStepBack(); // the next round starts from the whole square again
    }
}

TEST_F(BooleanTest, ALineThatDoesNotCutIsRefusedAndTheShapeStaysReadyForAnother)
{
    select({{25, 85}});
    action("splitShapes")->trigger();
    CanvasDriver d = driver();
    // Escape drops a line begun.
    d.moveClick({0, 60});
    d.key(Qt::Key_Escape);
    // A line that only enters the square cuts nothing.
    const auto box = watchMessageBox();
    d.drag({0, 60}, {50, 60});
    QTRY_VERIFY_WITH_TIMEOUT(box->seen, 10000);
    EXPECT_EQ(box->title, QStringLiteral("拆分"));
    EXPECT_EQ(canvas().shapes(), original);
    EXPECT_EQ(canvas().undoStack()->index(), undoIndex);
    EXPECT_EQ(canvas().createMode(), QStringLiteral("split"));
    EXPECT_EQ(canvas().selectedShapes(), ShapeList {original[0]});

    // The next line cuts.
    d.drag({0, 60}, {130, 60});
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas().selectedShapes().size(), 2);
}

TEST_F(BooleanTest, SplitFromTheCanvasMenu)
{
    select({{25, 85}});
    CanvasDriver d = driver();
    d.move({25, 85});
    answerNextPopup([](QMenu* menu) { chooseEntry(menu, QStringLiteral("拆分")); });
    d.click({25, 85}, Qt::RightButton);
    QTRY_COMPARE_WITH_TIMEOUT(canvas().createMode(), QStringLiteral("split"), 10000);
    d.drag({60, 0}, {60, 130});
    QCoreApplication::processEvents();
    ASSERT_EQ(canvas().selectedShapes().size(), 2);
    EXPECT_NEAR(areaOf(*canvas().selectedShapes()[0]), 5000, 1);
}

} // namespace
} // namespace markora::test
