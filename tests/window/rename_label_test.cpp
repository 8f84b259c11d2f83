// Renaming a label from the window: in the current image as an undoable edit, and in every
// label file of the opened folder under a progress dialog, with an undo manifest and the
// current file following the change.
#include "document_helpers.h"

#include "core/label_file.h"
#include "core/shape_record.h"
#include "dataset/label_rewrite.h"
#include "widgets/label_list_widget.h"
#include "widgets/rename_label_dialog.h"
#include "widgets/unique_label_qlist_widget.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>

#include <map>

namespace markora::test {
namespace {

/// Waits for the next modal widget of type T, passing over others (the progress dialog
/// stands between the rename dialog and the summary), and answers it.
template <typename T> void answerModalOf(std::function<void(T*)> answer, int attempts = 200)
{
    // The wait is armed, not performed: the call returns at once and `answer` runs later, while
    // the modal is up. A modal of another type is neither closed nor answered.
    answerNextModal([answer, attempts](QWidget* modal) {
        if (auto* wanted = qobject_cast<T*>(modal)) {
            answer(wanted);
        } else if (attempts > 0) {
            // Each modal passed over costs one attempt and 10 ms, so 200 attempts last at least 2
            // s. When they run out nothing is armed any more and `answer` is never called, which
            // callers notice by a `seen` flag still false.
            QTimer::singleShot(10, [answer, attempts] { answerModalOf<T>(answer, attempts - 1); });
        }
    });
}

/// What the rename dialog offered when it opened.
struct RenameOffer
{
    // Stays false when the dialog never came up, so a test asserts it before trusting the other
    // fields.
    bool seen = false;
    // The old label as the dialog filled it in, before the test typed over it.
    QString proposed;
    QStringList labels;
    bool folderEnabled = false;
};

/// Answers the rename dialog by typing `to` as the new label of `from`, ticking the folder
/// box when `folder`; cancels when `to` is empty.
std::shared_ptr<RenameOffer> answerRename(const QString& from, const QString& to, bool folder)
{
    // Shared with the callback, which runs after this function has returned; the caller reads the
    // fields once the rename has been triggered.
    auto offer = std::make_shared<RenameOffer>();
    answerModalOf<RenameLabelDialog>([=](RenameLabelDialog* dialog) {
        offer->seen = true;
        // Read before setEditText below replaces the text, or the proposal would be lost.
        offer->proposed = dialog->oldLabel->currentText();
        for (int i = 0; i < dialog->oldLabel->count(); ++i)
            offer->labels << dialog->oldLabel->itemText(i);
        offer->folderEnabled = dialog->wholeFolder->isEnabled();
        if (to.isEmpty()) {
            dialog->reject();
            return;
        }
        // Set as free text, so `from` may be a label that is not among the entries, as "cat" is in
        // one test.
        dialog->oldLabel->setEditText(from);
        QTest::keyClicks(dialog->newLabel, to);
        // Clicks near the left edge, where the check indicator is: a check box ignores clicks
        // beyond its indicator and text, which the middle of a wide one may be. The click toggles,
        // so the box has to start unticked.
        if (folder)
            QTest::mouseClick(dialog->wholeFolder, Qt::LeftButton, {}, QPoint(4, dialog->wholeFolder->height() / 2));
        // A disabled Ok would ignore this click and leave the dialog open, so the typed labels
        // must be ones the dialog accepts.
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    return offer;
}

// The summary box's texts, copied out before the box is closed; `seen` stays false when none came
// up.
struct SummarySeen
{
    bool seen = false;
    QString text;
    QString details;
};

/// Answers the summary box that ends a folder-wide rename.
std::shared_ptr<SummarySeen> watchSummary()
{
    auto seen = std::make_shared<SummarySeen>();
    // May be armed together with answerRename: the rename and progress dialogs are not message
    // boxes, so this wait passes over them.
    answerModalOf<QMessageBox>([seen](QMessageBox* box) {
        seen->seen = true;
        seen->text = box->text();
        seen->details = box->detailedText();
        box->button(QMessageBox::Ok)->click();
    });
    return seen;
}

// A file's content and modification time. Comparing both catches a file that was written again
// with the same bytes, which content alone would miss.
struct FileState
{
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState& other) const { return bytes == other.bytes && modified == other.modified; }
};

// Tests on a folder of small documents in workDir(). The helpers read labels from the canvas and
// from the label list separately, so a rename that reaches one and not the other shows up.
class RenameLabelTest : public WindowTest
{
protected:
    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }

    /// NAME.json in the written form, one rectangle per label, for an image NAME.png of 40 x 30.
    void writeLabels(const QString& name, const QStringList& labels)
    {
        // The rectangles are 5 wide and start 6 apart: x runs 1 to 6, then 7 to 12, and so on. Six
        // labels fit the 40 pixel width (the sixth ends at 36); a seventh would end at 42.
        Json shapes = Json::array();
        double x = 1;
        for (const QString& label : labels) {
            ShapeRecord record;
            record.label = label;
            record.shape_type = QStringLiteral("rectangle");
            record.points = {QPointF(x, 2), QPointF(x + 5, 9)};
            shapes.push_back(toEntry(record));
            x += 6;
        }
        const QString file = path(name + QStringLiteral(".json"));
        // A name may carry a folder, as "sub/c" does, and that folder may not exist yet.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Saved through LabelFile so the text has the written form a folder rename insists on. The
        // image path is the bare file name, "c.png" for "sub/c", and the height comes before the
        // width.
        LabelFile().save(file, shapes, QFileInfo(name).fileName() + QStringLiteral(".png"), 30, 40);
    }

    /// An image with its label file.
    void writeDocument(const QString& name, const QStringList& labels)
    {
        writeImage(path(name + QStringLiteral(".png")), 40, 30);
        writeLabels(name, labels);
    }

    FileState fileState(const QString& name) const
    {
        return {readAll(path(name)), QFileInfo(path(name)).lastModified()};
    }

    /// The manifests the window wrote into the folder.
    QStringList manifests() const
    {
        // The manifests' names start with a dot, so QDir::Hidden is needed to list them.
        // Subfolders are not searched.
        QStringList found;
        for (const QString& name :
            QDir(workDir()).entryList({QStringLiteral(".markora-relabel-*.json")}, QDir::Files | QDir::Hidden))
            found << path(name);
        return found;
    }

    /// Puts back every file a manifest records, as `markora-dataset labels undo` does.
    static void undoManifest(const QString& manifest)
    {
        // A copy, because the parsed manifest is a temporary that is gone after this line.
        const Json records = read_change_manifest(manifest)["files"];
        // Goes from the last record to the first, so the changes are taken back in the reverse of
        // the order in which they are listed.
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            EXPECT_EQ(undo_change(*it, false).kind, UndoOutcome::Restored) << it->dump();
    }

    // Labels of the canvas shapes in order; a shape without a label gives an empty string, so
    // positions still match the shapes.
    static QStringList shapeLabels(MainWindow& w)
    {
        QStringList labels;
        for (const ShapePtr& shape : canvasOf(w)->shapes())
            labels << shape->label.value_or(QString());
        return labels;
    }

    // Labels shown by the label list's rows, in order. The text is cut at the first space, so
    // labels used with this helper must not contain one.
    static QStringList rowLabels(MainWindow& w)
    {
        QStringList labels;
        for (LabelListWidgetItem* item : labelListOf(w)->items())
            labels << item->text().section(QLatin1Char(' '), 0, 0);
        return labels;
    }

    // Opens workDir() as a folder and waits for its first image. Callers must have written a
    // document "a" that sorts first. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<MainWindow> windowOnFolder()
    {
        auto w = makeWindow();
        w->importDirImages(workDir());
        waitForLoad(*w);
        EXPECT_EQ(shownFile(w), path(QStringLiteral("a.png")));
        return w;
    }
};

// The expected text after a rename: each `"label": "car"` is replaced and nothing else. The
// closing quote and the case-sensitive match keep "Car" and longer labels such as "cart" as they
// are.
QByteArray renamedInText(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    return bytes.replace("\"label\": \"" + from + "\"", "\"label\": \"" + to + "\"");
}

// Covers the rename of the open image: canvas, rows, label colours and status message follow, the
// files on disk do not, and one undo takes the whole rename back.
TEST_F(RenameLabelTest, InTheCurrentImageIsAnUndoableEditThatTouchesNoFile)
{
    writeDocument(QStringLiteral("a"), {"car", "dog", "car"});
    writeDocument(QStringLiteral("b"), {"car"});
    auto w = windowOnFolder();
    // Taken after the folder is open, so whatever opening does to the files cannot be mistaken for
    // the rename.
    const FileState a = fileState(QStringLiteral("a.json")), b = fileState(QStringLiteral("b.json"));

    // Selects "dog" while "car" is the label to be renamed, so the proposal can be told apart from
    // what is typed.
    labelListOf(w)->selectItem(labelListOf(w)->item(1));
    const auto offer = answerRename(QStringLiteral("car"), QStringLiteral("vehicle"), false);
    trigger(w, "renameLabel");

    ASSERT_TRUE(offer->seen);
    EXPECT_EQ(offer->proposed, QStringLiteral("dog")); // the selected shape's label
    // Three shapes but two entries: a repeated label is offered once.
    EXPECT_EQ(offer->labels, (QStringList {"car", "dog"}));
    EXPECT_TRUE(offer->folderEnabled);
    EXPECT_EQ(shapeLabels(*w), (QStringList {"vehicle", "dog", "vehicle"}));
    EXPECT_EQ(rowLabels(*w), (QStringList {"vehicle", "dog", "vehicle"}));
    EXPECT_NE(uniqueLabelsOf(w)->findItemByLabel(QStringLiteral("vehicle")), nullptr);
    // The colour belongs to the label, so a renamed shape has to take the colour of its new one.
    EXPECT_EQ(canvasOf(w)->shapes()[0]->line_color, w->_get_rgb_by_label(QStringLiteral("vehicle")));
    EXPECT_TRUE(showsUnsaved(w));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("已将 2 个形状的标签“car”改为“vehicle”"));
    // FileState compares the time too, so even a rewrite with the same content would fail here.
    EXPECT_TRUE(fileState(QStringLiteral("a.json")) == a);
    EXPECT_TRUE(fileState(QStringLiteral("b.json")) == b);
    EXPECT_TRUE(manifests().isEmpty());

    ASSERT_TRUE(action(w, "undo")->isEnabled());
    trigger(w, "undo");
    // Both "car" shapes come back with a single undo.
    EXPECT_EQ(shapeLabels(*w), (QStringList {"car", "dog", "car"}));
    EXPECT_EQ(rowLabels(*w), (QStringList {"car", "dog", "car"}));

    // A label the image does not use changes nothing and says so.
    answerRename(QStringLiteral("cat"), QStringLiteral("kitten"), false);
    trigger(w, "renameLabel");
    EXPECT_EQ(shapeLabels(*w), (QStringList {"car", "dog", "car"}));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("当前图片中没有标签为“cat”的形状"));
}

// Five label files, one for each outcome: a.json changes two shapes, sub/c.json one, b.json lacks
// the label, d.json is refused and notes.json is no label file. That gives the summary's 3 shapes,
// 2 files changed of 5, 1 not changed and 1 unreadable.
TEST_F(RenameLabelTest, AcrossTheFolderRewritesOnlyTheFilesThatUseTheLabelAndCanBeTakenBack)
{
    writeDocument(QStringLiteral("a"), {"car", "dog", "car"});
    writeDocument(QStringLiteral("b"), {"dog"});
    // "Car" differs in case and has to survive; the subfolder shows that the rename goes below the
    // opened folder.
    writeLabels(QStringLiteral("sub/c"), {"Car", "car"});
    // Not in the written form: rewriting it would change more than the label.
    writeText(path(QStringLiteral("d.json")),
        R"({"version": "5.0.0", "flags": {}, "shapes": [{"label": "car", "points": [[1, 2], [3, 4]],)"
        R"( "group_id": null, "shape_type": "line", "flags": {}}], "imagePath": "d.png",)"
        R"( "imageData": null, "imageHeight": 30, "imageWidth": 40})");
    // Valid JSON, but an array rather than a label file's object.
    writeText(path(QStringLiteral("notes.json")), "[1, 2, 3]\n");
    auto w = windowOnFolder();
    const QStringList names {"a.json", "b.json", "sub/c.json", "d.json", "notes.json"};
    std::map<QString, FileState> before;
    for (const QString& name : names)
        before[name] = fileState(name);

    // Both answers are armed before the trigger, because the dialogs have come and gone by the
    // time it returns.
    answerRename(QStringLiteral("car"), QStringLiteral("vehicle"), true);
    const auto summary = watchSummary();
    trigger(w, "renameLabel");

    ASSERT_TRUE(summary->seen);
    // The open image's reload reads its rewritten file off the GUI thread.
    waitForLoad(*w);
    // Bytes alone are compared, as the modification time of a rewritten file is expected to move.
    EXPECT_EQ(fileState(QStringLiteral("a.json")).bytes, renamedInText(before["a.json"].bytes, "car", "vehicle"));
    EXPECT_EQ(
        fileState(QStringLiteral("sub/c.json")).bytes, renamedInText(before["sub/c.json"].bytes, "car", "vehicle"));
    for (const char* untouched : {"b.json", "d.json", "notes.json"})
        EXPECT_TRUE(fileState(QString::fromLatin1(untouched)) == before[QString::fromLatin1(untouched)]) << untouched;

    // The open image was clean: it is reloaded from its rewritten file.
    EXPECT_EQ(shapeLabels(*w), (QStringList {"vehicle", "dog", "vehicle"}));
    EXPECT_FALSE(showsUnsaved(w));

    const QStringList written = manifests();
    // One manifest covers the whole run, subfolder included.
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(summary->text.contains(
        QStringLiteral("已将 3 个形状的标签“car”改为“vehicle”，修改了 2 个标签文件（共 5 个）。")))
        << summary->text.toStdString();
    EXPECT_TRUE(summary->text.contains(QStringLiteral("1 个标签文件未能修改")));
    EXPECT_TRUE(summary->text.contains(QStringLiteral("1 个文件不是可读的标签文件")));
    EXPECT_TRUE(
        summary->text.contains(QStringLiteral("markora-dataset labels undo ") + QDir::toNativeSeparators(written[0])))
        << summary->text.toStdString();
    EXPECT_TRUE(summary->details.contains(QStringLiteral("d.json: not in the label file's written form")))
        << summary->details.toStdString();
    EXPECT_TRUE(summary->details.contains(QStringLiteral("notes.json")));

    // The two rewritten files are recorded; the refused and the unaffected ones are not.
    EXPECT_EQ(read_change_manifest(written[0])["files"].size(), 2u);
    undoManifest(written[0]);
    for (const QString& name : {QStringLiteral("a.json"), QStringLiteral("sub/c.json")})
        EXPECT_EQ(fileState(name).bytes, before[name].bytes) << name.toStdString();
}

// The open image and its file differ here: "dog" is already "animal" in memory but still "dog" on
// disk. The folder rename must change "car" in both without carrying either difference across.
TEST_F(RenameLabelTest, AcrossTheFolderKeepsTheUnsavedChangesOfTheOpenImage)
{
    writeDocument(QStringLiteral("a"), {"car", "dog"});
    writeDocument(QStringLiteral("b"), {"car"});
    auto w = windowOnFolder();
    // Read before the first rename, which stays in memory, so it is also the file's content when
    // the folder rename starts.
    const QByteArray aBefore = readAll(path(QStringLiteral("a.json")));
    answerRename(QStringLiteral("dog"), QStringLiteral("animal"), false);
    trigger(w, "renameLabel");
    ASSERT_TRUE(showsUnsaved(w));

    answerRename(QStringLiteral("car"), QStringLiteral("vehicle"), true);
    const auto summary = watchSummary();
    trigger(w, "renameLabel");

    ASSERT_TRUE(summary->seen);
    // Not reloaded: the unsaved "animal" stays, and the open image takes the folder's rename.
    EXPECT_EQ(shapeLabels(*w), (QStringList {"vehicle", "animal"}));
    EXPECT_TRUE(showsUnsaved(w));
    // The file gets "vehicle" but keeps "dog": the unsaved "animal" was not saved along with it.
    EXPECT_EQ(readAll(path(QStringLiteral("a.json"))), renamedInText(aBefore, "car", "vehicle"));
    // The folder's rename is an undo step of its own in the open image, so "animal" from the
    // earlier edit remains.
    trigger(w, "undo");
    EXPECT_EQ(shapeLabels(*w), (QStringList {"car", "animal"}));
}

TEST_F(RenameLabelTest, CancellingLeavesTheRemainingFilesAndTheManifestTakesBackTheRest)
{
    // Enough files for the cancel to arrive while work is left; with a.json the folder holds 301.
    constexpr int kFiles = 300;
    writeDocument(QStringLiteral("a"), {"car"});
    std::map<QString, QByteArray> before {{QStringLiteral("a.json"), readAll(path(QStringLiteral("a.json")))}};
    for (int i = 0; i < kFiles; ++i) {
        // Padded to three digits, "n000" to "n299", so name order is number order and "a" still
        // comes first.
        const QString name = QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'));
        writeLabels(name, {"car", "dog"});
        before[name + QStringLiteral(".json")] = readAll(path(name + QStringLiteral(".json")));
    }
    auto w = windowOnFolder();

    answerRename(QStringLiteral("car"), QStringLiteral("vehicle"), true);
    auto cancelled = std::make_shared<bool>(false);
    // The callback starts a timer and returns, which lets the rename go on. Clicking Cancel right
    // here would stop it before any file was done and leave nothing to take back.
    answerModalOf<QProgressDialog>([cancelled](QProgressDialog* progress) {
        // Cancel once the first file is through, while the others are still to come.
        auto* poll = new QTimer(progress);
        poll->setInterval(1);
        QObject::connect(poll, &QTimer::timeout, progress, [progress, cancelled, poll] {
            if (progress->value() < 1)
                return;
            // Stopped before the click so that Cancel is pressed once.
            poll->stop();
            *cancelled = true;
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        });
        poll->start();
    });
    const auto summary = watchSummary();
    trigger(w, "renameLabel");

    // Guards the rest: had the run ended before the poll saw a finished file, nothing would have
    // been cancelled.
    ASSERT_TRUE(*cancelled);
    ASSERT_TRUE(summary->seen);
    EXPECT_TRUE(summary->text.startsWith(QStringLiteral("已取消，其余文件未修改。"))) << summary->text.toStdString();
    // Counts the files whose bytes differ from before; each comparison adds 0 or 1.
    int changed = 0;
    for (const auto& [name, bytes] : before)
        changed += readAll(path(name)) != bytes;
    // At most 299 of the 301 files may have changed, so at least two were left alone.
    EXPECT_LT(changed, kFiles);

    const QStringList written = manifests();
    ASSERT_EQ(written.size(), 1);
    const Json records = read_change_manifest(written[0])["files"];
    // Cancelling must not leave a changed file without a record, or the undo below could not
    // restore it.
    EXPECT_EQ(records.size(), static_cast<std::size_t>(changed));
    undoManifest(written[0]);
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(readAll(path(name)), bytes) << name.toStdString();
}

// Opens a single image instead of a folder, then tries label pairs in the dialog and rejects it
// each time, so one window serves all the cases.
TEST_F(RenameLabelTest, DialogOffersTheFolderOnlyWhenOneIsOpenAndWantsANewName)
{
    writeDocument(QStringLiteral("a"), {"car"});
    auto w = makeWindow();
    openAt100(*w, path(QStringLiteral("a.png")));
    struct Case
    {
        const char* name;
        QString from, to;
        bool okEnabled;
    };
    const Case cases[] = {
        {"no new label", "car", "", false},
        {"the same label but for trailing space", "car", "car  ", false},
        {"the same label", "car", "car", false},
        {"a new label", "car", "vehicle", true},
        {"no old label", "", "vehicle", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An optional, so that a dialog that never opened is told apart from one whose Ok was
        // disabled.
        auto seen = std::make_shared<std::optional<bool>>();
        // Starts true, so the check for false passes only if the dialog was really read.
        auto folderEnabled = std::make_shared<bool>(true);
        answerModalOf<RenameLabelDialog>([c, seen, folderEnabled](RenameLabelDialog* dialog) {
            *folderEnabled = dialog->wholeFolder->isEnabled();
            dialog->oldLabel->setEditText(c.from);
            QTest::keyClicks(dialog->newLabel, c.to);
            *seen = dialog->buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
            dialog->reject();
        });
        trigger(w, "renameLabel");
        ASSERT_TRUE(seen->has_value());
        EXPECT_EQ(**seen, c.okEnabled);
        EXPECT_FALSE(*folderEnabled);
    }
    // Five rejected dialogs have left the image as it was and without unsaved changes.
    EXPECT_EQ(shapeLabels(*w), QStringList {"car"});
    EXPECT_FALSE(showsUnsaved(w));
}

// Renames from the unique label list's context menu, where the clicked row decides the proposed
// label even though a shape with another label is selected.
TEST_F(RenameLabelTest, UniqueLabelListMenuRenamesTheClickedLabel)
{
    writeDocument(QStringLiteral("a"), {"car", "dog"});
    auto w = windowOnFolder();
    // A selected shape would otherwise propose its own label.
    labelListOf(w)->selectItem(labelListOf(w)->item(0));
    UniqueLabelQListWidget* list = uniqueLabelsOf(w);
    QListWidgetItem* dog = list->findItemByLabel(QStringLiteral("dog"));
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);

    QMenu* menu = w->menus.uniqueLabelList;
    // The menu holds the window's own renameLabel action and nothing else.
    ASSERT_EQ(menu->actions(), QList<QAction*> {action(w, "renameLabel")});
    // aboutToShow comes before the menu is on screen; the zero timer puts the click off until the
    // menu is up and its action can be hit.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &w] {
        QTimer::singleShot(0, menu, [menu, &w] {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action(w, "renameLabel")).center());
        });
    });
    // Armed before the signal below, which opens the menu and, through the click, the dialog.
    const auto offer = answerRename(QStringLiteral("dog"), QStringLiteral("animal"), false);
    // Stands in for a right click: the signal carries the position of the "dog" row, which is how
    // the window can tell the row that was clicked.
    emit list->customContextMenuRequested(list->visualItemRect(dog).center());

    ASSERT_TRUE(offer->seen);
    // "dog" from the clicked row, not "car" from the selected shape.
    EXPECT_EQ(offer->proposed, QStringLiteral("dog"));
    EXPECT_EQ(shapeLabels(*w), (QStringList {"car", "animal"}));
    EXPECT_FALSE(menu->isVisible());
}

} // namespace
} // namespace markora::test
