// The image list of the real window: scanning, natural order, check marks, the search filter,
// next/previous with the Ctrl+Shift carry-over, drops and the open-directory dialog.
#include "window_fixture.h"

#include "widgets/canvas/canvas.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

// Readable paths in failure messages.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace markora::test {
namespace {

/// Writes a small real image (the format follows the extension, case ignored).
void writeImage(const QString& path, int w = 40, int h = 30, QColor color = Qt::darkCyan)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    // The format is passed explicitly in upper case, so "b.JPG" gives "JPG" and "a.png" gives
    // "PNG". The temporary byte array lives until the save call has ended, which keeps the pointer
    // valid.
    ASSERT_TRUE(img.save(path, QFileInfo(path).suffix().toUpper().toLatin1().constData())) << path.toStdString();
}

void writeText(const QString& path, const QByteArray& text)
{
    // Opening with WriteOnly alone truncates, so a second call for the same path replaces the
    // content.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

/// A label file holding one triangle "cat" for the image `imageName` beside it.
void writeLabelFile(const QString& path, const QString& imageName)
{
    // The corners (2,2), (20,2) and (10,15) lie inside the 40 x 30 image that writeImage makes by
    // default.
    Json shape = {{"label", "cat"},
        {"points", Json::array({Json::array({2.0, 2.0}), Json::array({20.0, 2.0}), Json::array({10.0, 15.0})})},
        {"group_id", nullptr}, {"shape_type", "polygon"}, {"flags", Json::object()}};
    // Height and width repeat writeImage's default size; a test that changes the image size and
    // needs a matching label file must adjust both. With imageData null the picture is found
    // through imagePath, which may be relative, as in "../images/b.png".
    Json doc = {{"version", "5.1.1"}, {"flags", Json::object()}, {"shapes", {shape}},
        {"imagePath", imageName.toStdString()}, {"imageData", nullptr}, {"imageHeight", 30}, {"imageWidth", 40}};
    writeText(path, QByteArray::fromStdString(doc.dump(2)));
}

/// Holds exactly the given modifiers as the application sees them, until destroyed.
class HeldModifiers
{
public:
    HeldModifiers(QWidget* target, Qt::KeyboardModifiers modifiers)
        : _target(target)
        , _modifiers(modifiers)
    {
        // A key event carrying the modifiers updates the application's modifier state.
        QTest::keyPress(_target, Qt::Key_Shift, _modifiers);
    }
    // Releasing the key with no modifiers resets the application's state, so actions after the
    // enclosing block run as plain ones. The target widget must outlive this object.
    ~HeldModifiers() { QTest::keyRelease(_target, Qt::Key_Shift, Qt::NoModifier); }

private:
    QWidget* _target;
    Qt::KeyboardModifiers _modifiers;
};

/// Counts the unsaved-changes questions of one action and answers each with `button`.
/// A second question within the same action is answered as well, so a fault shows as a count.
class QuestionCounter
{
public:
    // Arming happens in the constructor, so a counter has to exist before the action that may
    // raise the question.
    explicit QuestionCounter(QMessageBox::StandardButton button) { arm(_count, _alive, button); }
    // An armed callback cannot be taken back here and may outlive the counter, so it is told
    // through the shared flag to ignore whatever modal it meets.
    ~QuestionCounter() { *_alive = false; }
    int count() const { return *_count; }

private:
    // Static, with the state passed as shared pointers: the callback keeps the counter values
    // alive itself and never touches a destroyed object.
    static void arm(std::shared_ptr<int> count, std::shared_ptr<bool> alive, QMessageBox::StandardButton button)
    {
        answerNextModal(
            [count, alive, button](QWidget* modal) {
                if (!*alive)
                    return; // a later counter answers
                // Counted before the type is examined, so an unexpected dialog of another kind
                // also raises the count.
                ++*count;
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    box->button(button)->click();
                else if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                // Arms again after the first and second modal and stops after the third, so the
                // count ends at 3 even if questions keep coming.
                if (*count < 3)
                    arm(count, alive, button);
            },
            500);
    }
    std::shared_ptr<int> _count = std::make_shared<int>(0);
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Images go below workDir()/images, which leaves room beside it for things an import must not pick
// up, such as an output folder or a single file opened by hand.
class FilesTest : public WindowTest
{
protected:
    QString dir(const QString& relative = QString()) const
    {
        // The folder comes back without a trailing slash, so callers that strip it from a path
        // must remove one character more.
        return relative.isEmpty() ? workDir() + QStringLiteral("/images")
                                  : workDir() + QStringLiteral("/images/") + relative;
    }

    /// Three images img1..img3, with a label file beside img1 only.
    std::unique_ptr<MainWindow> windowOnThreeImages(std::optional<Json> config = std::nullopt)
    {
        for (int i = 1; i <= 3; ++i)
            writeImage(dir(QStringLiteral("img%1.png").arg(i)));
        // Only img1 has shapes on disk, so any shape seen on img2 or img3 must have been carried
        // there.
        writeLabelFile(dir(QStringLiteral("img1.json")), QStringLiteral("img1.png"));
        auto w = makeWindow(std::move(config));
        w->importDirImages(dir());
        QCoreApplication::processEvents();
        waitForLoad(*w);
        return w;
    }

    static void drop(MainWindow& w, const QStringList& paths)
    {
        // The drag and drop events keep only a pointer to the mime data. A local object is enough
        // because sendEvent delivers synchronously.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        // Qt delivers a drop to the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &event);
        // Lets work that the drop has queued run before the caller looks at the window.
        QCoreApplication::processEvents();
    }
};

TEST_F(FilesTest, DirectoryImportListsImagesRecursivelyInOrderAndLoadsTheFirst)
{
    writeImage(dir("a.png"));
    writeImage(dir("b.JPG"));
    writeText(dir("notes.txt"), "not an image");
    writeImage(dir("sub/c.png"));

    auto w = makeWindow();
    w->importDirImages(dir());
    QCoreApplication::processEvents();
    waitForLoad(*w);

    // The text file is missing, the upper-case extension is accepted, and the file in the
    // subfolder comes after those in the folder itself.
    const QStringList expected {dir("a.png"), dir("b.JPG"), dir("sub/c.png")};
    EXPECT_EQ(w->imageList(), expected);
    EXPECT_EQ(w->scanAllImages(dir()), expected);
    EXPECT_EQ(state(w).lastOpenDir, dir());
    EXPECT_EQ(shownFile(w), dir("a.png"));
    EXPECT_TRUE(showsImage(w));
    EXPECT_EQ(fileListOf(w)->currentRow(), 0);
    EXPECT_TRUE(action(w, "openNextImg")->isEnabled());
    EXPECT_TRUE(action(w, "openPrevImg")->isEnabled());
    // The flags are compared exactly: without ItemIsUserCheckable, the check mark shows a state
    // that the user cannot toggle.
    for (int row = 0; row < fileListOf(w)->count(); ++row)
        EXPECT_EQ(fileListOf(w)->model()->flags(fileListOf(w)->model()->index(row, 0)),
            Qt::ItemIsEnabled | Qt::ItemIsSelectable);

    // A relative directory gives relative paths, as it was given.
    const QString cwd = QDir::currentPath();
    // The current directory belongs to the whole process, so it is put back below; otherwise later
    // tests would run in this test's folder.
    QDir::setCurrent(workDir());
    EXPECT_EQ(
        w->scanAllImages(QStringLiteral("images")), (QStringList {"images/a.png", "images/b.JPG", "images/sub/c.png"}));
    QDir::setCurrent(cwd);
}

TEST_F(FilesTest, NaturalOrderComparesDigitRunsByValueAndIgnoresCase)
{
    const QStringList names {
        "img10.png", "img2.png", "IMG3.png", "img1.png", "b.png", "A.png", "img02b.png", "x/img1.png"};
    for (const QString& name : names)
        writeImage(dir(name), 4, 4);
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);

    QStringList got = w->scanAllImages(dir());
    for (QString& path : got)
        path = path.mid(dir().size() + 1);
    // Digit runs compare as numbers, so IMG3 comes before img10 although '1' sorts before '3'. In
    // img2.png and img02b.png both runs are worth 2, and the '.' that follows sorts before the
    // 'b'.
    EXPECT_EQ(got,
        (QStringList {"A.png", "b.png", "img1.png", "img2.png", "img02b.png", "IMG3.png", "img10.png", "x/img1.png"}));
}

TEST_F(FilesTest, ScanSkipsLinkedDirectoriesAndMissingDirectories)
{
    writeImage(dir("real/a.png"), 4, 4);
    writeImage(workDir() + "/elsewhere/b.png", 4, 4);
    // The link points to a folder that does hold an image, so following it would add an entry. If
    // the link could not be made, the check below would pass without testing anything.
    ASSERT_EQ(::symlink(qPrintable(workDir() + "/elsewhere"), qPrintable(dir("link"))), 0);

    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    EXPECT_EQ(w->scanAllImages(dir()), QStringList {dir("real/a.png")});
    EXPECT_TRUE(w->scanAllImages(workDir() + "/no such dir").isEmpty());

    // A missing directory gives an empty list and no message; whatever was shown stays.
    w->importDirImages(workDir() + "/no such dir");
    waitForLoad(*w);
    // Only the missing folder has been imported in this window; the two scans above returned their
    // lists without filling the file list.
    EXPECT_EQ(fileListOf(w)->count(), 0);
    EXPECT_TRUE(shownFile(w).isEmpty());
}

TEST_F(FilesTest, CheckMarksFollowTheLabelFileBesideOrInTheOutputDirectory)
{
    writeImage(dir("a.png"));
    writeImage(dir("b.png"));
    // A name with two dots shows that only the last extension is replaced: the label file of
    // c.d.png is c.d.json, not c.json.
    writeImage(dir("c.d.png"));
    writeLabelFile(dir("a.json"), "a.png");
    writeLabelFile(dir("c.d.json"), "c.d.png");
    const QString out = workDir() + "/out";
    writeLabelFile(out + "/b.json", "../images/b.png");

    // The label files are split so that the marks invert completely. Beside the images a and c.d
    // are checked; with the output directory only b is, so label files beside the images no longer
    // count there.
    for (const bool withOutputDir : {false, true}) {
        SCOPED_TRACE(withOutputDir ? "output directory" : "beside the image");
        auto w = makeWindow(std::nullopt, QString(), QString(), withOutputDir ? out : QString(), false);
        w->importDirImages(dir(), std::nullopt, false);
        waitForLoad(*w);
        // The checks below read rows 0 to 2 by number, which needs exactly these three entries in
        // sorted order.
        ASSERT_EQ(fileListOf(w)->count(), 3);
        const Qt::CheckState a = fileListOf(w)->checkState(0);
        const Qt::CheckState b = fileListOf(w)->checkState(1);
        const Qt::CheckState cd = fileListOf(w)->checkState(2);
        EXPECT_EQ(a, withOutputDir ? Qt::Unchecked : Qt::Checked);
        EXPECT_EQ(b, withOutputDir ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(cd, withOutputDir ? Qt::Unchecked : Qt::Checked);
    }
}

TEST_F(FilesTest, SearchKeepsPathsContainingTheTextCaseSensitively)
{
    writeImage(dir("cats/one.png"), 4, 4, Qt::red);
    writeImage(dir("cats/two.png"), 4, 4, Qt::red);
    writeImage(dir("dog.png"), 4, 4, Qt::red);
    writeImage(dir("my cat.png"), 4, 4, Qt::red);
    writeImage(dir("Cat.png"), 4, 4, Qt::red);

    auto w = makeWindow();
    w->importDirImages(dir());
    QCoreApplication::processEvents();
    waitForLoad(*w);
    // Cat.png comes first because case is ignored in sorting and '.' precedes the 's' of "cats".
    ASSERT_EQ(shownFile(w), dir("Cat.png"));
    // The cache key changes when an image is loaded again, even with the same pixels, so an equal
    // key later proves that the search caused no reload.
    const qint64 shownImage = state(w).image.cacheKey();

    struct Case
    {
        const char* text;
        QStringList expected;
    };
    // The searches run one after another in the same window, so the open image drops out of the
    // list, returns, drops out again and returns once more.
    const Case cases[] = {
        {"cat", {dir("cats/one.png"), dir("cats/two.png"), dir("my cat.png")}},
        {"Cat", {dir("Cat.png")}},
        {"zebra", {}},
        {"", {dir("Cat.png"), dir("cats/one.png"), dir("cats/two.png"), dir("dog.png"), dir("my cat.png")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fileSearchOf(w)->setText(QString::fromUtf8(c.text));
        QCoreApplication::processEvents();
        EXPECT_EQ(w->imageList(), c.expected);
        // The open image stays the document, its row current when it matches; the picture stays.
        EXPECT_EQ(shownFile(w), dir("Cat.png"));
        // indexOf gives -1 for a list without the open image, which is also the row number for
        // "nothing current". For "cat" that means -1, and for "Cat" and the empty text row 0.
        EXPECT_EQ(fileListOf(w)->currentRow(), c.expected.indexOf(dir("Cat.png")));
        EXPECT_EQ(state(w).image.cacheKey(), shownImage);
    }
}

TEST_F(FilesTest, NextAfterASearchOpensTheFirstMatchOrTheOneAfterTheOpenImage)
{
    for (const char* name : {"cats/one.png", "cats/two.png", "dog.png", "my cat.png", "Cat.png"})
        writeImage(dir(name), 4, 4, Qt::red);
    auto w = makeWindow();
    w->importDirImages(dir());
    QCoreApplication::processEvents();
    waitForLoad(*w);
    ASSERT_EQ(shownFile(w), dir("Cat.png"));

    struct Step
    {
        const char* search;
        const char* opened; ///< by D on the canvas
    };
    // Each step starts from the file the previous one opened: Cat.png, then cats/one.png,
    // cats/two.png and dog.png. The order of the entries therefore matters.
    const Step steps[] = {
        {"cat", "cats/one.png"}, // the open image is outside the matches: the first match
        {"cat", "cats/two.png"}, // inside: the one after it
        {"o", "dog.png"}, // cats/two.png, dog.png, my cat.png (cats/one.png too): after cats/two.png
        {"Cat", "Cat.png"}, // outside again: the only match
    };
    for (const Step& step : steps) {
        // Set again in every step, because the previous one ended by discarding the changes.
        SCOPED_TRACE(step.search);
        // The search leaves the open image where it is: unsaved changes stay, nothing is asked.
        w->setDirty();
        {
            // The block destroys this counter before the next one is made, so its waiting callback
            // does not answer the question that belongs to the key press.
            QuestionCounter questions(QMessageBox::Discard);
            fileSearchOf(w)->setText(QString::fromUtf8(step.search));
            QCoreApplication::processEvents();
            EXPECT_EQ(questions.count(), 0);
        }
        EXPECT_TRUE(showsUnsaved(w));
        canvasOf(w)->setFocus();
        {
            // Leaving is what asks, once.
            QuestionCounter questions(QMessageBox::Discard);
            QTest::keyClick(canvasOf(w), Qt::Key_D);
            waitForLoad(*w);
            // Both conditions are needed: loading() is also false before a load has begun, so by
            // itself it would not show that the move is over.
            QTRY_VERIFY_WITH_TIMEOUT(!w->loading() && questions.count() == 1, 5000);
        }
        EXPECT_EQ(shownFile(w), dir(step.opened));
        EXPECT_EQ(fileListOf(w)->path(fileListOf(w)->currentRow()), dir(step.opened));
    }
}

TEST_F(FilesTest, LongPathsShowTheirEndAndKeepTheWholePathAsTextAndTooltip)
{
    const QString deep = QStringLiteral("a_rather_long_folder_name/and_another_long_folder_name/yet_one_more_level");
    writeImage(dir(deep + QStringLiteral("/scene_field_01.png")), 4, 4);
    writeImage(dir(deep + QStringLiteral("/scene_field_02.png")), 4, 4);
    auto w = makeWindow();
    // A small window keeps the list narrower than the path; the width comparison below confirms
    // this for each row.
    w->resize(700, 500);
    w->importDirImages(dir());
    QCoreApplication::processEvents();
    waitForLoad(*w);

    FileListWidget* list = fileListOf(w);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->textElideMode(), Qt::ElideLeft);
    for (int row = 0; row < list->count(); ++row) {
        const QModelIndex item = list->model()->index(row, 0);
        const QString path = dir(deep + QStringLiteral("/scene_field_0%1.png").arg(row + 1));
        // Eliding happens only when the row is painted, so the model still gives the whole path.
        EXPECT_EQ(item.data(Qt::DisplayRole).toString(), path);
        EXPECT_EQ(item.data(Qt::ToolTipRole).toString(), path);
        // The row is no wider than the visible list, so the text is elided (at its start)
        // rather than cut off at the end or scrolled out of sight.
        const QRect rect = list->visualRect(item);
        EXPECT_LE(rect.right(), list->viewport()->width()) << rect.width();
        // Checks the premise of the test: a path that fitted into the row would not be elided at
        // all.
        EXPECT_GT(list->fontMetrics().horizontalAdvance(path), rect.width());
    }
    // A visible horizontal scroll bar would mean that the rows grew with their text instead of
    // eliding it.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

TEST_F(FilesTest, EnterOrEscapeInTheSearchFieldHandsTheKeysBackToTheCanvas)
{
    for (int i = 1; i <= 4; ++i)
        writeImage(dir(QStringLiteral("img%1.png").arg(i)), 4, 4);
    auto w = makeWindow();
    // A widget has keyboard focus only in the active window, so the focus checks below depend on
    // this.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->importDirImages(dir());
    QCoreApplication::processEvents();
    waitForLoad(*w);
    ASSERT_EQ(shownFile(w), dir("img1.png"));

    QLineEdit* search = fileSearchOf(w);
    const QStringList order {dir("img1.png"), dir("img2.png"), dir("img3.png"), dir("img4.png")};
    // Each pass moves on by one image, from img1 to img4, which is why three keys need four
    // images. Qt reports the main Return key and the keypad's Enter as different keys.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        const QString open = shownFile(w);
        search->setFocus();
        ASSERT_TRUE(search->hasFocus());
        // Typing into the field still searches; D is a letter of the search text here.
        QTest::keyClicks(search, QStringLiteral("img"));
        EXPECT_EQ(search->text(), QStringLiteral("img"));
        QTest::keyClick(search, key);
        EXPECT_TRUE(canvasOf(w)->hasFocus());
        EXPECT_EQ(search->text(), QStringLiteral("img"));

        // The open image matches and stays; D now reaches the next-image command from
        // wherever the focus went.
        ASSERT_EQ(shownFile(w), open);
        // Sent to whichever widget has the focus rather than to the canvas directly, so the test
        // covers the hand-over itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_D);
        waitForLoad(*w);
        EXPECT_EQ(shownFile(w), order.value(order.indexOf(open) + 1));
        // Without clearing, the next pass would type onto the old text and search for "imgimg".
        search->clear();
    }
}

TEST_F(FilesTest, SearchWithoutImportedDirectoryLeavesDroppedFilesUnfiltered)
{
    writeImage(dir("a.png"));
    writeImage(dir("b.png"));
    auto w = makeWindow();
    drop(*w, {dir("a.png"), dir("b.png")});
    waitForLoad(*w);
    ASSERT_EQ(fileListOf(w)->count(), 2);
    // No dropped path is expected to contain this text, yet both rows stay, because the window has
    // no last opened directory to filter.
    fileSearchOf(w)->setText("zzz");
    QCoreApplication::processEvents();
    EXPECT_EQ(w->imageList(), (QStringList {dir("a.png"), dir("b.png")}));
    EXPECT_FALSE(state(w).lastOpenDir.has_value());
}

TEST_F(FilesTest, NextAndPreviousWalkTheListAndStopAtItsEnds)
{
    auto w = windowOnThreeImages();
    ASSERT_EQ(shownFile(w), dir("img1.png"));

    // Previous at the first entry does nothing.
    w->openPrevImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img1.png"));

    w->openNextImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img2.png"));
    EXPECT_EQ(fileListOf(w)->currentRow(), 1);
    w->openNextImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img3.png"));

    // Next at the last entry reloads the last image from disk.
    writeImage(dir("img3.png"), 40, 30, Qt::yellow);
    w->openNextImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img3.png"));
    EXPECT_EQ(state(w).image.pixelColor(0, 0), QColor(Qt::yellow));

    w->openPrevImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img2.png"));
    EXPECT_EQ(fileListOf(w)->currentRow(), 1);
    EXPECT_TRUE(showsImage(w));
}

TEST_F(FilesTest, NextAndPreviousWithoutListedCurrentFile)
{
    auto w = windowOnThreeImages();

    // Nothing current: previous does nothing, next opens the first entry.
    state(w).filename.reset();
    w->openPrevImg();
    waitForLoad(*w);
    EXPECT_FALSE(state(w).filename.has_value());
    w->openNextImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img1.png"));

    // A current file outside the list stands before the first entry.
    writeImage(workDir() + "/other.png");
    // This file lies beside the images folder, not in it, so it has no row. Next therefore leads
    // to the first row, and previous has nowhere to go.
    ASSERT_TRUE(openAndWait(*w, workDir() + "/other.png"));
    w->openPrevImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), workDir() + "/other.png");
    w->openNextImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img1.png"));

    // An empty list: both do nothing.
    fileListOf(w)->files()->clear();
    w->openNextImg();
    waitForLoad(*w);
    w->openPrevImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), dir("img1.png"));
}

TEST_F(FilesTest, NextAndPreviousGoOnFromAFileThatFailedToLoad)
{
    auto w = windowOnThreeImages();
    // The JSON breaks off inside the shapes array, so parsing fails although the image itself is
    // intact.
    writeText(dir("img2.json"), "{\"version\": \"5.1.1\", \"shapes\": [");

    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "next" : "previous");
        // Both rounds start from img1 and run into img2. From there next must give img3 and
        // previous img1, so the place of the failed file has to be remembered even though no file
        // is shown.
        ASSERT_TRUE(openAndWait(*w, dir("img1.png")));
        // Armed before the move, because the error dialog is modal and would otherwise hold up the
        // test.
        answerNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        w->openNextImg();
        waitForLoad(*w);
        ASSERT_TRUE(lastModalAnswered()) << "the broken label file shows its error";
        EXPECT_TRUE(shownFile(w).isEmpty());

        // The broken file is no dead end: navigation goes on from where it stands.
        if (forward)
            w->openNextImg();
        else
            w->openPrevImg();
        waitForLoad(*w);
        EXPECT_EQ(shownFile(w), dir(forward ? "img3.png" : "img1.png"));
        EXPECT_TRUE(showsImage(w));
    }
}

TEST_F(FilesTest, EveryOpenEndsInOneSignalAndAListedFileTakesItsRow)
{
    auto w = windowOnThreeImages();
    // Written after the import, so the file exists on disk but has no row.
    writeText(dir("broken.png"), "not an image");
    struct Case
    {
        QString file;
        bool opened;
        int row; ///< the file list's current row afterwards
    };
    // The cases build on each other: the two failing files are expected at row 1 because img2.png
    // was opened just before them.
    const Case cases[] = {
        {dir("img3.png"), true, 2},
        {dir("img2.png"), true, 1},
        {dir("broken.png"), false, 1}, // not listed: the row stays
        {dir("missing.png"), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        if (!c.opened)
            answerMessageBox(QMessageBox::Ok);
        // The spy must exist before the load starts. Comparing the complete list of emissions
        // checks for exactly one signal, with the right path and result.
        QSignalSpy ended(w.get(), &MainWindow::loadFinished);
        w->loadFile(c.file);
        waitForLoad(*w);
        EXPECT_EQ(ended, (QList<QVariantList> {{c.file, c.opened}}));
        EXPECT_EQ(fileListOf(w)->currentRow(), c.row);
        EXPECT_EQ(!shownFile(w).isEmpty(), c.opened);
    }
}

TEST_F(FilesTest, CtrlShiftCarriesShapesOverForOneMoveOnly)
{
    Json config = defaultConfig();
    // With the setting off, a shape can reach the next image only through the held modifiers.
    config["keep_prev"] = false;
    auto w = windowOnThreeImages(config);
    ASSERT_EQ(shownFile(w), dir("img1.png"));
    ASSERT_EQ(canvasOf(w)->shapes().size(), 1);

    {
        HeldModifiers held(w.get(), Qt::ControlModifier | Qt::ShiftModifier);
        // If the application did not see the modifiers, the trigger would be a plain "next" and
        // the result below would mislead.
        ASSERT_EQ(QApplication::keyboardModifiers(), Qt::ControlModifier | Qt::ShiftModifier);
        trigger(w, "openNextImg");
        waitForLoad(*w);
    }
    EXPECT_EQ(shownFile(w), dir("img2.png"));
    // img2 has no label file, so this one shape is the triangle from img1. Being new to img2, it
    // also counts as an unsaved change.
    EXPECT_EQ(canvasOf(w)->shapes().size(), 1);
    EXPECT_TRUE(showsUnsaved(w));
    EXPECT_EQ(state(w)._config["keep_prev"], false);

    // Cancelled at the unsaved-changes question: the override ends all the same.
    {
        HeldModifiers held(w.get(), Qt::ControlModifier | Qt::ShiftModifier);
        // The shape carried over has left img2 unsaved, so this move asks first, and Cancel keeps
        // it there.
        QuestionCounter questions(QMessageBox::Cancel);
        trigger(w, "openNextImg");
        waitForLoad(*w);
        EXPECT_EQ(questions.count(), 1);
    }
    EXPECT_EQ(shownFile(w), dir("img2.png"));
    EXPECT_EQ(state(w)._config["keep_prev"], false);

    // Ctrl+Shift+Alt is not Ctrl+Shift: nothing is carried to img3.
    {
        // The modifiers have to match exactly, not merely include Ctrl and Shift. Discard lets the
        // move go through, so the missing shape on img3 shows that nothing was carried over.
        HeldModifiers held(w.get(), Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        QuestionCounter questions(QMessageBox::Discard);
        trigger(w, "openNextImg");
        waitForLoad(*w);
    }
    EXPECT_EQ(shownFile(w), dir("img3.png"));
    EXPECT_TRUE(canvasOf(w)->shapes().isEmpty());
    EXPECT_FALSE(showsUnsaved(w));
}

TEST_F(FilesTest, OneQuestionPerActionWithUnsavedChanges)
{
    auto w = windowOnThreeImages();
    ASSERT_EQ(shownFile(w), dir("img1.png"));

    struct Case
    {
        const char* what;
        QMessageBox::StandardButton answer;
        std::function<void(MainWindow&)> act;
        QString expectedFile;
    };
    // The cases run in sequence on one window: img1 stays after the cancelled click, the next
    // click opens img2, previous returns to img1, and the cancelled next stays there. Moving or
    // adding a case changes the files the later ones expect.
    const std::vector<Case> cases = {
        {"click, cancel", QMessageBox::Cancel,
            [](MainWindow& m) {
                // An item view receives its mouse events on the viewport, and the row rectangle is
                // used in those coordinates. Row 2 is img3.
                QTest::mouseClick(
                    fileListOf(m)->viewport(), Qt::LeftButton, {}, fileListOf(m)->visualRowRect(2).center());
            },
            dir("img1.png")},
        {"click, discard", QMessageBox::Discard,
            [](MainWindow& m) {
                QTest::mouseClick(
                    fileListOf(m)->viewport(), Qt::LeftButton, {}, fileListOf(m)->visualRowRect(1).center());
            },
            dir("img2.png")},
        {"previous, discard", QMessageBox::Discard, [](MainWindow& m) { trigger(m, "openPrevImg"); }, dir("img1.png")},
        {"next, cancel", QMessageBox::Cancel, [](MainWindow& m) { trigger(m, "openNextImg"); }, dir("img1.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs its own unsaved state, since a discarded change is gone once the next
        // file has loaded.
        w->setDirty();
        ASSERT_TRUE(showsUnsaved(w));
        QuestionCounter questions(c.answer);
        c.act(*w);
        waitForLoad(*w);
        EXPECT_EQ(questions.count(), 1);
        EXPECT_EQ(shownFile(w), c.expectedFile);
        // Applies only to the cancelled click, where the selection has moved ahead of the
        // document; the cancelled "next" is checked by the file and question count alone.
        if (c.answer == QMessageBox::Cancel && QString(c.what).startsWith("click")) {
            // The clicked row stays selected while the previous image stays shown.
            EXPECT_EQ(fileListOf(w)->currentRow(), 2);
            EXPECT_TRUE(showsUnsaved(w));
        }
    }
}

TEST_F(FilesTest, DragIsAcceptedOnlyWithASupportedFile)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    struct Case
    {
        QList<QUrl> urls;
        bool withUrls;
        bool accepted;
    };
    // One supported name among others is enough, in upper case too. The paths are made up, so the
    // decision rests on the names and not on files on disk.
    const Case cases[] = {
        {{QUrl::fromLocalFile("/x/notes.txt"), QUrl::fromLocalFile("/x/PHOTO.JPG")}, true, true},
        {{QUrl::fromLocalFile("/x/notes.txt")}, true, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        if (c.withUrls)
            mime.setUrls(c.urls);
        else
            mime.setText("plain text");
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Starting from "not accepted" makes sure that an accepted result comes from the window's
        // own handler.
        event.setAccepted(false);
        QApplication::sendEvent(w.get(), &event);
        EXPECT_EQ(event.isAccepted(), c.accepted);
    }
}

TEST_F(FilesTest, DropsAppendNewImagesAndLoadTheFirstEntry)
{
    writeImage(dir("a.png"));
    writeImage(dir("b.png"));
    writeText(dir("notes.txt"), "x");
    auto w = makeWindow();

    // Four paths lead to two rows: the text file is passed over and the repeated a.png is added
    // once.
    drop(*w, {dir("a.png"), dir("notes.txt"), dir("b.png"), dir("a.png")});
    waitForLoad(*w);
    EXPECT_EQ(w->imageList(), (QStringList {dir("a.png"), dir("b.png")}));
    EXPECT_TRUE(action(w, "openNextImg")->isEnabled());
    EXPECT_TRUE(action(w, "openPrevImg")->isEnabled());
    EXPECT_EQ(shownFile(w), dir("a.png"));
    EXPECT_FALSE(state(w).lastOpenDir.has_value());

    // A listed file adds nothing; the first entry of the list is loaded.
    w->openNextImg();
    waitForLoad(*w);
    // With b.png open, the later return to a.png can only come from the drop, although b.png is
    // what gets dropped.
    ASSERT_EQ(shownFile(w), dir("b.png"));
    drop(*w, {dir("b.png")});
    waitForLoad(*w);
    EXPECT_EQ(fileListOf(w)->count(), 2);
    EXPECT_EQ(shownFile(w), dir("a.png"));
    EXPECT_EQ(fileListOf(w)->currentRow(), 0);

    // With unsaved changes and Cancel, the drop changes nothing.
    w->setDirty();
    // A valid image that is not yet listed, so a count that stays at 2 is due to Cancel and not to
    // the file being unsuitable.
    writeImage(dir("c.png"));
    {
        QuestionCounter questions(QMessageBox::Cancel);
        drop(*w, {dir("c.png")});
        waitForLoad(*w);
        EXPECT_EQ(questions.count(), 1);
    }
    EXPECT_EQ(fileListOf(w)->count(), 2);
}

TEST_F(FilesTest, OpenDirectoryDialog)
{
    writeImage(dir("a.png"));
    auto w = makeWindow();
    // Switched off by hand so that the cancelled dialog below visibly turns them on again.
    action(w, "openNextImg")->setEnabled(false);
    action(w, "openPrevImg")->setEnabled(false);

    // Cancelled: next and previous are enabled and nothing else changes.
    answerFileDialog(QString());
    trigger(w, "opendir");
    waitForLoad(*w);
    EXPECT_TRUE(action(w, "openNextImg")->isEnabled());
    EXPECT_TRUE(action(w, "openPrevImg")->isEnabled());
    EXPECT_FALSE(state(w).lastOpenDir.has_value());
    EXPECT_EQ(fileListOf(w)->count(), 0);

    QString title;
    // The first answer was used up by the cancelled dialog, so the second run needs its own. This
    // one also records the title while the dialog is still open.
    answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        dialog->setDirectory(dir());
        dialog->selectFile(dir());
        // QFileDialog declares accept() as protected, while it is public in QDialog. The cast
        // makes the call possible, and because the function is virtual the file dialog's own
        // version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    trigger(w, "opendir");
    QCoreApplication::processEvents();
    waitForLoad(*w);
    EXPECT_EQ(title, QApplication::applicationName() + " - Open Directory");
    EXPECT_EQ(w->imageList(), QStringList {dir("a.png")});
    EXPECT_EQ(shownFile(w), dir("a.png"));
}

} // namespace
} // namespace markora::test
