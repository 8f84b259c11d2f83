// Keypoints in the real window: the template asked for when the tool is chosen, and labels
// that a keypoints shape cannot take (the label dialog, Edit Label, Rename Label) refused
// before any save could write a file the reader refuses.
#include "document_helpers.h"

#include "core/label_file.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"
#include "widgets/label_list_widget.h"
#include "widgets/rename_label_dialog.h"
#include "widgets/unique_label_qlist_widget.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPushButton>

namespace markora::test {
namespace {

/// Three templates: two of three keypoints, one of two.
const char* const TEMPLATES = "{hand: {keypoints: [wrist, thumb, index], edges: [[0, 1], [0, 2]]},"
                              " paw: {keypoints: [heel, toe, claw]},"
                              " eye: {keypoints: [inner, outer], flip: [[0, 1]]}}";

class KeypointsWindowTest : public WindowTest
{
protected:
    // The templates are installed for the whole process, not for one window. The constructor puts
    // them in place before SetUp and before any window is made.
    KeypointsWindowTest() { Skeletons::install(Skeletons::fromConfig(yaml_to_json(TEMPLATES))); }
    ~KeypointsWindowTest() override
    {
        // Puts the shipped templates back, so that tests run later in the same process do not see
        // these three.
        Skeletons::install(Skeletons::fromConfig(shipped_default_config()["skeletons"]));
    }

    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }

    std::unique_ptr<MainWindow> windowWithHand()
    {
        auto window = makeWindow(defaultConfig());
        openAt100(*window, writeImage(path("a.png"), 400, 300));
        ShapeRecord hand;
        hand.label = QStringLiteral("hand");
        hand.shape_type = QStringLiteral("keypoints");
        // Points and visibility run in parallel, one entry per keypoint of "hand". Three points is
        // what the label checks in these tests count.
        hand.points = {{10, 10}, {30, 20}, {0, 0}};
        hand.visibility = {2, 1, 0};
        // Loaded rather than drawn, so the window starts without unsaved changes and a refused
        // label can be seen to leave it that way.
        window->loadLabels({hand});
        return window;
    }

    // Needs at least one shape on the canvas.
    static ShapePtr first(MainWindow& window) { return canvasOf(window)->shapes().first(); }

    /// Saves and reads the file back as the program would on the next open.
    static void expectSavedFileReads(MainWindow& window, const QString& file)
    {
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(window.saveLabels(file));
        EXPECT_NO_THROW(LabelFile {file}) << "the reader refuses what the window wrote";
    }
};

/// The box the window shows after a refused label, read and closed.
std::shared_ptr<BoxSeen> watchRefusal()
{
    // Returns at once; the record is filled when the box appears.
    return watchMessageBox(QMessageBox::Ok);
}

TEST_F(KeypointsWindowTest, EditLabelTakesOnlyALabelWhoseTemplateHasThePointCount)
{
    const struct
    {
        const char* label;
        bool taken;
    } cases[] = {
        {"eye", false}, // a template of two points
        {"cat", false}, // no template at all
        {"paw", true}, // three points, as the shape has
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new window for each case, so that a label taken in one does not carry over into the
        // next.
        auto window = windowWithHand();
        // A refused label must not leave an undo step that changes nothing.
        const int steps = canvasOf(window)->undoStack()->count();
        // Stays null until the dialog callback has run, hence the check of the pointer before
        // `seen` below.
        std::shared_ptr<BoxSeen> refusal;
        answerNextModal([&refusal, c](QWidget* modal) {
            auto* dialog = qobject_cast<LabelDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (!c.taken)
                refusal = watchRefusal(); // the refusal follows once the dialog has closed
            dialog->edit->setText(QString::fromUtf8(c.label));
            dialog->validate();
        });
        // Returns only after the dialog, and the box if one follows, have closed, so the results
        // can be read straight away and the callback may capture `refusal` by reference.
        window->editLabel(labelListOf(window)->item(0));
        if (c.taken) {
            EXPECT_EQ(first(*window)->label, QStringLiteral("paw"));
            expectSavedFileReads(*window, path("a.json"));
            continue;
        }
        ASSERT_TRUE(refusal && refusal->seen);
        // Compared whole, so both the shape's point count, 3, and the refused label have to be in
        // the message.
        EXPECT_EQ(refusal->text,
            QStringLiteral("<p><b>Invalid label</b></p>关键点形状有 3 个点，标签“%1”没有这样的模板")
                .arg(QString::fromUtf8(c.label)));
        EXPECT_EQ(first(*window)->label, QStringLiteral("hand"));
        EXPECT_EQ(canvasOf(window)->undoStack()->count(), steps);
        EXPECT_FALSE(showsUnsaved(window));
    }
}

TEST_F(KeypointsWindowTest, RenameInTheImageIsRefusedWholeWhenAKeypointsShapeWouldNotFit)
{
    auto window = windowWithHand();
    // Used for the rename that is accepted. The refused one is written out below because it must
    // also watch for the box.
    const auto rename = [&](const QString& to) {
        answerNextModal([to](QWidget* modal) {
            auto* dialog = qobject_cast<RenameLabelDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->oldLabel->setEditText(QStringLiteral("hand"));
            dialog->newLabel->setText(to);
            dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        window->renameLabel();
    };
    std::shared_ptr<BoxSeen> refusal;
    answerNextModal([&refusal](QWidget* modal) {
        auto* dialog = qobject_cast<RenameLabelDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Set up before the click on Ok, because the refusal follows from that click.
        refusal = watchRefusal();
        dialog->oldLabel->setEditText(QStringLiteral("hand"));
        dialog->newLabel->setText(QStringLiteral("eye"));
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    window->renameLabel();
    ASSERT_TRUE(refusal && refusal->seen);
    EXPECT_TRUE(refusal->text.contains(QStringLiteral("“eye”"))) << refusal->text.toStdString();
    EXPECT_EQ(first(*window)->label, QStringLiteral("hand"));
    EXPECT_FALSE(showsUnsaved(window));

    // The same window again: the refusal must not stand in the way of a later rename. "paw" has
    // three keypoints like the shape, so it fits.
    rename(QStringLiteral("paw"));
    EXPECT_EQ(first(*window)->label, QStringLiteral("paw"));
    expectSavedFileReads(*window, path("a.json"));
}

TEST_F(KeypointsWindowTest, ALabelThatDoesNotFitPlacedKeypointsAsksAgainInsteadOfDroppingThem)
{
    auto window = makeWindow(defaultConfig());
    openAt100(*window, writeImage(path("a.png"), 400, 300));
    // Two templates of three points and one of two: the tool asks which one.
    answerNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The templates are offered in the order of the configuration; sorted by name, "eye" would
        // come first.
        EXPECT_EQ(dialog->comboBoxItems(), (QStringList {"hand", "paw", "eye"}));
        dialog->setTextValue(QStringLiteral("eye"));
        dialog->accept();
    });
    trigger(window, "createKeypointsMode");
    ASSERT_EQ(canvasOf(window)->createMode(), QStringLiteral("keypoints"));
    EXPECT_EQ(canvasOf(window)->keypointsLabel(), QStringLiteral("eye"));

    // The dialog first proposes the template's own label; "hand" has three points, not two.
    auto proposed = std::make_shared<QString>();
    // Shared with the nested callbacks, which run while the canvas handles the last click.
    auto refusal = std::make_shared<BoxSeen>();
    answerNextModal([proposed, refusal](QWidget* modal) {
        auto* dialog = qobject_cast<LabelDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        *proposed = dialog->edit->text();
        // Three modals follow one another: the label dialog, the refusal and the label dialog
        // again. Each callback sets up the answer to the next before it returns.
        answerNextModal([refusal](QWidget* box) {
            auto* b = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(b, nullptr);
            refusal->seen = true;
            refusal->text = b->text();
            b->button(QMessageBox::Ok)->click();
            // Still in time although the box has been clicked: its modal loop ends only when this
            // callback returns, and the dialog comes back after that.
            answerLabelDialog(QStringLiteral("eye"), QStringLiteral("5")); // asked again
        });
        dialog->edit->setText(QStringLiteral("hand"));
        dialog->validate();
    });
    CanvasDriver driver(*canvasOf(window));
    driver.moveClick({40, 40});
    // "eye" has two keypoints, so the second click completes the shape and opens the label dialog.
    // The whole chain of modals runs inside this call.
    driver.moveClick({80, 40});
    EXPECT_EQ(*proposed, QStringLiteral("eye"));
    ASSERT_TRUE(refusal->seen);
    EXPECT_TRUE(refusal->text.contains(QStringLiteral("关键点形状有 2 个点，标签“hand”")))
        << refusal->text.toStdString();
    // The refusal cost nothing: the two placed points became one shape, with the label and group
    // given at the second asking.
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_EQ(first(*window)->label, QStringLiteral("eye"));
    EXPECT_EQ(first(*window)->group_id, std::optional<int>(5));
    expectSavedFileReads(*window, path("a.json"));
}

TEST_F(KeypointsWindowTest, TheTemplateIsTakenFromTheSelectionOrAskedForAndACancelKeepsTheMode)
{
    auto window = windowWithHand();
    // A selected keypoints shape names its template: no question.
    canvasOf(window)->selectShapes({first(*window)});
    // No answer is set up here, since the selected "hand" shape already says which template to
    // use.
    trigger(window, "createKeypointsMode");
    EXPECT_EQ(canvasOf(window)->createMode(), QStringLiteral("keypoints"));
    EXPECT_FALSE(canvasOf(window)->editing());
    EXPECT_EQ(canvasOf(window)->keypointsLabel(), QStringLiteral("hand"));

    // Nothing selected: asked, and a cancel leaves the mode that was in force.
    trigger(window, "editMode");
    // With the shape still selected its template would be taken again and nothing would be asked.
    canvasOf(window)->deSelectShape();
    auto asked = std::make_shared<bool>(false);
    answerNextModal([asked](QWidget* modal) {
        *asked = qobject_cast<QInputDialog*>(modal) != nullptr;
        // Whatever dialog came up is closed, so that a wrong one fails the check of `asked`
        // instead of blocking the test.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    trigger(window, "createKeypointsMode");
    EXPECT_TRUE(*asked);
    EXPECT_TRUE(canvasOf(window)->editing());
    // The actions have to agree with the canvas: triggering the keypoints action must not leave it
    // checked after the cancel.
    EXPECT_TRUE(action(window, "editMode")->isChecked());
    EXPECT_FALSE(action(window, "createKeypointsMode")->isChecked());
    // Needed for the next step too, as triggering a disabled action does nothing.
    EXPECT_TRUE(action(window, "createKeypointsMode")->isEnabled());

    // Chosen: the clicks place the chosen template's keypoints.
    answerNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setTextValue(QStringLiteral("paw"));
        dialog->accept();
    });
    trigger(window, "createKeypointsMode");
    EXPECT_EQ(canvasOf(window)->keypointsLabel(), QStringLiteral("paw"));
    // One click of the three that "paw" needs, so the shape is still being drawn and no label
    // dialog opens.
    CanvasDriver(*canvasOf(window)).moveClick({50, 50});
    ASSERT_TRUE(state(window).canvasState().createTool().inProgress());
    EXPECT_EQ(state(window).canvasState().createTool().inProgress()->label, QStringLiteral("paw"));
    QTest::keyClick(canvasOf(window), Qt::Key_Escape);
}

} // namespace
} // namespace markora::test
