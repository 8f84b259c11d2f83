// Labelling shapes in the real window: label colours, the rows of the shape list, the label
// dialog for new and edited shapes, label validation, and shapes made from label file records.
#include "document_helpers.h"

#include "core/colormap.h"
#include "widgets/label_list_widget.h"
#include "widgets/unique_label_qlist_widget.h"

#include <QAction>
#include <QListWidget>

namespace markora::test {
namespace {

// Drives a real MainWindow through label work and checks that the shape list, the unique label
// list, the canvas and the stored history agree. Shapes come in as records passed to loadLabels or
// as polygons drawn on the canvas. The answer to a modal dialog is registered before the call that
// opens it. Tests that leave unsaved changes clear the dirty state at the end, while the window
// still exists.
class LabelsTest : public WindowTest
{
protected:
    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }

    // The 400 by 300 image leaves room for the points used in these tests, which reach (60, 40) at
    // most.
    std::unique_ptr<MainWindow> windowWithImage(Json config)
    {
        auto window = makeWindow(std::move(config));
        openAt100(*window, writeImage(path("a.png"), 400, 300));
        return window;
    }

    // The fields not set here keep the defaults of ShapeRecord. Without a group argument the shape
    // has no group at all, which differs from group 0.
    static ShapeRecord record(const QString& label, QVector<QPointF> points, std::optional<int> group = std::nullopt)
    {
        ShapeRecord r;
        r.label = label;
        r.points = std::move(points);
        r.group_id = group;
        return r;
    }
};

QColor mapEntry(int i)
{
    const Rgb& rgb = label_colormap()[static_cast<std::size_t>(i)];
    return QColor(rgb[0], rgb[1], rgb[2]);
}

TEST_F(LabelsTest, LabelColourRules)
{
    struct Case
    {
        const char* name;
        Json shape_color;
        int shift;
        Json label_colors;
        Json default_shape_color;
        QString label;
        QColor expected;
    };
    const Json manual = Json::object({{"a", Json::array({1, 2, 3})}});
    // In auto mode the entry is the row in the unique label list plus 1 plus the shift, wrapped at
    // 256. With a in row 0 and b in row 1, an unknown label gets row 2 and so entry 3; row 0 with
    // shift -2 gives -1, hence 255, and with shift 255 gives 256, hence 0. Manual mode tries
    // label_colors, then default_shape_color, then green. With no mode set, the entry for a is
    // ignored and the default is taken.
    const Case cases[] = {
        {"auto: first row takes entry 1", "auto", 0, nullptr, nullptr, "a", mapEntry(1)},
        {"auto: second row takes entry 2", "auto", 0, nullptr, nullptr, "b", mapEntry(2)},
        {"auto: a new label becomes row 3", "auto", 0, nullptr, nullptr, "new", mapEntry(3)},
        {"auto: shift -2 wraps to the last entry", "auto", -2, nullptr, nullptr, "a", mapEntry(255)},
        {"auto: shift 255 wraps to entry 0", "auto", 255, nullptr, nullptr, "a", mapEntry(0)},
        {"manual with an entry", "manual", 0, manual, Json::array({9, 9, 9}), "a", QColor(1, 2, 3)},
        {"manual without an entry", "manual", 0, manual, Json::array({9, 9, 9}), "b", QColor(9, 9, 9)},
        {"manual, no default", "manual", 0, manual, nullptr, "b", QColor(0, 255, 0)},
        {"no rule", nullptr, 0, manual, Json::array({4, 5, 6}), "a", QColor(4, 5, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json config = defaultConfig();
        config["labels"] = Json::array({"a", "b"});
        config["shape_color"] = c.shape_color;
        config["shift_auto_shape_color"] = c.shift;
        config["label_colors"] = c.label_colors;
        config["default_shape_color"] = c.default_shape_color;
        auto window = makeWindow(config, QString(), QString(), QString(), false);
        EXPECT_EQ(window->_get_rgb_by_label(c.label), c.expected);
    }
}

TEST_F(LabelsTest, RowTextIsEscapedWithGroupIdAndColourMark)
{
    Json config = defaultConfig();
    config["shape_color"] = "manual";
    config["label_colors"] = Json::object({{"a<b", Json::array({255, 0, 0})}});
    config["default_shape_color"] = Json::array({0, 128, 255});
    auto window = windowWithImage(config);
    window->loadLabels({record(QStringLiteral("a<b"), {{1, 1}, {20, 1}, {20, 20}}, 3)});
    ASSERT_EQ(labelListOf(window)->count(), 1);
    LabelListWidgetItem* item = labelListOf(window)->item(0);
    // The label is escaped because the row text is markup, where a raw < would open a tag. The
    // group ID follows in parentheses, and the mark carries the label's colour: 255, 0, 0 becomes
    // #ff0000.
    EXPECT_EQ(item->text(), QStringLiteral("a&lt;b (3) <font color=\"#ff0000\">\u25CF</font>"));
    const ShapePtr shape = item->shape();
    EXPECT_EQ(shape->lineColor(), QColor(255, 0, 0));
    EXPECT_EQ(shape->selectFillColor(), QColor(255, 0, 0, 155));
    EXPECT_EQ(shape->selectLineColor(), QColor(255, 255, 255));

    // Edited: new group ID, then a new label with the default colour; both rebuild the row.
    answerLabelDialog(QStringLiteral("a<b"), QStringLiteral("4"));
    // Passing the item edits that row without a selection; the call without arguments further down
    // works on the selected row.
    window->editLabel(item);
    EXPECT_EQ(item->text(), QStringLiteral("a&lt;b (4) <font color=\"#ff0000\">\u25CF</font>"));
    EXPECT_TRUE(showsUnsaved(window));

    window->editLabel(); // no row selected: nothing to edit, no dialog
    EXPECT_EQ(shape->label, QStringLiteral("a<b"));
    labelListOf(window)->selectItem(item);
    // With no group ID given, the edit removes group 4. The new label has no entry in
    // label_colors, so the mark takes the default 0, 128, 255, written #0080ff.
    answerLabelDialog(QStringLiteral("x'&\"y"));
    window->editLabel();
    EXPECT_EQ(shape->label, QStringLiteral("x'&\"y"));
    EXPECT_EQ(shape->group_id, std::nullopt);
    EXPECT_EQ(item->text(), QStringLiteral("x&#x27;&amp;&quot;y <font color=\"#0080ff\">\u25CF</font>"));
    EXPECT_NE(uniqueLabelsOf(window)->findItemByLabel(QStringLiteral("x'&\"y")), nullptr);
    state(window).dirty = false;
}

TEST_F(LabelsTest, EditingALabelIsOneUndoStepThatRedoBringsBack)
{
    auto window = windowWithImage(defaultConfig());
    window->loadLabels({record(QStringLiteral("cat"), {{1, 1}, {20, 1}, {20, 20}}, 3)});
    // Reads the label through the list at each call, since undo and redo may put other shape
    // objects into the rows and a kept pointer could show an outdated one.
    const auto rowLabel = [&window] { return labelListOf(window)->item(0)->shape()->label; };
    answerLabelDialog(QStringLiteral("dog"), QStringLiteral("4"));
    window->editLabel(labelListOf(window)->item(0));
    ASSERT_EQ(rowLabel(), QStringLiteral("dog"));
    ASSERT_TRUE(action(window, "undo")->isEnabled());

    trigger(window, "undo");
    ASSERT_EQ(labelListOf(window)->count(), 1);
    EXPECT_EQ(rowLabel(), QStringLiteral("cat"));
    EXPECT_EQ(labelListOf(window)->item(0)->shape()->group_id, std::optional<int>(3));
    // The row and the canvas must hold the same shape object after a restore; otherwise a later
    // edit through the list would not reach the drawn shape.
    EXPECT_EQ(labelListOf(window)->item(0)->shape(), canvasOf(window)->shapes().first());
    EXPECT_FALSE(action(window, "undo")->isEnabled());
    ASSERT_TRUE(action(window, "redo")->isEnabled());

    trigger(window, "redo");
    EXPECT_EQ(rowLabel(), QStringLiteral("dog"));
    EXPECT_EQ(labelListOf(window)->item(0)->shape()->group_id, std::optional<int>(4));
    EXPECT_FALSE(action(window, "redo")->isEnabled());
    state(window).dirty = false;
}

TEST_F(LabelsTest, NewShapeLabelledThroughTheDialog)
{
    auto window = windowWithImage(defaultConfig());
    // The answer has to be waiting before the polygon is closed, because finishing it opens the
    // label dialog from within drawPolygon.
    answerLabelDialog(QStringLiteral("cat"), QStringLiteral("7"));
    drawPolygon(*window, {{10, 10}, {60, 10}, {60, 40}});
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    const ShapePtr shape = canvasOf(window)->shapes().first();
    EXPECT_EQ(shape->label, QStringLiteral("cat"));
    EXPECT_EQ(shape->group_id, std::optional<int>(7));
    ASSERT_EQ(labelListOf(window)->count(), 1);
    EXPECT_EQ(labelListOf(window)->item(0)->shape(), shape);
    EXPECT_NE(uniqueLabelsOf(window)->findItemByLabel(QStringLiteral("cat")), nullptr);
    EXPECT_TRUE(action(window, "editMode")->isEnabled());
    EXPECT_FALSE(action(window, "undoLastPoint")->isEnabled());
    // Undo follows the history: the only snapshot is the one of the new shape.
    EXPECT_FALSE(action(window, "undo")->isEnabled());
    for (QAction* action : window->actions.onShapesPresent)
        EXPECT_TRUE(action->isEnabled());
    // The snapshot of the finished shape carries its label and group ID.
    ASSERT_TRUE(state(window).canvasState().recorded);
    // Checking the snapshot as well as the shape catches a state stored before the label was
    // assigned, from which a restore would bring back an unlabelled shape.
    EXPECT_EQ(state(window).canvasState().snapshot.last()->group_id, std::optional<int>(7));
    EXPECT_EQ(state(window).canvasState().snapshot.last()->label, QStringLiteral("cat"));
    EXPECT_TRUE(showsUnsaved(window));
    state(window).dirty = false;
}

TEST_F(LabelsTest, CancelledOrInvalidLabelReturnsTheShapeToDrawing)
{
    Json config = defaultConfig();
    config["labels"] = Json::array({"cat", "dog"});
    config["validate_label"] = "exact";
    auto window = windowWithImage(config);

    labelDialogOf(window)->edit->setText(QStringLiteral("before"));
    const int backups = test::storedStates(*canvasOf(window));
    // A null label makes the helper leave the dialog without one. The polygon must then remain an
    // unfinished drawing: no shape, no list row, no stored state and nothing unsaved.
    answerLabelDialog(QString());
    drawPolygon(*window, {{10, 10}, {60, 10}, {60, 40}});
    EXPECT_TRUE(lastModalAnswered());
    EXPECT_TRUE(canvasOf(window)->shapes().isEmpty());
    EXPECT_TRUE(state(window).canvasState().createTool().inProgress());
    EXPECT_EQ(test::storedStates(*canvasOf(window)), backups);
    EXPECT_EQ(labelDialogOf(window)->edit->text(), QStringLiteral("before"));
    EXPECT_EQ(labelListOf(window)->count(), 0);
    EXPECT_FALSE(showsUnsaved(window));

    // Closing it again asks again; "bird" is no configured label.
    auto seen = std::make_shared<BoxSeen>();
    // The handlers nest because the modals come one after the other: the inner one is registered
    // while the label dialog is still open, so it takes the error box. Both share the result
    // through a pointer captured by value.
    answerNextModal([seen](QWidget* modal) {
        auto* dialog = qobject_cast<LabelDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->edit->setText(QStringLiteral("bird"));
        // The error box follows once the dialog has closed.
        answerNextModal([seen](QWidget* box) {
            seen->title = box->windowTitle();
            seen->text = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->text() : QString();
            if (auto* b = qobject_cast<QMessageBox*>(box))
                b->button(QMessageBox::Ok)->click();
        });
        dialog->validate();
    });
    // The drawing still has its three points, so one click on the first of them closes it and asks
    // for a label again.
    CanvasDriver(*canvasOf(window)).moveClick({10, 10});
    EXPECT_EQ(seen->title, QStringLiteral("Invalid label"));
    EXPECT_EQ(
        seen->text, QStringLiteral("<p><b>Invalid label</b></p>Invalid label 'bird' with validation type 'exact'"));
    EXPECT_TRUE(canvasOf(window)->shapes().isEmpty());
    EXPECT_TRUE(state(window).canvasState().createTool().inProgress());
    EXPECT_EQ(test::storedStates(*canvasOf(window)), backups);
    // Unlike after cancelling, the refused text stays in the field. The unique label list keeps
    // its 2 configured labels, so bird was not added.
    EXPECT_EQ(labelDialogOf(window)->edit->text(), QStringLiteral("bird"));
    EXPECT_EQ(uniqueLabelsOf(window)->count(), 2);

    // A configured label goes through.
    answerLabelDialog(QStringLiteral("dog"));
    CanvasDriver(*canvasOf(window)).moveClick({10, 10});
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("dog"));
    state(window).dirty = false;
}

TEST_F(LabelsTest, SelectedUniqueLabelWithoutPopupLabelsAtOnce)
{
    Json config = defaultConfig();
    config["labels"] = Json::array({"cat", "dog"});
    config["display_label_popup"] = false;
    config["label_flags"] = Json::object({{".*", Json::array({"difficult"})}});
    auto window = windowWithImage(config);
    uniqueLabelsOf(window)->item(1)->setSelected(true);

    drawPolygon(*window, {{10, 10}, {60, 10}, {60, 40}});
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    const ShapePtr shape = canvasOf(window)->shapes().first();
    EXPECT_EQ(shape->label, QStringLiteral("dog"));
    // The pattern .* would match dog, but without the dialog no flags are filled in, so the shape
    // has an empty object rather than difficult set to false.
    EXPECT_EQ(shape->flags, Json::object());
    EXPECT_EQ(shape->group_id, std::nullopt);
    state(window).dirty = false;
}

TEST_F(LabelsTest, ShapesFromRecords)
{
    Json config = defaultConfig();
    config["label_flags"] = Json::object({{"^car", Json::array({"occluded", "truncated"})},
        {".*", Json::array({"difficult", "occluded"})}, {"^bus", Json::array({"never"})}});
    auto window = windowWithImage(config);

    ShapeRecord car = record(QStringLiteral("cart"), {{1, 1}, {20, 1}, {20, 20}, {1, 1}});
    car.flags = Json::object({{"extra", true}, {"truncated", true}});
    car.other_data = Json::object({{"note", "kept"}});
    ShapeRecord empty = record(QStringLiteral("nothing"), {});
    ShapeRecord point = record(QStringLiteral("p"), {{5, 5}});
    point.shape_type = QStringLiteral("point");
    window->loadLabels({car, empty, point});

    // Three records give two shapes and two rows, as the one without points is dropped.
    ASSERT_EQ(canvasOf(window)->shapes().size(), 2);
    ASSERT_EQ(labelListOf(window)->count(), 2);
    const ShapePtr shape = canvasOf(window)->shapes().first();
    EXPECT_EQ(shape->points.size(), 3); // the repeated first point closes instead
    EXPECT_TRUE(shape->isClosed());
    // cart matches ^car and .* but not ^bus, so the flags start as occluded, truncated and
    // difficult, all false, with the repeated occluded kept once in its first place. The record's
    // values are laid over them: truncated turns true where it stands, and the unconfigured extra
    // goes last. Comparing the dumped text makes the order count.
    EXPECT_EQ(shape->flags.dump(), R"({"occluded":false,"truncated":true,"difficult":false,"extra":true})");
    EXPECT_EQ(shape->other_data, Json::object({{"note", "kept"}}));
    EXPECT_EQ(canvasOf(window)->shapes().at(1)->shape_type(), QStringLiteral("point"));
    EXPECT_FALSE(state(window)._noSelectionSlot);
    EXPECT_TRUE(labelListOf(window)->selectedItems().isEmpty());
}

TEST_F(LabelsTest, ImageFlagsListIsCheckable)
{
    auto window = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // z comes before a to show that the list keeps the order of the object instead of sorting it.
    // Filling the list must not count as a change by the user.
    window->loadFlags(Json::object({{"z", true}, {"a", false}}));
    ASSERT_EQ(flagListOf(window)->count(), 2);
    EXPECT_EQ(flagListOf(window)->item(0)->text(), QStringLiteral("z"));
    EXPECT_EQ(flagListOf(window)->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(flagListOf(window)->item(1)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(flagListOf(window)->item(1)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(showsUnsaved(window));
}

} // namespace
} // namespace markora::test
