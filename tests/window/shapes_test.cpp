// Selection and shape commands in the real window: the selection mirrored between the canvas
// and the shape list, visibility and order of the rows, and the shape commands from the mouse,
// the context menus and the shortcuts, with the list and the canvas kept in step throughout.
#include "document_helpers.h"

#include "core/shape_record.h"
#include "support/shape_records.h"
#include "widgets/label_list_widget.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <random>

namespace markora::test {
namespace {

// Checks that the shape list and the canvas of a real window stay two views of the same shapes
// while the user selects, hides, reorders, copies, deletes, undoes and redoes. The fixture loads a
// grid of labelled squares and keeps the loaded shape pointers, so tests can tell the same shape
// from an equal copy. Input arrives as a user would give it: clicks on list rows, mouse gestures
// on the canvas, shortcuts sent to the window. After a command, the two expect helpers compare
// rows with canvas and one selection with the other. Parameterised tests run the menu commands and
// the kinds of undoable edit through one common check each.
class ShapesTest : public WindowTest
{
protected:
    // Each test starts with four squares; a test needing another configuration or count calls
    // build again.
    void SetUp() override { build(defaultConfig()); }

    // Replaces the window and resets the original shapes, so pointers and drivers taken before a
    // second call belong to the old canvas.
    void build(Json config, int squares = 4)
    {
        w = makeWindow(std::move(config));
        w->resize(1200, 900);
        openAt100(*w, writeImage(QDir(workDir()).filePath(QStringLiteral("a.png")), 400, 300));
        QVector<ShapeRecord> records;
        for (int i = 0; i < squares; ++i)
            records.append(square(i));
        // Loading does not count as an edit: tests rely on a clean document afterwards.
        w->loadLabels(records);
        w->setEditMode();
        // Shortcuts go to the active window only, so the window is activated and the pending
        // events are handled before a test sends keys.
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        QCoreApplication::processEvents();
        // Taken last, when the canvas holds its final shape objects.
        original = canvasOf(w)->shapes();
    }

    /// A 30 x 30 square, the i-th of a grid of 8 per line, labelled "s<i>".
    static ShapeRecord square(int i)
    {
        // Squares are 45 apart and 30 wide, which leaves gaps of 15. Square 1 runs from (55, 10)
        // to (85, 40), square 39 from (325, 190) to (355, 220), still inside the 400 x 300 image.
        const double x = 10 + 45 * (i % 8);
        const double y = 10 + 45 * (i / 8);
        ShapeRecord r;
        r.label = QStringLiteral("s%1").arg(i);
        // Corners go clockwise from the top left, so index 2 is the bottom right one; several
        // tests rely on this order.
        r.points = {{x, y}, {x + 30, y}, {x + 30, y + 30}, {x, y + 30}};
        return r;
    }

    // For a square this is a point well inside it, away from the vertices and edges that would
    // take the press for themselves.
    static QPointF centre(const ShapePtr& shape) { return shape->boundingRect().center(); }

    LabelListWidget& list() const { return *labelListOf(w); }
    Canvas& canvas() const { return *canvasOf(w); }
    CanvasDriver driver() const { return CanvasDriver(*canvasOf(w)); }

    // In the order of the rows, so comparing it with the canvas's list also checks the order.
    ShapeList rowShapes() const
    {
        ShapeList shapes;
        for (LabelListWidgetItem* item : list().items())
            shapes.append(item->shape());
        return shapes;
    }

    // Raw pointers in a set compare identity and ignore the order in which things were selected.
    QSet<Shape*> selectedRowShapes() const
    {
        QSet<Shape*> shapes;
        for (LabelListWidgetItem* item : list().selectedItems())
            shapes.insert(item->shape().get());
        return shapes;
    }

    // Duplicates collapse in the set, so a size smaller than the list's gives away a shape listed
    // twice.
    static QSet<Shape*> identities(const ShapeList& shapes)
    {
        QSet<Shape*> set;
        for (const ShapePtr& s : shapes)
            set.insert(s.get());
        return set;
    }

    /// The rows hold exactly the canvas's shapes in its order, each once, and show what it shows.
    void expectRowsMatchCanvas() const
    {
        // ShapeList holds shared pointers, so this compares identity and order. ASSERT leaves only
        // this helper; the calling test goes on.
        ASSERT_EQ(rowShapes(), canvas().shapes());
        // With a shape listed twice among four, the set has three entries against four in the
        // list.
        EXPECT_EQ(identities(canvas().shapes()).size(), canvas().shapes().size()) << "a shape listed twice";
        for (LabelListWidgetItem* item : list().items())
            EXPECT_EQ(item->checkState() == Qt::Checked, canvas().isVisible(item->shape()));
        for (const ShapePtr& s : canvas().selectedShapes())
            EXPECT_TRUE(canvas().shapes().contains(s)) << "a selected shape that is not on the canvas";
        // The shape's own flag and the canvas's selection list have to agree in both directions.
        for (const ShapePtr& s : canvas().shapes())
            EXPECT_EQ(s->selected, canvas().selectedShapes().contains(s));
    }

    /// The selection is the same on both sides.
    void expectSelectionMirrored() const { EXPECT_EQ(selectedRowShapes(), identities(canvas().selectedShapes())); }

    void clickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QModelIndex index = list().item(row)->index();
        // A row that is scrolled out has its rectangle outside the viewport, and a click there
        // would miss it.
        list().scrollTo(index);
        // The centre of the row is clear of the check box, so this changes the selection and not
        // the visibility.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, mods, list().visualRect(index).center());
    }

    /// Clicks the row's check box where the style draws it.
    void clickCheckBox(int row)
    {
        const QModelIndex index = list().item(row)->index();
        list().scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(&list());
        option.rect = list().visualRect(index);
        // The style lays out a check box only when the option announces one; the text feature and
        // a dummy text make it lay out the row as a labelled item.
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = QStringLiteral("x");
        const QRect box = list().style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list());
        QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }

    /// What the view does when the selected rows are dragged and dropped above `target`: the rows
    /// are inserted there from their drag data, then the source rows are removed range by range.
    /// (The offscreen platform runs no drag loop, so the view's two halves are called directly.)
    void dragSelectedRowsTo(int target)
    {
        StandardItemModel* model = list().model();
        const QModelIndexList indexes = list().selectionModel()->selectedIndexes();
        // Without selected rows there would be no drag data; callers select first.
        ASSERT_FALSE(indexes.isEmpty());
        // mimeData hands ownership to the caller, so the pointer has to be released here.
        std::unique_ptr<QMimeData> data(model->mimeData(indexes));
        ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, target, 0, QModelIndex()));
        // Read again after the insertion, which has shifted the source rows. Rows 1 and 3 dropped
        // at 0 are now rows 3 and 5.
        const QItemSelection selection = list().selectionModel()->selection();
        // The ranges hold persistent indexes, so they follow the removals: once row 3 is gone, the
        // range for row 5 reads 4.
        for (const QItemSelectionRange& range : selection) {
            if (range.isValid())
                model->removeRows(range.top(), range.height());
        }
        // Lets work that the window has put off until the end of the move run before the caller
        // looks at the canvas.
        QCoreApplication::processEvents();
    }

    // Sends the key to the window, where the shortcuts live. Keys meant for the canvas itself,
    // such as the arrows, go through the driver.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Shortcuts reach only the active window; a closed menu or dialog may leave none active.
        if (QApplication::activeWindow() != w.get())
            QApplication::setActiveWindow(w.get());
        QTest::keyClick(w.get(), Qt::Key(k), mods);
    }

    /// Right-drags the selection by `by` from the shape `from` and picks `entry` in the menu.
    void rightDrag(const ShapePtr& from, const QPointF& by, const QString& entry)
    {
        // One driver is kept for the whole gesture, from the press to the release.
        CanvasDriver d = driver();
        const QPointF start = centre(from);
        d.move(start);
        d.press(start, Qt::RightButton);
        // Moves in two stages, as a real drag does, instead of jumping straight to the end.
        d.move(start + by / 2);
        d.move(start + by);
        // The release opens the menu, so the choice has to be waiting before it.
        answerNextPopup([entry](QMenu* menu) { chooseEntry(menu, entry); });
        d.release(start + by, Qt::RightButton);
    }

    // Owns the window; assigning a new one destroys the old.
    std::unique_ptr<MainWindow> w;
    // The shapes as loaded. The shared pointers keep a deleted shape alive, so tests can still
    // read it.
    ShapeList original;
};

TEST_F(ShapesTest, SelectingRowsSelectsTheirShapesAndSetsTheActions)
{
    // Nothing is selected after loading, so there is nothing to delete.
    EXPECT_FALSE(action(w, "delete")->isEnabled());
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    // Compared as sets, since the order of selection does not matter here.
    EXPECT_EQ(identities(canvas().selectedShapes()), identities({original[0], original[2]}));
    EXPECT_TRUE(original[0]->selected);
    EXPECT_FALSE(original[1]->selected);
    EXPECT_TRUE(action(w, "delete")->isEnabled());
    EXPECT_TRUE(action(w, "duplicate")->isEnabled());
    EXPECT_TRUE(action(w, "copy")->isEnabled());
    // Editing a label needs exactly one selected shape, unlike delete, duplicate and copy.
    EXPECT_FALSE(action(w, "edit")->isEnabled());
    expectSelectionMirrored();

    // A plain click replaces the selection of two with this one row.
    clickRow(1);
    EXPECT_EQ(canvas().selectedShapes(), ShapeList {original[1]});
    EXPECT_TRUE(action(w, "edit")->isEnabled());
    expectSelectionMirrored();
    // Selecting is not an edit and must not mark the document.
    EXPECT_FALSE(showsUnsaved(w));
}

TEST_F(ShapesTest, ClickingAShapeSelectsExactlyItsRowAndScrollsToIt)
{
    // Forty rows make the list long enough for the last one to need scrolling.
    build(defaultConfig(), 40);
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    // Set up after the row clicks, so it counts only what the canvas click causes.
    QSignalSpy emitted(canvasOf(w), &Canvas::selectionChanged);

    const ShapePtr last = original.last();
    driver().moveClick(centre(last));
    // The canvas reports its selection and the list follows. If the list answered with a selection
    // of its own, a second signal would appear.
    EXPECT_EQ(emitted.count(), 1) << "the list passed a selection back to the canvas";
    EXPECT_EQ(canvas().selectedShapes(), ShapeList {last});
    EXPECT_EQ(list().selectedItems(), QList<LabelListWidgetItem*> {list().item(39)});
    EXPECT_TRUE(list().viewport()->rect().intersects(list().visualRect(list().item(39)->index())));

    // The grid ends at (355, 220), so this point lies clear of all the squares.
    driver().moveClick(QPointF(395, 295)); // empty space
    EXPECT_TRUE(canvas().selectedShapes().isEmpty());
    EXPECT_TRUE(list().selectedItems().isEmpty());
    EXPECT_FALSE(action(w, "delete")->isEnabled());
}

TEST_F(ShapesTest, InCreateModeRowSelectionLeavesTheCanvasAlone)
{
    key(Qt::Key_N, Qt::ControlModifier); // create_polygon
    ASSERT_TRUE(canvas().drawing());
    // Set up after the change of mode, whose own signals are of no interest.
    QSignalSpy emitted(canvasOf(w), &Canvas::selectionChanged);
    clickRow(1);
    clickRow(2, Qt::ControlModifier);
    // The rows themselves can still be selected while drawing; what must not happen is that the
    // selection reaches the canvas.
    EXPECT_EQ(list().selectedItems().size(), 2);
    EXPECT_TRUE(canvas().selectedShapes().isEmpty());
    EXPECT_EQ(emitted.count(), 0);
}

TEST_F(ShapesTest, CheckBoxesShowAndHideShapesWithoutMarkingDirty)
{
    // Row 0 is checked as well below, to show that one box acts on its own shape alone.
    clickCheckBox(1);
    EXPECT_EQ(list().item(1)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(canvas().isVisible(original[1]));
    EXPECT_TRUE(canvas().isVisible(original[0]));
    EXPECT_FALSE(showsUnsaved(w));

    // A hidden shape cannot be picked on the canvas.
    driver().moveClick(centre(original[1]));
    // The click falls on the centre of the hidden square, where a visible one would have been
    // selected.
    EXPECT_TRUE(canvas().selectedShapes().isEmpty());

    // Both commands have to change the shapes and the check boxes, though no box is clicked.
    trigger(w, "hideAll");
    for (const ShapePtr& s : original)
        EXPECT_FALSE(canvas().isVisible(s));
    for (LabelListWidgetItem* item : list().items())
        EXPECT_EQ(item->checkState(), Qt::Unchecked);
    trigger(w, "showAll");
    for (const ShapePtr& s : original)
        EXPECT_TRUE(canvas().isVisible(s));
    // Visibility is a matter of display, so hiding and showing leave the document unchanged.
    EXPECT_FALSE(showsUnsaved(w));
}

TEST_F(ShapesTest, DraggingRowsReordersTheCanvasInOneUndoStep)
{
    clickRow(2);
    dragSelectedRowsTo(0);
    // Row 2 goes to the top and the others keep their order: s2, s0, s1, s3.
    EXPECT_EQ(canvas().shapes(), (ShapeList {original[2], original[0], original[1], original[3]}));
    expectRowsMatchCanvas();
    EXPECT_TRUE(showsUnsaved(w));

    // Two separate rows dragged to the top: the canvas follows once the move is complete,
    // never holding a shape twice, and one undo brings the previous order back.
    const ShapeList before = canvas().shapes();
    clickRow(1);
    clickRow(3, Qt::ControlModifier);
    dragSelectedRowsTo(0);
    // From s2, s0, s1, s3 the rows 1 and 3 are taken, giving s0, s3, s2, s1. The dragged rows keep
    // their own order.
    EXPECT_EQ(canvas().shapes(), (ShapeList {before[1], before[3], before[0], before[2]}));
    expectRowsMatchCanvas();

    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(canvas().shapes().size(), 4);
    // Undo restores states by value, so the labels are compared and not the pointers.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(canvas().shapes()[i]->label, before[i]->label);
    expectRowsMatchCanvas();
}

TEST_F(ShapesTest, DeleteAsksWithTheCountAndNoKeepsEverything)
{
    // Rows 0, 1 and 3 are not all adjacent, so the removal has to deal with a gap.
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    clickRow(3, Qt::ControlModifier);

    auto box = watchMessageBox(QMessageBox::No);
    key(Qt::Key_Delete);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->title, QStringLiteral("Attention"));
    EXPECT_EQ(box->text, QStringLiteral("You are about to permanently delete 3 polygons, proceed anyway?"));
    // After No the very same shape objects must be there, still selected and in the same order.
    EXPECT_EQ(canvas().shapes(), original);
    EXPECT_EQ(canvas().selectedShapes().size(), 3);
    expectRowsMatchCanvas();
    EXPECT_FALSE(showsUnsaved(w));

    // A new record for the second question; the first one is already marked as seen.
    box = watchMessageBox(QMessageBox::Yes);
    key(Qt::Key_Delete);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(canvas().shapes(), ShapeList {original[2]});
    expectRowsMatchCanvas();
    expectSelectionMirrored();
    EXPECT_TRUE(showsUnsaved(w));
    // The deletion has emptied the selection, so the command turns itself off.
    EXPECT_FALSE(action(w, "delete")->isEnabled());

    // One undo brings all three back, in their places.
    key(Qt::Key_Z, Qt::ControlModifier);
    // Stops the test before the loop would index past a shorter list.
    ASSERT_EQ(canvas().shapes().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(canvas().shapes()[i]->label, original[i]->label);
    expectRowsMatchCanvas();
}

TEST_F(ShapesTest, DeleteFromTheShapeListsContextMenu)
{
    clickRow(2);
    const QPoint at = list().visualRect(list().item(2)->index()).center();
    // Takes the text from the action, so the lookup in the menu does not depend on the language of
    // the interface.
    const QString entry = action(w, "delete")->text();
    answerNextPopup([entry](QMenu* menu) { chooseEntry(menu, entry); });
    // The chosen menu entry leads on to the question, so both answers are queued before the event
    // is sent.
    auto box = watchMessageBox(QMessageBox::Yes);
    // The event carries the position twice, in viewport and in global coordinates, because the row
    // is looked up with the one and the menu placed with the other.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list().viewport()->mapToGlobal(at));
    QApplication::sendEvent(list().viewport(), &event);
    QCoreApplication::processEvents();
    ASSERT_TRUE(box->seen);
    // The wording is fixed and stays plural for a count of 1.
    EXPECT_EQ(box->text, QStringLiteral("You are about to permanently delete 1 polygons, proceed anyway?"));
    EXPECT_EQ(canvas().shapes(), (ShapeList {original[0], original[1], original[3]}));
    expectRowsMatchCanvas();
}

TEST_F(ShapesTest, DeletingTheLastShapesDisablesTheActionsThatNeedShapes)
{
    // Starting from no selection, Ctrl adds one row after the other.
    for (int i = 0; i < 4; ++i)
        clickRow(i, Qt::ControlModifier);
    watchMessageBox(QMessageBox::Yes);
    trigger(w, "delete");
    EXPECT_TRUE(canvas().shapes().isEmpty());
    EXPECT_EQ(list().count(), 0);
    EXPECT_FALSE(action(w, "saveAs")->isEnabled());
    EXPECT_FALSE(action(w, "hideAll")->isEnabled());
    EXPECT_FALSE(action(w, "showAll")->isEnabled());
}

TEST_F(ShapesTest, RemovingTheOnlyVertexOfAPointRemovesTheShapeAndItsRow)
{
    // Starts again with no squares, so the point loaded below is the only shape.
    build(defaultConfig(), 0);
    ShapeRecord point;
    point.label = QStringLiteral("p");
    point.shape_type = QStringLiteral("point");
    point.points = {{50, 50}};
    w->loadLabels({point});
    ASSERT_EQ(canvas().shapes().size(), 1);
    ASSERT_TRUE(action(w, "saveAs")->isEnabled());

    // Moving over the vertex highlights it, and that highlight is what the command acts on.
    driver().move(QPointF(50, 50));
    ASSERT_TRUE(action(w, "removePoint")->isEnabled());
    key(Qt::Key_Backspace, Qt::ShiftModifier); // remove_selected_point
    // A shape that has lost its last point is removed altogether, and its row with it.
    EXPECT_TRUE(canvas().shapes().isEmpty());
    EXPECT_EQ(list().count(), 0);
    EXPECT_TRUE(showsUnsaved(w));
    EXPECT_FALSE(action(w, "saveAs")->isEnabled());
    EXPECT_FALSE(action(w, "hideAll")->isEnabled());
    EXPECT_FALSE(action(w, "showAll")->isEnabled());

    // Nothing highlighted any more: the command does nothing.
    action(w, "removePoint")->setEnabled(true);
    // A disabled action ignores trigger(), so it was enabled by hand to reach the command with no
    // vertex under the pointer.
    trigger(w, "removePoint");
    EXPECT_TRUE(canvas().shapes().isEmpty());
}

TEST_F(ShapesTest, RemovingAVertexByShortcutIsOneUndoStep)
{
    // Copied before the removal changes the shape; it is the corner (85, 40).
    const QPointF corner = original[1]->points[2];
    driver().move(corner);
    key(Qt::Key_Backspace, Qt::ShiftModifier);
    // The shape is edited in place, so the pointer taken at loading shows the three remaining
    // corners.
    EXPECT_EQ(original[1]->size(), 3);
    EXPECT_TRUE(showsUnsaved(w));
    expectRowsMatchCanvas();

    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(canvas().shapes().size(), 4);
    // Square 1 with all four corners, in their first order.
    EXPECT_EQ(canvas().shapes()[1]->points, (QVector<QPointF> {{55, 10}, {85, 10}, {85, 40}, {55, 40}}));
    expectRowsMatchCanvas();
}

TEST_F(ShapesTest, CopyThenPasteTwiceAddsIndependentShapesAlsoOnAnotherImage)
{
    driver().moveClick(centre(original[0]));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(action(w, "paste")->isEnabled());
    // Copying fills the store of copied shapes but does not touch the document.
    EXPECT_FALSE(showsUnsaved(w));
    key(Qt::Key_V, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);

    ASSERT_EQ(canvas().shapes().size(), 6);
    // Pasted shapes are added at the end, so the two pastes sit at indexes 4 and 5.
    const ShapePtr a = canvas().shapes()[4];
    const ShapePtr b = canvas().shapes()[5];
    EXPECT_NE(a, b);
    EXPECT_NE(a, original[0]);
    EXPECT_EQ(a->points, original[0]->points);
    EXPECT_EQ(a->label, original[0]->label);
    EXPECT_FALSE(a->selected);
    // Moved directly on the object: if the two pastes shared their points, the other one would
    // move too.
    a->moveBy(QPointF(3, 3));
    EXPECT_EQ(b->points, original[0]->points);
    expectRowsMatchCanvas();
    EXPECT_TRUE(showsUnsaved(w));

    // The copied shapes stay available on the next image.
    w->setClean();
    // The pastes had left the document dirty; it was marked clean first so that opening another
    // image raises no question.
    openAt100(*w, writeImage(QDir(workDir()).filePath(QStringLiteral("b.png")), 400, 300));
    ASSERT_TRUE(canvas().shapes().isEmpty());
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(canvas().shapes().size(), 1);
    // Neither the new image nor the move of the first paste has changed what was copied.
    EXPECT_EQ(canvas().shapes()[0]->points, original[0]->points);
    expectRowsMatchCanvas();

    // A copy with nothing selected leaves nothing to paste.
    w->copySelectedShape();
    // An empty copy replaces the earlier one, so paste has nothing to offer.
    EXPECT_FALSE(action(w, "paste")->isEnabled());
}

TEST_F(ShapesTest, TheDirtyStateFollowsUndoAndRedoAroundTheSaveAndFlagsStayUnsaved)
{
    Json config = defaultConfig();
    config["flags"] = Json::array({"done"});
    build(config, 1);
    const QString labelFile = QDir(workDir()).filePath(QStringLiteral("a.json"));
    // Reads the file anew at each call and returns the x of the first corner, which is 10 as long
    // as the saved square has not moved.
    const auto savedX
        = [&] { return Json::parse(readAll(labelFile).toStdString())["shapes"][0]["points"][0][0].get<double>(); };
    driver().moveClick(centre(original[0]));
    ASSERT_EQ(canvas().selectedShapes().size(), 1);

    // One user action and whether the document counts as unsaved after it. The steps build on one
    // another and cannot be reordered.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool dirty;
    };
    const Step steps[] = {
        {"an arrow key moves the shape", [&] { driver().key(Qt::Key_Right); }, true},
        {"Ctrl+S saves the move",
            [&] {
                // Only this first save asks for a name; the later ones find the label file and
                // need no answer.
                answerFileDialog(labelFile);
                key(Qt::Key_S, Qt::ControlModifier);
            },
            false},
        {"Ctrl+Z takes the saved move back", [&] { key(Qt::Key_Z, Qt::ControlModifier); }, true},
        {"Ctrl+Shift+Z is back at the saved state", [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
            false},
        {"the undone state saved",
            [&] {
                // Saving after an undo moves the saved state back in the history, so from now on
                // it is the redo that makes the document dirty.
                key(Qt::Key_Z, Qt::ControlModifier);
                key(Qt::Key_S, Qt::ControlModifier);
            },
            false},
        {"Ctrl+Y redoes past the saved state", [&] { key(Qt::Key_Y, Qt::ControlModifier); }, true},
        {"Ctrl+Z is back at it", [&] { key(Qt::Key_Z, Qt::ControlModifier); }, false},
        {"a flag ticked", [&] { flagListOf(w)->item(0)->setCheckState(Qt::Checked); }, true},
        {"no undo takes the flag back",
            [&] {
                // Redo and undo cancel out for the shapes, but flags are not part of that history,
                // so the change stays unsaved.
                key(Qt::Key_Y, Qt::ControlModifier);
                key(Qt::Key_Z, Qt::ControlModifier);
            },
            true},
        {"Ctrl+S saves the flag", [&] { key(Qt::Key_S, Qt::ControlModifier); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The title's asterisk and the save action must tell the same story as the dirty state
        // after each step.
        EXPECT_EQ(showsUnsaved(w), step.dirty);
        EXPECT_EQ(w->windowTitle().endsWith(QLatin1Char('*')), step.dirty) << w->windowTitle().toStdString();
        EXPECT_EQ(action(w, "save")->isEnabled(), step.dirty);
    }
    // The last save followed an undo, so the file holds the square at its first place, x = 10.
    EXPECT_EQ(savedX(), 10.0) << "the last shapes saved are the undone ones";
    EXPECT_TRUE(Json::parse(readAll(labelFile).toStdString())["flags"]["done"].get<bool>());
}

TEST_F(ShapesTest, UndoAfterAddingAShapeRebuildsTheListAndAutoSaveWritesTheUndoneState)
{
    Json config = defaultConfig();
    config["auto_save"] = true;
    build(config, 2);
    const QString labelFile = QDir(workDir()).filePath(QStringLiteral("a.json"));

    answerLabelDialog(QStringLiteral("new"));
    drawPolygon(*w, {{200, 200}, {260, 200}, {260, 260}});
    // Two loaded squares and the new triangle.
    ASSERT_EQ(canvas().shapes().size(), 3);
    ASSERT_TRUE(QFileInfo::exists(labelFile));
    // The file as auto-save wrote it, with the new shape in it; the undo has to replace it.
    const QByteArray saved = readAll(labelFile);
    EXPECT_FALSE(showsUnsaved(w));

    ASSERT_TRUE(action(w, "undo")->isEnabled());
    trigger(w, "undo");
    ASSERT_EQ(canvas().shapes().size(), 2);
    EXPECT_EQ(list().count(), 2);
    expectRowsMatchCanvas();
    EXPECT_EQ(list().item(1)->shape()->label, QStringLiteral("s1"));
    // Undo is itself a change, but auto-save writes it at once, so nothing stays unsaved.
    EXPECT_FALSE(showsUnsaved(w));
    EXPECT_NE(readAll(labelFile), saved) << "the file keeps the shape the undo took";
    EXPECT_FALSE(readAll(labelFile).contains("\"new\""));
    // The one edit has been taken back; the history does not go further than the loaded shapes.
    EXPECT_FALSE(action(w, "undo")->isEnabled());
}

// One command of the canvas menus. The name picks the gesture in the test and also becomes part of
// the test's name, so it must be a plain word without spaces.
struct MenuCase
{
    const char* name;
    int added; ///< shapes the command adds
    bool moved; ///< the source shape ends where it was dragged
};

TEST_F(ShapesTest, DuplicatesComeSelectedSoOneDragMovesThemAway)
{
    clickRow(1);
    clickRow(2, Qt::ControlModifier);
    ASSERT_EQ(canvas().selectedShapes(), (ShapeList {original[1], original[2]}));
    key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(canvas().shapes().size(), 6);
    // The copies are added at the end, in the order of their sources.
    const ShapeList copies {canvas().shapes()[4], canvas().shapes()[5]};
    // The selection passes from the sources to the copies; this is what lets the next drag move
    // the copies and leave the originals.
    EXPECT_EQ(canvas().selectedShapes(), copies);
    expectSelectionMirrored();

    // The drag starts on a copy (drawn over its original) and takes both copies along.
    const QVector<QPointF> before[] = {copies[0]->points, copies[1]->points};
    // The press must hit the copy, which lies above its original. As both copies are selected,
    // both move 120 down.
    driver().drag(centre(copies[0]), centre(copies[0]) + QPointF(0, 120));
    EXPECT_EQ(copies[0]->points[0], before[0][0] + QPointF(0, 120));
    EXPECT_EQ(copies[1]->points[0], before[1][0] + QPointF(0, 120));
    // Compared with squares computed anew, so the check does not depend on the objects that might
    // have moved.
    EXPECT_EQ(original[1]->points, square(1).points);
    EXPECT_EQ(original[2]->points, square(2).points);
}

class CanvasMenuTest : public ShapesTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(CanvasMenuTest, EndsInStepOnBothSides)
{
    const MenuCase& c = GetParam();
    const ShapePtr source = original[1];
    const QVector<QPointF> before = source->points;
    // The menus act on the selection, so the source is selected first.
    driver().moveClick(centre(source));
    ASSERT_EQ(canvas().selectedShapes(), ShapeList {source});

    const QString name = QString::fromLatin1(c.name);
    // Duplicate comes from the menu of a plain right click; copy and move come from the one that
    // opens at the end of a right-button drag.
    if (name == QLatin1String("duplicate")) {
        CanvasDriver d = driver();
        d.move(centre(source));
        // The choice is queued before the click, and the entry is found by the text it shows.
        answerNextPopup([](QMenu* menu) { chooseEntry(menu, QStringLiteral("生成副本")); });
        d.click(centre(source), Qt::RightButton);
    } else {
        rightDrag(source, QPointF(0, 100),
            name == QLatin1String("copy") ? QStringLiteral("&Copy here") : QStringLiteral("&Move here"));
    }

    ASSERT_EQ(canvas().shapes().size(), 4 + c.added);
    expectRowsMatchCanvas();
    expectSelectionMirrored();
    EXPECT_TRUE(showsUnsaved(w));
    // For a move, the first corner goes from (55, 10) to (55, 110); otherwise the source must not
    // have moved at all.
    EXPECT_EQ(source->points[0], before[0] + (c.moved ? QPointF(0, 100) : QPointF()));
    if (c.added) {
        const ShapePtr added = canvas().shapes().last();
        // After four rows, index 4 is the one just added.
        EXPECT_EQ(list().item(4)->shape(), added);
        EXPECT_EQ(added->label, source->label);
        // The new shape must not coincide with its source, whichever command made it.
        EXPECT_NE(added->points, before);
    }
    // The temporary copies shown during the drag must be gone, whatever was chosen.
    EXPECT_TRUE(canvas().selectedShapesCopy().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Commands, CanvasMenuTest,
    ::testing::Values(MenuCase {"duplicate", 1, false}, MenuCase {"copy", 1, false}, MenuCase {"move", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the user does, the rows hold exactly the canvas's shapes in its order, each once.
TEST_F(ShapesTest, RandomCommandsKeepListAndCanvasInStep)
{
    // The fixed seed makes a failure repeatable with the same standard library. The distributions
    // may give other sequences elsewhere, so step numbers do not carry over between libraries.
    std::mt19937 random(20261215);
    // Gives 0 to n - 1. n must be at least 1, which is why the commands test for shapes before
    // they pick one.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // Weights of the commands below: mostly the shape commands, now and then a change of mode
    // or of visibility (which make the canvas ignore clicks).
    std::discrete_distribution<int> commands({4, 3, 3, 1, 3, 2, 2, 2, 3, 3, 1, 1, 2, 3, 1, 2, 1});
    const int steps = 250;
    int changes = 0;
    for (int step = 0; step < steps; ++step) {
        // The shape pointers before the command, used at the end of the step to tell whether the
        // list changed.
        const ShapeList before = canvas().shapes();
        const int command = commands(random);
        SCOPED_TRACE("step " + std::to_string(step) + ", command " + std::to_string(command));
        // While drawing, about half of the steps return to edit mode first; otherwise most of the
        // commands below would have nothing to do. Outside drawing, no random number is used up
        // here.
        if (canvas().drawing() && pick(2))
            key(Qt::Key_J, Qt::ControlModifier); // back to edit mode
        // Read after the possible change of mode, so the conditions below describe the state that
        // the command really meets.
        const int n = canvas().shapes().size();
        const bool editing = canvas().editing();
        const bool selection = !canvas().selectedShapes().isEmpty();
        // The cases 0 to 16 match the seventeen weights by position; a new case needs a weight at
        // the same place. The weights add up to 37, so case 0 comes up in about 4 of 37 steps.
        switch (command) {
        case 0: // click a shape
            if (editing && n)
                driver().moveClick(centre(canvas().shapes()[pick(n)]));
            break;
        case 1: // click a row, or add one with Ctrl
        case 2:
            if (n)
                clickRow(pick(n), command == 1 ? Qt::ControlModifier : Qt::NoModifier);
            break;
        case 3: // click empty space
            if (editing)
                driver().moveClick(QPointF(398, 298));
            break;
        case 4:
            // Keeps the number of shapes in bounds but is no strict limit: with 29 shapes, all
            // selected, one duplicate makes 58. After that the list shrinks through deletions and
            // undo.
            if (n < 30)
                key(Qt::Key_D, Qt::ControlModifier);
            break;
        case 5:
            key(Qt::Key_C, Qt::ControlModifier);
            break;
        case 6:
            if (n < 30)
                key(Qt::Key_V, Qt::ControlModifier);
            break;
        case 7:
            // Without something to delete no question would appear, and the queued answer would be
            // left for some later dialog.
            if (selection && action(w, "delete")->isEnabled()) {
                // pick(3) is 0 in one of three cases, so about two of three deletions go through.
                watchMessageBox(pick(3) ? QMessageBox::Yes : QMessageBox::No);
                key(Qt::Key_Delete);
                EXPECT_TRUE(lastModalAnswered());
            }
            break;
        case 8:
            key(Qt::Key_Z, Qt::ControlModifier);
            break;
        case 9:
            // The helper needs selected rows. The target ranges from 0 to n, where n means below
            // the last row.
            if (!list().selectedItems().isEmpty())
                dragSelectedRowsTo(pick(n + 1));
            break;
        case 10:
            if (n)
                clickCheckBox(pick(n));
            break;
        // pick(4) is 0 in one of four cases, so showing is three times as likely as hiding; hidden
        // shapes would make many of the clicks idle.
        case 11:
            (pick(4) ? action(w, "showAll") : action(w, "hideAll"))->trigger();
            break;
        case 12: // remove the vertex under the pointer
            if (editing && n) {
                const ShapePtr s = canvas().shapes()[pick(n)];
                // Guards pick, which cannot choose among no points.
                if (s->size()) {
                    // Highlights the vertex, if the shape is visible; the shortcut then removes
                    // it.
                    driver().move(s->points[pick(s->size())]);
                    key(Qt::Key_Backspace, Qt::ShiftModifier);
                }
            }
            break;
        case 13: // copy or move a dragged selection
            if (editing && selection && n < 30) {
                const ShapePtr s = canvas().selectedShapes().first();
                // Earlier steps may have cut a shape down to two points, which leaves no inside to
                // press on, and a hidden shape cannot be grabbed. The offset lies between -20 and
                // 20 in both directions.
                if (canvas().isVisible(s) && s->size() > 2)
                    rightDrag(s, QPointF(pick(41) - 20, pick(41) - 20),
                        pick(2) ? QStringLiteral("&Copy here") : QStringLiteral("&Move here"));
            }
            break;
        case 14:
            key(Qt::Key_N, Qt::ControlModifier);
            break;
        case 15: // drag a shape with the left button
            if (editing && n) {
                const ShapePtr s = canvas().shapes()[pick(n)];
                // Same condition as above; the offset here is between -10 and 10.
                if (s->size() > 2)
                    driver().drag(centre(s), centre(s) + QPointF(pick(21) - 10, pick(21) - 10));
            }
            break;
        case 16:
            if (editing && selection)
                driver().key(Qt::Key_Right);
            break;
        }
        QCoreApplication::processEvents();
        expectRowsMatchCanvas();
        // Stops at the first failing step, whose trace names the step and the command; later steps
        // would only repeat the damage.
        if (::testing::Test::HasFailure())
            return;
        // Adds 1 when the list of pointers differs. Shapes added, removed, reordered or restored
        // count; a shape moved in place keeps its pointer and does not.
        changes += canvas().shapes() != before;
    }
    // The sequence must really add, remove, reorder and restore shapes, not idle.
    EXPECT_GT(changes, steps / 10);
}

// ---- Redo ----

/// What an edit leaves behind, by value: the shapes in order as the label file would hold them.
QVector<ShapeRecord> recordsOf(const ShapeList& shapes)
{
    // Copies the contents, so edits made to the shapes afterwards do not alter a state taken
    // earlier.
    QVector<ShapeRecord> records;
    for (const ShapePtr& s : shapes)
        records.append(toRecord(*s));
    return records;
}

// Runs one test body for many kinds of edit; the parameter is the name that edit() looks up.
class RedoTest : public ShapesTest, public ::testing::WithParamInterface<const char*>
{
protected:
    QVector<ShapeRecord> now() const { return recordsOf(canvas().shapes()); }

    /// One undoable edit of the kind named `kind`, made as the user makes it.
    void edit(const QString& kind)
    {
        // The second square. The branches that click a row use row 1, which is the same shape.
        const ShapePtr s = canvas().shapes()[1];
        if (kind == QLatin1String("new shape")) {
            // Drawing switches the window to create mode, so edit mode is set again for the steps
            // that follow.
            answerLabelDialog(QStringLiteral("new"), QStringLiteral("3"));
            drawPolygon(*w, {{200, 200}, {260, 200}, {260, 260}});
            w->setEditMode();
        } else if (kind == QLatin1String("move shape")) {
            // Where the drag starts decides what moves: from the centre the whole shape, from a
            // corner that vertex alone.
            driver().drag(centre(s), centre(s) + QPointF(17, 23));
        } else if (kind == QLatin1String("move vertex")) {
            driver().drag(s->points[2], s->points[2] + QPointF(9, 14));
        } else if (kind == QLatin1String("arrow keys")) {
            // Arrow keys move the selected shape, so it is selected first.
            driver().moveClick(centre(s));
            driver().key(Qt::Key_Right); // each key release ends one undoable move
        } else if (kind == QLatin1String("add vertex")) {
            // The middle of the top edge, (70, 10). Pressing on an edge inserts a vertex there,
            // and the drag takes it up to (70, 4), still inside the image.
            const QPointF mid = (s->points[0] + s->points[1]) / 2;
            driver().drag(mid, mid + QPointF(0, -6));
        } else if (kind == QLatin1String("remove vertex")) {
            driver().move(s->points[3]);
            key(Qt::Key_Backspace, Qt::ShiftModifier);
        } else if (kind == QLatin1String("delete")) {
            clickRow(1);
            watchMessageBox(QMessageBox::Yes);
            key(Qt::Key_Delete);
        } else if (kind == QLatin1String("duplicate")) {
            clickRow(1);
            key(Qt::Key_D, Qt::ControlModifier);
        } else if (kind == QLatin1String("paste")) {
            clickRow(1);
            // Copying adds no undo step, so the paste is the one edit of this branch.
            key(Qt::Key_C, Qt::ControlModifier);
            key(Qt::Key_V, Qt::ControlModifier);
        } else if (kind == QLatin1String("copy here") || kind == QLatin1String("move here")) {
            driver().moveClick(centre(s));
            rightDrag(s, QPointF(0, 100),
                kind == QLatin1String("copy here") ? QStringLiteral("&Copy here") : QStringLiteral("&Move here"));
        } else if (kind == QLatin1String("reorder rows")) {
            clickRow(2);
            dragSelectedRowsTo(0);
        } else if (kind == QLatin1String("rename label")) {
            // Returns how many shapes were renamed; one square carries the label s1.
            ASSERT_EQ(w->renameLabelInImage(QStringLiteral("s1"), QStringLiteral("renamed")), 1);
        } else {
            // A misspelt parameter fails here instead of passing as an edit that did nothing.
            FAIL() << "unknown edit " << kind.toStdString();
        }
        QCoreApplication::processEvents();
    }
};

TEST_P(RedoTest, RedoBringsBackExactlyWhatUndoTookAndANewEditEndsIt)
{
    const QString kind = QString::fromLatin1(GetParam());
    const QVector<ShapeRecord> before = now();
    EXPECT_FALSE(action(w, "redo")->isEnabled());
    edit(kind);
    const QVector<ShapeRecord> after = now();
    // Without a real change, undo and redo would pass all later comparisons trivially.
    ASSERT_FALSE(sameRecords(after, before)) << "the edit changed nothing";

    // Both redo keys, and undo again in between: each step lands on the same states.
    for (const Qt::KeyboardModifiers mods :
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // In the second round this takes back what the first round had redone, so undo is also
        // tested after a redo.
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(sameRecords(now(), before));
        ASSERT_TRUE(action(w, "redo")->isEnabled());
        // The first round uses Ctrl+Shift+Z, the second Ctrl+Y.
        key(mods == Qt::ControlModifier ? Qt::Key_Y : Qt::Key_Z, mods);
        EXPECT_TRUE(sameRecords(now(), after))
            << "redo with " << (mods == Qt::ControlModifier ? "Ctrl+Y" : "Ctrl+Shift+Z");
        // There was one step to redo and it has been used up.
        EXPECT_FALSE(action(w, "redo")->isEnabled());
        expectRowsMatchCanvas();
    }

    // Undone, then a new edit: nothing is left to redo, and the shortcut changes nothing.
    key(Qt::Key_Z, Qt::ControlModifier);
    // Selects a row again for the duplicate, as the undo may have changed the selection.
    clickRow(0);
    key(Qt::Key_D, Qt::ControlModifier);
    const QVector<ShapeRecord> edited = now();
    EXPECT_FALSE(action(w, "redo")->isEnabled());
    // Pressed although the action is off, to show that the shortcut cannot get round that.
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(sameRecords(now(), edited));
    expectRowsMatchCanvas();
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfEdit, RedoTest,
    ::testing::Values("new shape", "move shape", "move vertex", "arrow keys", "add vertex", "remove vertex", "delete",
        "duplicate", "paste", "copy here", "move here", "reorder rows", "rename label"),
    [](const auto& info) {
        // Test names may not contain spaces, so "move shape" becomes move_shape.
        std::string name = info.param;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(ShapesTest, RedoWalksForwardThroughSeveralUndoneStepsAsDeepAsTheUndoHistory)
{
    Json config = defaultConfig();
    config["canvas"]["num_backups"] = 3;
    build(config, 1);
    // Index 0 holds the loaded state, and the six drags add the indexes 1 to 6.
    QVector<QVector<ShapeRecord>> states {recordsOf(canvas().shapes())};
    for (int i = 0; i < 6; ++i) {
        // The centre is taken anew each time, because the square has moved 10 to the right with
        // the drag before.
        driver().drag(centre(canvas().shapes()[0]), centre(canvas().shapes()[0]) + QPointF(10, 0));
        states.append(recordsOf(canvas().shapes()));
    }
    // num_backups 3: the history holds five states, so four steps back.
    int back = 0;
    while (action(w, "undo")->isEnabled()) {
        key(Qt::Key_Z, Qt::ControlModifier);
        ++back;
        // After the first undo the shapes must equal states[5], after the fourth states[2]. The
        // two oldest states have dropped out of the history.
        EXPECT_TRUE(sameRecords(recordsOf(canvas().shapes()), states[states.size() - 1 - back])) << back;
    }
    EXPECT_EQ(back, 4);
    // Counts the steps still to be redone: i = 3 must give states[3], and i = 0 the newest,
    // states[6].
    for (int i = back - 1; i >= 0; --i) {
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(sameRecords(recordsOf(canvas().shapes()), states[states.size() - 1 - i])) << i;
    }
    EXPECT_FALSE(action(w, "redo")->isEnabled());
}

TEST_F(ShapesTest, RedoIsGoneAfterLoadingAnotherImage)
{
    driver().drag(centre(original[0]), centre(original[0]) + QPointF(10, 0));
    key(Qt::Key_Z, Qt::ControlModifier);
    // Makes sure there is something to lose; otherwise the check after loading would prove
    // nothing.
    ASSERT_TRUE(action(w, "redo")->isEnabled());
    openAt100(*w, writeImage(QDir(workDir()).filePath(QStringLiteral("b.png")), 400, 300));
    EXPECT_FALSE(action(w, "redo")->isEnabled());
    // Asks the canvas as well, since a disabled action alone could hide a history that is still
    // there.
    EXPECT_FALSE(canvas().isShapeRedoable());
}

} // namespace
} // namespace markora::test
