// File > Export dataset… with real widgets: the dialog's choices reach the same library export
// the command runs, the progress dialog cancels it, and the report is shown at the end.
#include "window_fixture.h"

#include "dataset/exchange.h"
#include "window/export_dataset_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

#include <map>

namespace markora::test {
namespace {

/// Answers the next modal widget of type T; others that show first (the progress dialog) are
/// passed over.
template <class T> void answerNextOf(std::function<void(T*)> answer)
{
    // The callback holds its own copy of `answer`, so it stays valid after this function has
    // returned and while it waits for the modal.
    answerNextModal(
        [answer](QWidget* modal) {
            // A modal of another type is left open and untouched, and the same answer is armed
            // again. A QProgressDialog that shows before the report's QMessageBox therefore does
            // not use up the answer.
            if (auto* wanted = qobject_cast<T*>(modal))
                answer(wanted);
            else
                answerNextOf<T>(answer);
        },
        30000);
}

/// Every file under `root`: relative path -> bytes (data.yaml's own folder named ROOT).
std::map<QString, QByteArray> tree(const QString& root)
{
    // A sorted map makes two trees comparable with ==, whatever order the directory iterator
    // yields, and the comparison covers both the file names and their bytes.
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // An absolute root path inside data.yaml would differ between two exports of the same
        // data, for example under /out and /expected, so it is neutralised before the bytes are
        // compared.
        if (file.fileName().endsWith(QLatin1String("data.yaml")))
            bytes.replace(QFile::encodeName(QDir(root).absolutePath()), "ROOT");
        files[QDir(root).relativeFilePath(file.fileName())] = bytes;
    }
    return files;
}

class ExportDatasetTest : public WindowTest
{
protected:
    QString images() const { return workDir() + QStringLiteral("/images"); }

    /// `count` copies of the street fixture (image and label file) in the images folder.
    QStringList writeFolder(int count)
    {
        // Neither QFile::copy nor QFile::open creates directories, so the folder has to exist
        // first.
        QDir().mkpath(images());
        QFile label(QStringLiteral(MARKORA_FIXTURES_DIR "/dataset/street.json"));
        EXPECT_TRUE(label.open(QIODevice::ReadOnly));
        const QByteArray json = label.readAll();
        QStringList files;
        for (int i = 0; i < count; ++i) {
            // Zero padding to three digits gives street000, street001 and so on, so plain text
            // order equals numeric order for the counts used here.
            const QString stem = QStringLiteral("street%1").arg(i, 3, 10, QLatin1Char('0'));
            QFile::copy(QStringLiteral(MARKORA_FIXTURES_DIR "/dataset/street.png"), images() + "/" + stem + ".png");
            QFile out(images() + "/" + stem + ".json");
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            // QByteArray::replace changes its object in place, so it works on a fresh copy and
            // `json` keeps the original text for the next round. Label file street001.json then
            // names street001.png.
            out.write(QByteArray(json).replace("street.png", (stem + ".png").toUtf8()));
            // The list holds the label files, not the images; the tests hand it straight to
            // export_yolo and runDatasetExport.
            files << out.fileName();
        }
        return files;
    }
};

TEST_F(ExportDatasetTest, DialogChoicesRunTheLibraryExportAndTheReportIsShown)
{
    const QStringList files = writeFolder(2);
    auto w = makeWindow();
    w->importDirImages(images());
    QCoreApplication::processEvents();
    waitForLoad(*w);
    ASSERT_TRUE(action(w, "exportDataset")->isEnabled());

    const QString out = workDir() + QStringLiteral("/out");
    QString shownReport;
    // The answer must be armed before the trigger below, because the modal dialog is answered
    // while that call is still running. This is also why the locals can be captured by reference.
    answerNextOf<ExportDatasetDialog>([&](ExportDatasetDialog* dialog) {
        EXPECT_FALSE(dialog->taskBox->isEnabled());
        dialog->formatBox->setCurrentIndex(dialog->formatBox->findText(QStringLiteral("YOLO")));
        EXPECT_TRUE(dialog->taskBox->isEnabled());
        // Index 1 has to stand for the same task as YoloTask::Segment in the direct export below,
        // or the two trees would differ.
        dialog->taskBox->setCurrentIndex(1);
        dialog->lineWidthCheck->click();
        EXPECT_TRUE(dialog->lineWidthBox->isEnabled());
        dialog->lineWidthBox->setValue(3);
        // keyClicks types into whatever the field already holds, so the proposed folder is removed
        // first.
        dialog->outEdit->clear();
        QTest::keyClicks(dialog->outEdit, out);
        // Armed before OK is clicked, since the report box appears as a result of that click. A
        // progress dialog in between is passed over.
        answerNextOf<QMessageBox>([&](QMessageBox* box) {
            shownReport = box->informativeText();
            box->button(QMessageBox::Ok)->click();
        });
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
    });
    trigger(w, "exportDataset");
    // An empty string means that no report box was answered, and the comparisons below would then
    // say nothing useful.
    ASSERT_FALSE(shownReport.isEmpty());

    // These options repeat by hand what was chosen in the dialog: the segment task and a line
    // width of 3. Change both places together.
    ExchangeOptions options;
    options.yolo_task = YoloTask::Segment;
    options.line_width = 3;
    const QString expected = workDir() + QStringLiteral("/expected");
    const ExchangeReport report = export_yolo(files, expected, options);
    // The two runs write to different folders, so equal texts also require that the report does
    // not depend on the output folder.
    EXPECT_EQ(shownReport, report.text());
    EXPECT_EQ(tree(out), tree(expected));
    // Two empty trees would compare equal too; this shows that the export really wrote something.
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/data.yaml")));
}

TEST_F(ExportDatasetTest, AnEmptyOutputFolderIsRefusedAndAFolderWithoutLabelFilesSaysSo)
{
    ExportDatasetDialog dialog(3, QString());
    bool warned = false;
    answerNextOf<QMessageBox>([&](QMessageBox* box) {
        warned = true;
        box->button(QMessageBox::Ok)->click();
    });
    // show() is used instead of exec(), so control returns here after the click and the still open
    // dialog can be examined.
    dialog.show();
    dialog.buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(warned);
    EXPECT_TRUE(dialog.isVisible());
    // A QDialog that has not been finished also reports Rejected, so the visibility check above is
    // what tells a refused OK from a closed dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    auto w = makeWindow();
    QString message;
    answerNextOf<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    trigger(w, "exportDataset");
    // The text looked for is Chinese for "no label files". This window has imported no folder, so
    // there is nothing to export.
    EXPECT_TRUE(message.contains(QStringLiteral("没有标签文件")));
}

TEST_F(ExportDatasetTest, CancelInTheProgressDialogStopsTheRunWithoutAnnotationsFile)
{
    // Many files leave work to be done when Cancel is clicked; with two or three the run might end
    // before the click takes effect.
    const QStringList files = writeFolder(150);
    auto w = makeWindow();
    ExportDatasetDialog::Choice choice;
    choice.format = ExportDatasetDialog::Format::Coco;
    choice.outDir = workDir() + QStringLiteral("/out");
    // -1 survives only if the progress dialog was never answered, so the check for 150 also covers
    // that case.
    int seenMaximum = -1;
    answerNextOf<QProgressDialog>([&](QProgressDialog* progress) {
        seenMaximum = progress->maximum();
        // QProgressDialog has no accessor for its cancel button, so it is looked up as a child
        // widget.
        QPushButton* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    });
    const ExchangeReport report = runDatasetExport(w.get(), files, choice);
    EXPECT_EQ(seenMaximum, 150);
    EXPECT_TRUE(report.cancelled());
    // How many files were written before the click depends on timing, so only an upper bound is
    // checked.
    EXPECT_LT(report.files_written(), 150);
    EXPECT_FALSE(QFileInfo::exists(choice.outDir + QStringLiteral("/annotations.json")));
    EXPECT_TRUE(QFileInfo::exists(choice.outDir + QStringLiteral("/export-report.txt")));
}

} // namespace
} // namespace markora::test

namespace markora::test {
namespace {

TEST_F(ExportDatasetTest, TheExportGoesBesideTheFolderAndTheDialogRemembersItsChoices)
{
    writeFolder(2);
    auto w = makeWindow();
    w->importDirImages(images());
    QCoreApplication::processEvents();
    waitForLoad(*w);

    // First: the folder proposed lies beside the images; the user takes Pascal VOC there.
    QString proposed;
    answerNextOf<ExportDatasetDialog>([&](ExportDatasetDialog* dialog) {
        // Read before anything is changed, so it is the dialog's own proposal.
        proposed = dialog->outEdit->text();
        EXPECT_EQ(dialog->choice().format, ExportDatasetDialog::Format::Coco);
        dialog->formatBox->setCurrentIndex(dialog->formatBox->findText(QStringLiteral("Pascal VOC")));
        answerNextOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
    });
    trigger(w, "exportDataset");
    // For a folder <work>/images the proposal is <work>/images-export, a sibling rather than a
    // child of the image folder.
    EXPECT_EQ(proposed, images() + QStringLiteral("-export"));
    EXPECT_TRUE(QFileInfo::exists(images() + QStringLiteral("-export/export-report.txt")));

    // Next time the same format and folder are proposed.
    answerNextOf<ExportDatasetDialog>([&](ExportDatasetDialog* dialog) {
        EXPECT_EQ(dialog->outEdit->text(), images() + QStringLiteral("-export"));
        EXPECT_EQ(dialog->choice().format, ExportDatasetDialog::Format::Voc);
        // Rejecting ends the dialog without a second export; only its starting values matter here.
        dialog->reject();
    });
    trigger(w, "exportDataset");
}

TEST_F(ExportDatasetTest, AnExportInsideTheFolderIsLeftOutOfItsImageList)
{
    writeFolder(2);
    auto w = makeWindow();
    w->importDirImages(images());
    QCoreApplication::processEvents();
    waitForLoad(*w);
    const QStringList originals = w->imageList();
    ASSERT_EQ(originals.size(), 2);

    // Exported into the folder itself (as a user may choose): its image copies stay out.
    answerNextOf<ExportDatasetDialog>([&](ExportDatasetDialog* dialog) {
        dialog->formatBox->setCurrentIndex(dialog->formatBox->findText(QStringLiteral("YOLO")));
        dialog->outEdit->setText(images() + QStringLiteral("/dataset"));
        answerNextOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
    });
    trigger(w, "exportDataset");
    // Without a finished export and real image copies below the folder, the unchanged list
    // expected further down would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(images() + QStringLiteral("/dataset/export-report.txt")));
    QDirIterator copies(images() + QStringLiteral("/dataset/images"), QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(copies.hasNext());

    // A new window has to build its list from a new scan, so the result cannot come from what the
    // first window already held.
    auto reopened = makeWindow();
    reopened->importDirImages(images());
    // The scan can still be running after importDirImages returns, and the list is compared only
    // once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!reopened->folderScanRunning(), 5000);
    waitForLoad(*reopened);
    EXPECT_EQ(reopened->imageList(), originals);
    EXPECT_EQ(shownFile(reopened), originals.first());

    // Opened as a folder of its own, the export lists its images.
    auto exported = makeWindow();
    // The exclusion depends on where the scan starts: the same folder is skipped below `images`
    // but listed when it is the root itself.
    exported->importDirImages(images() + QStringLiteral("/dataset"));
    QTRY_VERIFY_WITH_TIMEOUT(!exported->folderScanRunning(), 5000);
    EXPECT_EQ(exported->imageList().size(), 2);
}

} // namespace
} // namespace markora::test
