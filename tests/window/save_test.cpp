// Saving and the dirty state of the real window: the whole road from an image to a written
// label file and back, auto-save, the output directory, the unsaved-changes question, failed
// saves, deleting the label file, and paths with spaces and non-ASCII characters.
#include "document_helpers.h"

#include "widgets/label_list_widget.h"
#include "widgets/unique_label_qlist_widget.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

namespace markora::test {
namespace {

// Runs whole editing sessions against a real main window and compares what ends up on disk with
// what the window shows. A typical test writes an image into the work directory, opens it at 100
// %, draws one labelled triangle and then saves. saveFile asks for a name while there is no label
// file, whereas saveLabels takes the path directly and returns whether it worked. Answers to modal
// dialogs must be queued before the action that opens them, because that action does not return
// until the dialog closes. Tests that end with unsaved changes reset the dirty flag themselves, or
// closing the window would raise the question again.
class SaveTest : public WindowTest
{
protected:
    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }

    /// Draws the triangle (10,20) (110,20) (110,70) and labels it through the dialog.
    static void drawLabelledTriangle(MainWindow& window, const QString& label, const QString& groupId = QString())
    {
        // Queued before drawing: closing the polygon opens the label dialog, and without a waiting
        // answer the test would hang in it.
        answerLabelDialog(label, groupId);
        drawPolygon(window, {{10, 20}, {110, 20}, {110, 70}});
        // Catches a dialog that never opened, in which case the answer queued above would still be
        // pending.
        EXPECT_TRUE(lastModalAnswered());
    }
};

// The exact text a save must produce, down to key order, indentation, the decimals on whole
// coordinates and the lack of a final newline. %VERSION% is filled in when comparing. The size 800
// x 600 is what writeImage produces when no size is given, so changing that default breaks this
// text too.
const char* const kTriangleFile = R"({
  "version": "%VERSION%",
  "flags": {
    "done": false,
    "hard": true
  },
  "shapes": [
    {
      "label": "cat",
      "points": [
        [
          10.0,
          20.0
        ],
        [
          110.0,
          20.0
        ],
        [
          110.0,
          70.0
        ]
      ],
      "group_id": 3,
      "shape_type": "polygon",
      "flags": {}
    }
  ],
  "imagePath": "a.png",
  "imageData": null,
  "imageHeight": 600,
  "imageWidth": 800
})";

// Two windows are used one after the other: the first writes the file and is destroyed with its
// block, so whatever the second one shows can only have come from disk.
TEST_F(SaveTest, DrawLabelSaveThroughDialogAndReopen)
{
    Json config = defaultConfig();
    // Gives the "imageData": null of the expected text; otherwise the picture itself would be
    // embedded.
    config["store_data"] = false;
    // These names become the rows of the flag list: row 0 is "done", row 1 is "hard", both
    // unticked at first.
    config["flags"] = Json::array({"done", "hard"});
    const QString image = writeImage(path("a.png"));
    {
        auto window = makeWindow(config);
        openAt100(*window, image);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("markora - ") + image);

        // The group id is typed as text and must come out as the number 3 in the file and in the
        // reopened shape.
        drawLabelledTriangle(*window, QStringLiteral("cat"), QStringLiteral("3"));
        ASSERT_EQ(labelListOf(window)->count(), 1);
        EXPECT_TRUE(showsUnsaved(window));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("markora - ") + image + QStringLiteral("*"));
        EXPECT_TRUE(action(window, "save")->isEnabled());

        // Ticks "hard" alone, which is why the expected file has done false and hard true.
        flagListOf(window)->item(1)->setCheckState(Qt::Checked);

        // No label file yet: the first save asks for a name, proposing the image's.
        QString proposed;
        // The proposal is read before selectFile replaces it. Capturing it by reference works
        // because saveFile returns only after the dialog has been closed, while the local is still
        // alive.
        answerNextModal([&proposed, target = path("a.json")](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            proposed = dialog->selectedFiles().value(0);
            dialog->selectFile(target);
            // QFileDialog declares its accept() protected; calling it through QDialog, where it is
            // public, still reaches the override.
            static_cast<QDialog*>(dialog)->accept();
        });
        window->saveFile();
        EXPECT_TRUE(lastModalAnswered());
        EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("a.json"));

        const QString expected = QString::fromUtf8(kTriangleFile).replace(QStringLiteral("%VERSION%"), MARKORA_VERSION);
        EXPECT_EQ(QString::fromUtf8(readAll(path("a.json"))), expected);
        EXPECT_FALSE(showsUnsaved(window));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("markora - ") + image);
        EXPECT_FALSE(action(window, "save")->isEnabled());
        EXPECT_TRUE(action(window, "deleteFile")->isEnabled());
        // The label file, not the image, goes to the front of the recent files. value(0) gives an
        // empty string for an empty list, so a missing entry fails the comparison instead of
        // crashing.
        EXPECT_EQ(state(window).recentFiles.value(0), path("a.json"));

        // The next save reuses the file without asking.
        flagListOf(window)->item(0)->setCheckState(Qt::Checked);
        // No dialog answer is queued here, as the path chosen before must be taken again.
        window->saveFile();
        EXPECT_FALSE(showsUnsaved(window));
        EXPECT_TRUE(readAll(path("a.json")).contains("\"done\": true"));
    }

    auto window = makeWindow(config);
    // Opens the label file rather than the image, so the window has to find a.png through the
    // relative imagePath.
    ASSERT_TRUE(openAndWait(*window, path("a.json")));
    EXPECT_FALSE(showsUnsaved(window));
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    const ShapePtr shape = canvasOf(window)->shapes().first();
    EXPECT_EQ(shape->label, QStringLiteral("cat"));
    EXPECT_EQ(shape->group_id, std::optional<int>(3));
    EXPECT_EQ(shape->points, (QVector<QPointF> {{10, 20}, {110, 20}, {110, 70}}));
    ASSERT_EQ(labelListOf(window)->count(), 1);
    // Compares pointers: the row refers to the very shape on the canvas, not to an equal copy.
    EXPECT_EQ(labelListOf(window)->item(0)->shape(), shape);
    // "cat" is the first unique label: entry 1 of the colour map, (128, 0, 0).
    EXPECT_EQ(labelListOf(window)->item(0)->text(), QStringLiteral("cat (3) <font color=\"#800000\">\u25CF</font>"));
    // The fill has the label's colour at about half opacity, alpha 128 of 255.
    EXPECT_EQ(shape->fillColor(), QColor(128, 0, 0, 128));
    // "done" was ticked for the second save and "hard" for the first; both must have survived.
    EXPECT_EQ(flagListOf(window)->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(flagListOf(window)->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(state(window).imagePath, std::optional<QString>(path("a.png")));

    // Saving the reopened file changes nothing.
    const QByteArray before = readAll(path("a.json"));
    // The comparison of bytes holds whether this rewrites the file or leaves it alone. A reordered
    // key or a differently printed number would show up here.
    window->saveFile();
    EXPECT_EQ(readAll(path("a.json")), before);
}

TEST_F(SaveTest, PathsWithSpacesAndNonAsciiCharactersRoundTrip)
{
    const QString dir = path(QStringLiteral("图片 目录"));
    // Nothing else in the test creates the directory, so the helper has to make it along with the
    // image.
    const QString image = writeImage(dir + QStringLiteral("/猫 1.png"));
    const QString labelPath = dir + QStringLiteral("/猫 1.json");
    {
        auto window = makeWindow();
        openAt100(*window, image);
        drawLabelledTriangle(*window, QStringLiteral("猫"));
        answerFileDialog(labelPath);
        window->saveFile();
        EXPECT_FALSE(showsUnsaved(window));
    }
    const QByteArray written = readAll(labelPath);
    EXPECT_TRUE(written.contains(QStringLiteral("\"imagePath\": \"猫 1.png\"").toUtf8()));
    EXPECT_TRUE(written.contains(QStringLiteral("\"label\": \"猫\"").toUtf8()));

    // Reopened both through the image (its label file is found) and directly.
    for (const QString& open : {image, labelPath}) {
        // A new window for each route, so the second cannot pass on something the first one
        // loaded.
        auto window = makeWindow();
        ASSERT_TRUE(openAndWait(*window, open)) << open.toStdString();
        ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
        EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("猫"));
        // Both routes must end at the same absolute image path, also when the label file was the
        // one opened.
        EXPECT_EQ(state(window).imagePath, std::optional<QString>(image));
    }
}

TEST_F(SaveTest, AutoSaveWritesAtOnceAndNeverMarksDirty)
{
    // The name serves as trace text and as the case's own subdirectory, so a file written by one
    // case cannot satisfy the checks of the other.
    struct Case
    {
        const char* name;
        bool outputDir;
    };
    for (const Case& c : {Case {"beside the image", false}, Case {"into the output directory", true}}) {
        SCOPED_TRACE(c.name);
        const QString sub = path(QString::fromLatin1(c.name));
        const QString image = writeImage(sub + QStringLiteral("/b.png"));
        const QString out = sub + QStringLiteral("/out");
        Json config = defaultConfig();
        config["auto_save"] = true;
        // The fourth argument is the output directory; a null string means that none is set.
        auto window = makeWindow(config, QString(), QString(), c.outputDir ? out : QString());
        openAt100(*window, image);
        // Only the label dialog gets an answer. Auto-save has to work out the path by itself,
        // without a file dialog.
        drawLabelledTriangle(*window, QStringLiteral("dog"));

        const QString expectedFile = c.outputDir ? out + QStringLiteral("/b.json") : sub + QStringLiteral("/b.json");
        // The place that must stay empty: with an output directory that is beside the image,
        // without one it is the output directory. This rules out a file written to both.
        const QString otherFile = c.outputDir ? sub + QStringLiteral("/b.json") : out + QStringLiteral("/b.json");
        EXPECT_TRUE(QFileInfo::exists(expectedFile));
        EXPECT_FALSE(QFileInfo::exists(otherFile));
        EXPECT_FALSE(showsUnsaved(window));
        EXPECT_FALSE(window->windowTitle().endsWith(QLatin1Char('*')));
        EXPECT_FALSE(action(window, "save")->isEnabled());
        if (c.outputDir) {
            // The path is relative to the label file: from <sub>/out/b.json one level up leads to
            // <sub>/b.png.
            EXPECT_TRUE(readAll(expectedFile).contains("\"imagePath\": \"../b.png\""));
        }
    }
}

TEST_F(SaveTest, UnsavedChangesQuestion)
{
    // One answer to the question with its two separate results: whether the operation that asked
    // may go on, and whether a label file now exists.
    struct Case
    {
        QMessageBox::StandardButton answer;
        bool mayContinue;
        bool fileWritten;
    };
    const Case cases[] = {
        {QMessageBox::Save, true, true},
        {QMessageBox::Discard, true, false},
        {QMessageBox::Cancel, false, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        // Gives the cases the directories q0, q1 and q2. In a shared one, the file written for
        // Save would still be there when Discard and Cancel check that nothing was written.
        const QString image = writeImage(path(QStringLiteral("q%1/c.png").arg(i++)));
        auto window = makeWindow();
        openAt100(*window, image);
        drawLabelledTriangle(*window, QStringLiteral("cat"));
        ASSERT_TRUE(showsUnsaved(window));

        // Shared with the callback, which holds its own reference, so the record can be read after
        // the box is gone.
        auto seen = std::make_shared<BoxSeen>();
        answerNextModal([seen, c, labelFile = QFileInfo(image).path() + QStringLiteral("/c.json")](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            seen->seen = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            // The cast gives both sides the same pointer type, since defaultButton() returns a
            // QPushButton and button() a QAbstractButton.
            EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Save));
            // Without a label file, Save goes through the save dialog.
            if (c.answer == QMessageBox::Save)
                answerFileDialog(labelFile);
            // Must come last: for Save this click leads to the file dialog, whose answer has to be
            // waiting by then.
            box->button(c.answer)->click();
        });
        EXPECT_EQ(window->mayContinue(), c.mayContinue);
        EXPECT_EQ(seen->title, QStringLiteral("Save annotations?"));
        // It names the file a save would write, not the image.
        EXPECT_EQ(seen->text,
            QStringLiteral("Save annotations to \"%1\" before closing?")
                .arg(QFileInfo(image).path() + QStringLiteral("/c.json")));
        EXPECT_EQ(QFileInfo::exists(QFileInfo(image).path() + QStringLiteral("/c.json")), c.fileWritten);
        // Discard leaves the document marked as unsaved although the operation may go on; only a
        // written file clears the mark.
        EXPECT_EQ(showsUnsaved(window), !c.fileWritten);
        state(window).dirty = false; // let the window close without asking
    }
}

TEST_F(SaveTest, SaveChosenCancelledStillLetsTheOperationGoOn)
{
    const QString image = writeImage(path("d.png"));
    auto window = makeWindow();
    openAt100(*window, image);
    drawLabelledTriangle(*window, QStringLiteral("cat"));
    // Two dialogs are nested here. The null path dismisses the file dialog that follows the click
    // on Save.
    answerNextModal([](QWidget* modal) {
        answerFileDialog(QString());
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Save)->click();
    });
    // The result says that the operation may go on, not that anything was saved; the document is
    // still dirty and no file was named.
    EXPECT_TRUE(window->mayContinue());
    EXPECT_TRUE(showsUnsaved(window));
    state(window).dirty = false;
}

TEST_F(SaveTest, FailedSaveShowsTheErrorKeepsTheDocumentDirtyAndThePreviousFile)
{
    const QString image = writeImage(path("e.png"));
    Json config = defaultConfig();
    auto window = makeWindow(config);
    openAt100(*window, image);
    drawLabelledTriangle(*window, QStringLiteral("cat"));
    // This first, successful save creates the file that the failing one must leave as it is.
    answerFileDialog(path("e.json"));
    window->saveFile();
    ASSERT_FALSE(showsUnsaved(window));
    const QByteArray previous = readAll(path("e.json"));

    // A second shape makes the document differ from the file, so an overwritten or truncated file
    // could not go unnoticed.
    drawLabelledTriangle(*window, QStringLiteral("dog"));
    ASSERT_TRUE(showsUnsaved(window));
    // Image data that no longer decodes makes the writer refuse the save.
    state(window).imageData = QByteArray("not an image");
    // Installed before the save because the error box is modal and has to be closed for saveFile
    // to return.
    auto seen = watchMessageBox();
    window->saveFile();
    EXPECT_TRUE(seen->seen);
    EXPECT_EQ(seen->title, QStringLiteral("Error saving label data"));
    // Compares just the fixed heading; what follows is the reason given by the writer.
    EXPECT_TRUE(seen->text.startsWith(QStringLiteral("<p><b>Error saving label data</b></p><b>")));
    EXPECT_TRUE(showsUnsaved(window));
    EXPECT_TRUE(window->windowTitle().endsWith(QLatin1Char('*')));
    EXPECT_EQ(readAll(path("e.json")), previous);
    state(window).dirty = false;
}

TEST_F(SaveTest, StatusBarNamesTheSavedFileOrWhyTheSaveWasRefused)
{
    const QString image = writeImage(path("s.png"));
    // A regular file on purpose: no directory can be created below it, so saving under plain-file/
    // has to fail on any platform.
    writeText(path("plain-file"), "x");
    auto window = makeWindow();
    openAt100(*window, image);
    drawLabelledTriangle(*window, QStringLiteral("cat"));

    answerFileDialog(path("s.json"));
    window->saveFile();
    ASSERT_FALSE(showsUnsaved(window));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Saved ") + path("s.json"));

    // A refusal keeps its reason in the status bar once the error box is closed.
    auto seen = watchMessageBox();
    // Passes the path straight in, without a dialog, so the single box that appears is the error.
    EXPECT_FALSE(window->saveLabels(path("plain-file/sub/s.json")));
    EXPECT_TRUE(seen->seen);
    const QString message = window->statusBar()->currentMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Not saved: "))) << message.toStdString();
    // The reason names the directory that could not be made.
    EXPECT_TRUE(message.contains(path("plain-file/sub"))) << message.toStdString();

    // Auto-save reports each write the same way.
    action(window, "saveAuto")->setChecked(true);
    // The automatic write goes to s.json, so the path refused above has not become the document's
    // label file.
    drawLabelledTriangle(*window, QStringLiteral("dog"));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Saved ") + path("s.json"));
    EXPECT_TRUE(readAll(path("s.json")).contains("\"dog\""));
}

TEST_F(SaveTest, SaveIntoAMissingDirectoryCreatesItOrReportsWhyNot)
{
    const QString image = writeImage(path("f.png"));
    writeText(path("plain-file"), "x");
    auto window = makeWindow();
    openAt100(*window, image);
    drawLabelledTriangle(*window, QStringLiteral("cat"));

    // A file standing where a directory should be: the error, nothing else.
    auto seen = watchMessageBox();
    // The return value is the caller's sign of failure; the box and the unsaved mark must agree
    // with it.
    EXPECT_FALSE(window->saveLabels(path("plain-file/sub/f.json")));
    EXPECT_EQ(seen->title, QStringLiteral("Error saving label data"));
    EXPECT_TRUE(seen->text.contains(QStringLiteral("plain-file/sub")));
    EXPECT_TRUE(showsUnsaved(window));

    // Both missing levels, new and deeper, have to be created. The same window is used, so the
    // earlier failure must not block a later save.
    EXPECT_TRUE(window->saveLabels(path("new/deeper/f.json")));
    // From new/deeper/ it takes two steps up to reach the image, hence ../../f.png.
    EXPECT_TRUE(readAll(path("new/deeper/f.json")).contains("\"imagePath\": \"../../f.png\""));
    state(window).dirty = false;
}

TEST_F(SaveTest, StoreDataFollowsTheSaveWithImageDataAction)
{
    const QString image = writeImage(path("g.png"), 40, 30);
    Json config = defaultConfig();
    config["store_data"] = true;
    auto window = makeWindow(config);
    openAt100(*window, image);
    // Saving works with no shapes drawn; the test is only about the image data.
    ASSERT_TRUE(window->saveLabels(path("with.json")));
    EXPECT_FALSE(readAll(path("with.json")).contains("\"imageData\": null"));

    // The action is checkable and starts checked because store_data is true. Triggering it flips
    // the check mark and the window's own configuration together.
    trigger(window, "saveWithImageData");
    EXPECT_FALSE(state(window)._config["store_data"].get<bool>());
    EXPECT_FALSE(action(window, "saveWithImageData")->isChecked());
    // Uses a second file, so the result depends on the setting at the time of saving and not on
    // what the first file holds.
    ASSERT_TRUE(window->saveLabels(path("without.json")));
    EXPECT_TRUE(readAll(path("without.json")).contains("\"imageData\": null"));
}

TEST_F(SaveTest, DeleteFileRemovesOnlyTheLabelFileBesideTheImage)
{
    const QString image = writeImage(path("h.png"), 40, 30);
    const QString out = path("out");
    writeText(path("h.json"), "{}");
    // Same name as the file beside the image, but in the output directory; confusing the two would
    // delete this one.
    writeText(out + QStringLiteral("/h.json"), "{}");
    auto window = makeWindow(std::nullopt, QString(), QString(), out);
    // Set directly, without loading anything: deleteFile derives the label path from this name
    // alone.
    state(window).filename = image;

    // Answering No must leave the file in place.
    answerMessageBox(QMessageBox::No);
    window->deleteFile();
    EXPECT_TRUE(QFileInfo::exists(path("h.json")));

    auto seen = watchMessageBox(QMessageBox::Yes);
    window->deleteFile();
    EXPECT_EQ(seen->title, QStringLiteral("Attention"));
    EXPECT_EQ(seen->text, QStringLiteral("You are about to permanently delete this label file, proceed anyway?"));
    EXPECT_FALSE(QFileInfo::exists(path("h.json")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/h.json")));
    // Deleting the label file also resets the window, which is why the name has to be set again
    // below.
    EXPECT_TRUE(shownFile(window).isEmpty());

    // Nothing beside the image any more: nothing happens.
    state(window).filename = image;
    // An answer waits although no question is expected. If one did appear, the run would not hang,
    // and the check on the output directory would show a wrong deletion.
    answerMessageBox(QMessageBox::Yes);
    window->deleteFile();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/h.json")));
}

TEST_F(SaveTest, DeleteFileIsAvailableOnlyWhileTheImageHasALabelFileBesideIt)
{
    const QString image = writeImage(path("k.png"), 40, 30);
    auto window = makeWindow();
    openAt100(*window, image);
    EXPECT_FALSE(action(window, "deleteFile")->isEnabled());
    drawLabelledTriangle(*window, QStringLiteral("cat"));
    // Drawing a shape is not enough; the command depends on a file on disk, and none has been
    // written yet.
    EXPECT_FALSE(action(window, "deleteFile")->isEnabled());

    answerFileDialog(path("k.json"));
    trigger(window, "save");
    // Stops here if the save failed, since the rest would then say nothing about deletion.
    ASSERT_TRUE(QFileInfo::exists(path("k.json")));
    EXPECT_TRUE(action(window, "deleteFile")->isEnabled());

    auto seen = watchMessageBox(QMessageBox::Yes);
    trigger(window, "deleteFile");
    EXPECT_TRUE(seen->seen);
    EXPECT_FALSE(QFileInfo::exists(path("k.json")));
    // Nothing left to delete: the command is off instead of asking for nothing.
    EXPECT_FALSE(action(window, "deleteFile")->isEnabled());
}

TEST_F(SaveTest, CloseFileForgetsTheDocument)
{
    const QString image = writeImage(path("i.png"), 40, 30);
    auto window = makeWindow();
    openAt100(*window, image);
    // The document has no changes, so no question is asked and no answer is queued.
    window->closeFile();
    EXPECT_TRUE(shownFile(window).isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("markora"));
    EXPECT_FALSE(canvasOf(window)->isEnabled());
    EXPECT_FALSE(action(window, "saveAs")->isEnabled());
    EXPECT_FALSE(action(window, "close")->isEnabled());
}

TEST_F(SaveTest, ChangingTheOutputDirectoryReloadsTheCurrentImageFromThere)
{
    const QString images = path("images");
    const QString out = path("annotations");
    // The first image only makes 2.png the second row, so that a reload which lost its place would
    // be noticed.
    writeImage(images + QStringLiteral("/1.png"), 40, 30);
    const QString second = writeImage(images + QStringLiteral("/2.png"), 40, 30);
    // Written by hand, with imagePath leading from the annotations directory back to the image.
    // The label "from-out" occurs nowhere else and so proves where the shape came from.
    writeText(out + QStringLiteral("/2.json"), QByteArray(R"({"version": "5.1.1", "flags": {}, "shapes": [
      {"label": "from-out", "points": [[1, 1], [9, 1], [9, 9]], "shape_type": "polygon"}],
      "imagePath": "../images/2.png", "imageData": null})"));

    auto window = makeWindow(std::nullopt, images);
    // The first step lands on 1.png, the second on 2.png. Each needs its own wait, as loading goes
    // on after openNextImg has returned.
    window->openNextImg();
    waitForLoad(*window);
    window->openNextImg();
    waitForLoad(*window);
    ASSERT_EQ(shownFile(window), second);
    // With no output directory set, the label file in annotations must not be found yet, and the
    // row stays unticked.
    ASSERT_TRUE(canvasOf(window)->shapes().isEmpty());
    EXPECT_EQ(fileListOf(window)->checkState(1), Qt::Unchecked);

    QString caption;
    answerNextModal([&caption, out](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        // The directory is both entered and selected, so the dialog returns the directory itself.
        dialog->setDirectory(out);
        dialog->selectFile(out);
        static_cast<QDialog*>(dialog)->accept();
    });
    trigger(window, "changeOutputDir");
    EXPECT_EQ(caption, QStringLiteral("markora - Save/Load Annotations in Directory"));
    // Choosing the directory starts another load of the same image, which has to finish before the
    // shapes are checked.
    waitForLoad(*window);

    EXPECT_EQ(state(window).output_dir, std::optional<QString>(out));
    EXPECT_EQ(shownFile(window), second);
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("from-out"));
    // The tick now follows the label file in the new directory, while the current row stays where
    // it was.
    EXPECT_EQ(fileListOf(window)->checkState(1), Qt::Checked);
    EXPECT_EQ(fileListOf(window)->currentRow(), 1);
}

TEST_F(SaveTest, EveryShapeTypeDrawnSavedAndReopenedIdentically)
{
    Json config = defaultConfig();
    config["store_data"] = false;
    const QString image = writeImage(path("all.png"));
    // Keeps the clicks made apart from the points expected in the file, though they are equal for
    // these types.
    struct Stroke
    {
        const char* mode;
        QList<QPointF> clicks;
        QVector<QPointF> points;
    };
    const Stroke strokes[] = {
        {"rectangle", {{10, 10}, {50, 40}}, {{10, 10}, {50, 40}}},
        {"circle", {{100, 100}, {120, 100}}, {{100, 100}, {120, 100}}},
        {"line", {{200, 10}, {260, 70}}, {{200, 10}, {260, 70}}},
        {"point", {{300, 300}}, {{300, 300}}},
        {"linestrip", {{400, 10}, {450, 20}, {430, 80}}, {{400, 10}, {450, 20}, {430, 80}}},
    };
    {
        auto window = makeWindow(config);
        openAt100(*window, image);
        drawLabelledTriangle(*window, QStringLiteral("polygon"));
        for (const Stroke& stroke : strokes) {
            window->toggleDrawMode(false, QString::fromLatin1(stroke.mode));
            CanvasDriver driver(*canvasOf(window));
            answerLabelDialog(QString::fromLatin1(stroke.mode));
            for (int i = 0; i < stroke.clicks.size(); ++i) {
                const bool last = i + 1 == stroke.clicks.size();
                // A line strip has no fixed number of points, so Ctrl on its last click ends it.
                // The others end by count: a point after one click, rectangle, circle and line
                // after two.
                driver.moveClick(stroke.clicks[i],
                    last && QLatin1String(stroke.mode) == QLatin1String("linestrip") ? Qt::ControlModifier
                                                                                     : Qt::NoModifier);
            }
            EXPECT_TRUE(lastModalAnswered()) << stroke.mode;
        }
        // The triangle and the five strokes make six.
        ASSERT_EQ(canvasOf(window)->shapes().size(), 6);
        answerFileDialog(path("all.json"));
        window->saveFile();
        ASSERT_FALSE(showsUnsaved(window));
    }
    const QByteArray written = readAll(path("all.json"));

    auto window = makeWindow(config);
    ASSERT_TRUE(openAndWait(*window, path("all.json")));
    ASSERT_EQ(canvasOf(window)->shapes().size(), 6);
    for (int i = 0; i < 5; ++i) {
        // Index 0 is the triangle, so stroke i is found at i + 1.
        const ShapePtr shape = canvasOf(window)->shapes().at(i + 1);
        EXPECT_EQ(shape->shape_type(), QString::fromLatin1(strokes[i].mode));
        EXPECT_EQ(shape->label, QString::fromLatin1(strokes[i].mode));
        EXPECT_EQ(shape->points, strokes[i].points) << strokes[i].mode;
        EXPECT_EQ(labelListOf(window)->item(i + 1)->shape(), shape);
    }
    window->saveFile();
    // Loading and saving again must lose nothing for any of these shape types, down to the byte.
    EXPECT_EQ(readAll(path("all.json")), written);
}

TEST_F(SaveTest, LabelFileBesideTheImage)
{
    // The output directory is set to show that getLabelFile ignores it; defaultLabelFilePath,
    // checked at the end, uses it.
    auto window = makeWindow(std::nullopt, QString(), QString(), path("out"));
    EXPECT_EQ(window->getLabelFile(), QString());
    EXPECT_FALSE(window->hasLabelFile());
    // Only the last suffix is replaced, so a.b.PNG becomes a.b.json. A name that already ends in
    // json keeps its spelling, and the dot in the directory d.x does not count as a suffix.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/d/a.png"), QStringLiteral("/d/a.json")},
        {QStringLiteral("/d/a.b.PNG"), QStringLiteral("/d/a.b.json")},
        {QStringLiteral("/d/a.JSON"), QStringLiteral("/d/a.JSON")},
        {QStringLiteral("/d.x/noext"), QStringLiteral("/d.x/noext.json")},
    };
    for (const auto& [file, label] : cases) {
        // These files do not exist; the result is worked out from the name alone.
        state(window).filename = file;
        EXPECT_EQ(window->getLabelFile(), label) << file.toStdString();
    }
    EXPECT_EQ(window->defaultLabelFilePath(QStringLiteral("/d/a.png")), path("out") + QStringLiteral("/a.json"));
    state(window).filename.reset();
}

} // namespace
} // namespace markora::test
