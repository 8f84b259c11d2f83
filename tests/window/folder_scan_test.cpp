// Folder imports and search rescans that read the folder on a thread of their own: the window
// goes on while a slow walk is held, the rows end in natural order without moving the current
// row, and a search answered from the last scan ends equal to a fresh scan.
#include "window_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QStatusBar>

#include <algorithm>
#include <condition_variable>
#include <mutex>

[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace markora::test {
namespace {

void writeImage(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

/// A walk that finds what the real one finds, in reverse natural order (so the rows arrive out
/// of order, the last one first), and hands out each file only when the test lets it pass.
class HeldWalk
{
public:
    FolderScan::Walk walk()
    {
        auto gate = _gate;
        return [gate, real = FolderScan::imageFileWalk()](
                   const QString& folder, const std::function<bool(const QString&)>& found) {
            QStringList paths;
            real(folder, [&](const QString& path) {
                paths.append(path);
                return true;
            });
            MainWindow::naturalSort(paths);
            std::reverse(paths.begin(), paths.end());
            for (int i = 0; i < paths.size(); ++i) {
                std::unique_lock<std::mutex> lock(gate->mutex);
                gate->changed.wait(lock, [&] { return gate->allowed > i; });
                lock.unlock();
                if (!found(paths[i]))
                    return;
            }
        };
    }
    void let(int files)
    {
        std::lock_guard<std::mutex> lock(_gate->mutex);
        _gate->allowed += files;
        _gate->changed.notify_all();
    }
    ~HeldWalk() { let(1 << 30); }

private:
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        int allowed = 0;
    };
    std::shared_ptr<Gate> _gate = std::make_shared<Gate>();
};

class FolderScanTest : public WindowTest
{
protected:
    QString dir(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? workDir() + QStringLiteral("/images")
                                  : workDir() + QStringLiteral("/images/") + relative;
    }
    /// The names of the navigation and natural-order cases: digit runs, case, a subfolder.
    void writeNavigationFixture()
    {
        for (const char* name :
            {"img10.png", "img2.png", "IMG3.png", "img1.png", "b.png", "A.png", "img02b.png", "x/img1.png"})
            writeImage(dir(QString::fromLatin1(name)));
        touch(dir("img2.json"));
    }
    static QStringList rowTexts(MainWindow& w) { return w.imageList(); }
    static QStringList checkedRows(MainWindow& w)
    {
        QStringList checked;
        for (int row = 0; row < fileListOf(w)->count(); ++row) {
            if (fileListOf(w)->checkState(row) == Qt::Checked)
                checked << fileListOf(w)->path(row);
        }
        return checked;
    }
};

TEST_F(FolderScanTest, HeldScanKeepsTheWindowGoingAndEndsInNaturalOrderWithoutMovingTheCurrentRow)
{
    writeNavigationFixture();
    auto w = makeWindow();
    const QStringList expected = w->scanAllImages(dir());
    ASSERT_EQ(expected.size(), 8);

    HeldWalk held;
    w->setFolderWalk(held.walk());
    w->importDirImages(dir());
    waitForLoad(*w);

    // The import returned with nothing found yet; events are handled meanwhile.
    EXPECT_TRUE(w->folderScanRunning());
    EXPECT_EQ(fileListOf(w)->count(), 0);
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(timerRan, 2000);

    // The first file found is listed and loaded at once, and the status bar counts.
    held.let(1);
    QTRY_COMPARE_WITH_TIMEOUT(fileListOf(w)->count(), 1, 5000);
    waitForLoad(*w);
    const QString firstFound = expected.last(); // the held walk hands out in reverse natural order
    EXPECT_EQ(shownFile(w), firstFound);
    EXPECT_EQ(state(w).imagePath, firstFound);
    EXPECT_TRUE(showsImage(w));
    EXPECT_EQ(fileListOf(w)->path(fileListOf(w)->currentRow()), firstFound);
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(QStringLiteral("正在扫描 ")))
        << w->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(w->statusBar()->currentMessage().endsWith(QStringLiteral("已找到 1 张图片")))
        << w->statusBar()->currentMessage().toStdString();

    held.let(100);
    QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
    EXPECT_EQ(rowTexts(*w), expected);
    EXPECT_EQ(checkedRows(*w), QStringList {dir("img2.png")});
    // Sorting kept the current row on the image shown.
    EXPECT_EQ(shownFile(w), firstFound);
    ASSERT_GE(fileListOf(w)->currentRow(), 0);
    EXPECT_EQ(fileListOf(w)->path(fileListOf(w)->currentRow()), firstFound);
    EXPECT_EQ(fileListOf(w)->selectionModel()->selectedRows().size(), 1);
    EXPECT_FALSE(w->statusBar()->currentMessage().startsWith(QStringLiteral("正在扫描 ")))
        << w->statusBar()->currentMessage().toStdString();

    // Next and previous follow the natural order from there.
    w->openPrevImg();
    waitForLoad(*w);
    EXPECT_EQ(shownFile(w), expected[expected.size() - 2]);
}

TEST_F(FolderScanTest, HeldImportWithoutLoadNamesTheFirstFoundAndLeavesTheCanvas)
{
    writeNavigationFixture();
    auto w = makeWindow();
    const QStringList expected = w->scanAllImages(dir());
    HeldWalk held;
    w->setFolderWalk(held.walk());
    w->importDirImages(dir(), std::nullopt, false);
    waitForLoad(*w);
    EXPECT_TRUE(w->folderScanRunning());
    held.let(1);
    QTRY_COMPARE_WITH_TIMEOUT(fileListOf(w)->count(), 1, 5000);
    held.let(100);
    QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
    // Named for next and previous, not opened.
    EXPECT_EQ(state(w).filename, expected.last());
    EXPECT_FALSE(showsImage(w));
    EXPECT_EQ(rowTexts(*w), expected);
}

TEST_F(FolderScanTest, SearchAnswersFromTheLastScanAndEndsEqualToAFreshScan)
{
    writeNavigationFixture();
    auto w = makeWindow();
    w->importDirImages(dir(), std::nullopt, false);
    waitForLoad(*w);
    ASSERT_FALSE(w->folderScanRunning());
    HeldWalk held;
    w->setFolderWalk(held.walk());

    // The folder changes behind the window's back: a file comes, one goes, one is labelled.
    writeImage(dir("img15.png"));
    ASSERT_TRUE(QFile::remove(dir("IMG3.png")));
    touch(dir("img10.json"));

    struct Case
    {
        const char* text;
        QStringList fromLastScan;
    };
    const Case cases[] = {
        {"img1", {dir("img1.png"), dir("img10.png"), dir("x/img1.png")}},
        {"IMG", {dir("IMG3.png")}},
        {"",
            {dir("A.png"), dir("b.png"), dir("img1.png"), dir("img2.png"), dir("img02b.png"), dir("IMG3.png"),
                dir("img10.png"), dir("x/img1.png")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fileSearchOf(w)->setText(QString::fromUtf8(c.text));
        // At once, while the rescan is held: the last scan, filtered.
        EXPECT_TRUE(w->folderScanRunning());
        EXPECT_EQ(rowTexts(*w), c.fromLastScan);
        EXPECT_TRUE(shownFile(w).isEmpty()); // listed without loading: nothing is open
        held.let(100); // the next keystroke stops this rescan and waits for its thread
    }

    held.let(100);
    QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
    const QStringList fresh = w->scanAllImages(dir());
    EXPECT_EQ(rowTexts(*w), fresh);
    EXPECT_EQ(checkedRows(*w), (QStringList {dir("img2.png"), dir("img10.png")}));

    // The next keystroke filters the merged scan: the new file is there, the removed one not.
    fileSearchOf(w)->setText(QStringLiteral("img1"));
    EXPECT_EQ(rowTexts(*w), (QStringList {dir("img1.png"), dir("img10.png"), dir("img15.png"), dir("x/img1.png")}));
    held.let(100);
    QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
    EXPECT_EQ(rowTexts(*w), (QStringList {dir("img1.png"), dir("img10.png"), dir("img15.png"), dir("x/img1.png")}));
}

TEST_F(FolderScanTest, NextAfterASearchRescanThatRemovedTheFirstEntryOpensTheNewFirst)
{
    writeNavigationFixture();
    auto w = makeWindow();
    w->importDirImages(dir(), std::nullopt, false);
    waitForLoad(*w);
    HeldWalk held;
    w->setFolderWalk(held.walk());
    ASSERT_TRUE(QFile::remove(dir("img1.png")));

    fileSearchOf(w)->setText(QStringLiteral("img1"));
    EXPECT_EQ(rowTexts(*w).value(0), dir("img1.png"));
    held.let(100);
    QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
    EXPECT_EQ(rowTexts(*w), (QStringList {dir("img10.png"), dir("x/img1.png")}));
    w->openNextImg();
    waitForLoad(*w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->loading(), 5000);
    EXPECT_EQ(shownFile(w), dir("img10.png"));
}

TEST_F(FolderScanTest, RowChosenDuringASearchRescanStaysChosenWhenTheRescanMerges)
{
    writeNavigationFixture();
    auto w = makeWindow();
    w->importDirImages(dir(), std::nullopt, false);
    waitForLoad(*w);
    ASSERT_FALSE(w->folderScanRunning());

    struct Case
    {
        const char* what;
        std::function<void()> change; // what happens on disk before the search
        QString chosen; // the row the user clicks while the rescan is held
        QStringList checkedAfter;
    };
    const Case cases[] = {
        // Only a mark changes: the rows stay as they are.
        {"label file made", [&] { touch(dir("img02b.json")); }, dir("img10.png"), {dir("img2.png"), dir("img02b.png")}},
        // Rows come before and after the chosen one, one before it goes.
        {"files come and go",
            [&] {
                writeImage(dir("img0.png"));
                writeImage(dir("img11.png"));
                ASSERT_TRUE(QFile::remove(dir("img1.png")));
            },
            dir("img10.png"), {dir("img2.png"), dir("img02b.png")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        HeldWalk held;
        w->setFolderWalk(held.walk());
        fileSearchOf(w)->setText(QStringLiteral("img"));
        ASSERT_TRUE(w->folderScanRunning());

        const int row = rowTexts(*w).indexOf(c.chosen);
        ASSERT_GE(row, 0);
        QTest::mouseClick(fileListOf(w)->viewport(), Qt::LeftButton, {}, fileListOf(w)->visualRowRect(row).center());
        waitForLoad(*w);
        ASSERT_EQ(shownFile(w), c.chosen);
        const qint64 shown = state(w).image.cacheKey();

        held.let(100);
        QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
        QStringList fresh = w->scanAllImages(dir());
        fresh.erase(std::remove_if(fresh.begin(), fresh.end(), [](const QString& p) { return !p.contains("img"); }),
            fresh.end());
        EXPECT_EQ(rowTexts(*w), fresh);
        EXPECT_EQ(checkedRows(*w), c.checkedAfter);
        // The chosen file stays current and selected, and is not loaded again.
        ASSERT_GE(fileListOf(w)->currentRow(), 0);
        EXPECT_EQ(fileListOf(w)->path(fileListOf(w)->currentRow()), c.chosen);
        const QModelIndexList selected = fileListOf(w)->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(fileListOf(w)->path(selected.first().row()), c.chosen);
        EXPECT_EQ(shownFile(w), c.chosen);
        EXPECT_EQ(state(w).image.cacheKey(), shown);

        // Next goes on from the chosen file in the merged rows.
        w->openNextImg();
        waitForLoad(*w);
        EXPECT_EQ(shownFile(w), fresh.value(fresh.indexOf(c.chosen) + 1));
        held.let(100);
        fileSearchOf(w)->clear();
        QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
    }
}

TEST_F(FolderScanTest, SavedMarkIsKeptByTheNextSearchBeforeItsRescanEnds)
{
    writeNavigationFixture();
    auto w = makeWindow();
    w->importDirImages(dir());
    waitForLoad(*w);
    ASSERT_EQ(shownFile(w), dir("A.png"));
    ASSERT_EQ(fileListOf(w)->checkState(0), Qt::Unchecked);
    answerFileDialog(dir("A.json"));
    trigger(w, "save");
    ASSERT_EQ(fileListOf(w)->checkState(0), Qt::Checked);

    HeldWalk held;
    w->setFolderWalk(held.walk());
    fileSearchOf(w)->setText(QStringLiteral(".png"));
    ASSERT_TRUE(w->folderScanRunning());
    EXPECT_EQ(checkedRows(*w), (QStringList {dir("A.png"), dir("img2.png")}));
    held.let(100);
    QTRY_VERIFY_WITH_TIMEOUT(!w->folderScanRunning(), 5000);
    EXPECT_EQ(checkedRows(*w), (QStringList {dir("A.png"), dir("img2.png")}));
}

} // namespace
} // namespace markora::test
