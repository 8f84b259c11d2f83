// Multi-page TIFFs in the window: the page bar, each page an image of its own with its own
// label file (`<stem>_p0002.json` holding "page": 2), reopening a page from its label file,
// the question before leaving an edited page, and a page out of range refused.
#include "core/image_pyramid.h"
#include "core/json.h"

#include "support/native_fixtures.h"
#include "widgets/canvas/canvas.h"
#include "widgets/file_list_widget.h"
#include "widgets/page_bar.h"
#include "window/document_helpers.h"
#include "window/window_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QSlider>
#include <QToolBar>

namespace markora::test {
namespace {

/// The solid colour of each page of the stack, page 1 first.
const QRgb kPageColours[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200)};

class PagesTest : public WindowTest
{
protected:
    void SetUp() override
    {
        std::vector<cv::Mat> pages;
        for (const QRgb colour : kPageColours)
            pages.emplace_back(48, 64, CV_8UC3, cv::Scalar(qRed(colour), qGreen(colour), qBlue(colour)));
        writePages(pages, stack());
    }

    QString path(const QString& name) const { return QDir(workDir()).filePath(name); }
    QString stack() const { return path(QStringLiteral("stack.tif")); }

    static PageBar* pageBar(MainWindow& window) { return window.findChild<PageBar*>(QStringLiteral("pageBar")); }
    static bool pageBarShown(MainWindow& window)
    {
        auto* bar = window.findChild<QToolBar*>(QStringLiteral("pageToolBar"));
        return bar && bar->isVisible();
    }
    static QString pageNumber(MainWindow& window)
    {
        auto* number = window.findChild<QLabel*>(QStringLiteral("pageNumber"));
        return number ? number->text() : QString();
    }
    /// The colour the canvas shows at (x, y) of the image.
    static QRgb shownPixel(MainWindow& window, int x, int y)
    {
        const auto& pyramid = state(window).canvasState().pyramid;
        if (!pyramid)
            return 0;
        const TileIndex tile {0, x / ImagePyramid::TILE_SIZE, y / ImagePyramid::TILE_SIZE};
        return pyramid->tile(tile).pixel(x % ImagePyramid::TILE_SIZE, y % ImagePyramid::TILE_SIZE) & 0xFFFFFF;
    }
    /// Presses `key` on the canvas, as the user does, and waits for the page it opens.
    static void pressOnCanvas(MainWindow& window, Qt::Key key)
    {
        // The window manager gives the window back its activation once a dialog has closed;
        // the offscreen platform has none.
        QApplication::setActiveWindow(&window);
        canvasOf(window)->setFocus();
        QTest::keyClick(canvasOf(window), key);
        waitForLoad(window);
    }
    /// Clicks the middle of the page slider, as a user does from page 1 of 3 to reach page 2
    /// (a style that pages by clicks moves one page toward it, one that jumps lands there).
    static void clickSliderMiddle(MainWindow& window)
    {
        auto* slider = window.findChild<QSlider*>(QStringLiteral("pageSlider"));
        ASSERT_NE(slider, nullptr);
        QTest::mouseClick(slider, Qt::LeftButton, {}, slider->rect().center());
        waitForLoad(window);
    }
    static Json savedJson(const QString& file) { return Json::parse(readAll(file).toStdString()); }
};

TEST_F(PagesTest, ThePageBarShowsForSeveralPagesAndEachPageShowsItsOwnPixels)
{
    const QString single = writeImage(path("single.png"), 64, 48);
    auto window = makeWindow();
    ASSERT_TRUE(openAndWait(*window, single));
    EXPECT_FALSE(pageBarShown(*window));
    EXPECT_FALSE(action(window, "openNextPage")->isEnabled());

    ASSERT_TRUE(openAndWait(*window, stack()));
    ASSERT_TRUE(pageBarShown(*window));
    EXPECT_EQ(pageNumber(*window), QStringLiteral("1 / 3"));
    EXPECT_EQ(shownPixel(*window, 10, 10), kPageColours[0] & 0xFFFFFF);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("markora - ") + stack() + QStringLiteral("#1"));

    // The slider, then the page keys: each move shows that page, at the zoom the user chose.
    window->setZoom(150);
    clickSliderMiddle(*window);
    EXPECT_EQ(pageNumber(*window), QStringLiteral("2 / 3"));
    EXPECT_EQ(shownPixel(*window, 10, 10), kPageColours[1] & 0xFFFFFF);
    EXPECT_EQ(zoomBoxOf(*window)->value(), 150);
    pressOnCanvas(*window, Qt::Key_PageDown);
    EXPECT_EQ(pageNumber(*window), QStringLiteral("3 / 3"));
    EXPECT_EQ(shownPixel(*window, 63, 47), kPageColours[2] & 0xFFFFFF);
    EXPECT_FALSE(action(window, "openNextPage")->isEnabled());
    pressOnCanvas(*window, Qt::Key_PageUp);
    EXPECT_EQ(pageNumber(*window), QStringLiteral("2 / 3"));
    EXPECT_EQ(pageBar(*window)->page(), 2);

    ASSERT_TRUE(openAndWait(*window, single));
    EXPECT_FALSE(pageBarShown(*window));
}

TEST_F(PagesTest, APageIsSavedToItsOwnLabelFileAndReopensOnThatPageWithItsShapes)
{
    Json config = defaultConfig();
    config["store_data"] = false;
    {
        auto window = makeWindow(config);
        openAt100(*window, stack());
        pressOnCanvas(*window, Qt::Key_PageDown);
        ASSERT_EQ(pageNumber(*window), QStringLiteral("2 / 3"));
        window->setZoom(100);
        answerLabelDialog(QStringLiteral("cell"));
        drawPolygon(*window, {{5, 5}, {40, 5}, {40, 30}});
        ASSERT_TRUE(lastModalAnswered());

        QString proposed;
        answerNextModal([&proposed](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            proposed = dialog->selectedFiles().value(0);
            static_cast<QDialog*>(dialog)->accept();
        });
        window->saveFile();
        ASSERT_TRUE(lastModalAnswered());
        EXPECT_EQ(proposed, path(QStringLiteral("stack_p0002.json")));
    }
    const QString labels = path(QStringLiteral("stack_p0002.json"));
    ASSERT_TRUE(QFileInfo::exists(labels));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("stack.json"))));
    const QString text = QString::fromUtf8(readAll(labels));
    // The page follows the image path it qualifies.
    EXPECT_TRUE(text.contains(QStringLiteral("\"imagePath\": \"stack.tif\",\n  \"page\": 2,\n  \"imageData\": null")))
        << text.toStdString();
    EXPECT_EQ(savedJson(labels)["imageWidth"], 64);

    for (const QString& opened : {labels, stack() + QStringLiteral("#2")}) {
        SCOPED_TRACE(opened.toStdString());
        auto window = makeWindow(config);
        ASSERT_TRUE(openAndWait(*window, opened));
        EXPECT_EQ(pageNumber(*window), QStringLiteral("2 / 3"));
        EXPECT_EQ(shownPixel(*window, 10, 10), kPageColours[1] & 0xFFFFFF);
        ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
        EXPECT_EQ(canvasOf(window)->shapes().first()->label, QStringLiteral("cell"));
        // Saving again changes nothing; the other pages have no shapes.
        window->saveFile();
        EXPECT_EQ(QString::fromUtf8(readAll(labels)), text);
        pressOnCanvas(*window, Qt::Key_PageUp);
        EXPECT_EQ(pageNumber(*window), QStringLiteral("1 / 3"));
        EXPECT_TRUE(canvasOf(window)->shapes().isEmpty());
    }
}

TEST_F(PagesTest, LeavingAnEditedPageAsksFirst)
{
    auto window = makeWindow();
    openAt100(*window, stack());
    answerLabelDialog(QStringLiteral("cell"));
    drawPolygon(*window, {{5, 5}, {40, 5}, {40, 30}});
    ASSERT_TRUE(lastModalAnswered());

    // Cancel: the edited page stays, the bar with it.
    answerMessageBox(QMessageBox::Cancel);
    pressOnCanvas(*window, Qt::Key_PageDown);
    EXPECT_TRUE(lastModalAnswered());
    EXPECT_EQ(pageNumber(*window), QStringLiteral("1 / 3"));
    EXPECT_EQ(canvasOf(window)->shapes().size(), 1);
    answerMessageBox(QMessageBox::Cancel);
    clickSliderMiddle(*window);
    EXPECT_TRUE(lastModalAnswered());
    EXPECT_EQ(pageNumber(*window), QStringLiteral("1 / 3"));
    EXPECT_EQ(pageBar(*window)->page(), 1);

    answerMessageBox(QMessageBox::Discard);
    pressOnCanvas(*window, Qt::Key_PageDown);
    EXPECT_TRUE(lastModalAnswered());
    EXPECT_EQ(pageNumber(*window), QStringLiteral("2 / 3"));
    EXPECT_TRUE(canvasOf(window)->shapes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("stack_p0001.json"))));
}

TEST_F(PagesTest, ALabelFileNamingAPageTheImageLacksIsRefusedWithTheReason)
{
    writeText(path(QStringLiteral("stack_p0005.json")),
        R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "stack.tif", "page": 5,)"
        R"( "imageData": null, "imageHeight": 48, "imageWidth": 64})");
    auto window = makeWindow();
    const auto box = watchMessageBox();
    EXPECT_FALSE(openAndWait(*window, path(QStringLiteral("stack_p0005.json"))));
    ASSERT_TRUE(box->seen);
    EXPECT_TRUE(box->text.contains(QStringLiteral("page 5 is out of range")));
    EXPECT_TRUE(box->text.contains(QStringLiteral("has 3 pages")));
    EXPECT_FALSE(pageBarShown(*window));
}

TEST_F(PagesTest, TheFolderListShowsAMultiPageFileOnceWithItsPagesUnderIt)
{
    writeImage(path("a.png"), 64, 48);
    writeImage(path("z.png"), 64, 48);
    writeText(path(QStringLiteral("stack_p0002.json")),
        R"({"version": "5.1.1", "flags": {}, "shapes": [{"label": "cell", "points": [[1, 1], [9, 1], [9, 9]],)"
        R"( "group_id": null, "description": "", "shape_type": "polygon", "flags": {}, "mask": null}],)"
        R"( "imagePath": "stack.tif", "page": 2, "imageData": null, "imageHeight": 48, "imageWidth": 64})");
    auto window = makeWindow();
    window->importDirImages(workDir());
    QCoreApplication::processEvents();
    waitForLoad(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->folderScanRunning(); }, 60000));

    const QString pages[] = {stack() + "#1", stack() + "#2", stack() + "#3"};
    EXPECT_EQ(window->imageList(), (QStringList {path("a.png"), pages[0], pages[1], pages[2], path("z.png")}));
    FileListWidget* list = fileListOf(window);
    const auto text = [list](int row) { return list->model()->index(row, 0).data().toString(); };
    EXPECT_EQ(text(0), path("a.png"));
    EXPECT_EQ(text(1), stack() + QStringLiteral("    page 1 / 3"));
    EXPECT_EQ(text(2).trimmed(), QStringLiteral("page 2 / 3"));
    EXPECT_TRUE(text(2).startsWith(QLatin1Char(' ')));
    // The check mark is the page's own.
    const Qt::CheckState marks[] = {Qt::Unchecked, Qt::Unchecked, Qt::Checked, Qt::Unchecked, Qt::Unchecked};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(list->checkState(row), marks[row]) << row;

    // Next image walks through the pages, each opened with its own label file.
    ASSERT_EQ(window->windowTitle(), QStringLiteral("markora - ") + path("a.png"));
    trigger(window, "openNextImg");
    waitForLoad(*window);
    EXPECT_EQ(pageNumber(*window), QStringLiteral("1 / 3"));
    EXPECT_TRUE(canvasOf(window)->shapes().isEmpty());
    trigger(window, "openNextImg");
    waitForLoad(*window);
    EXPECT_EQ(pageNumber(*window), QStringLiteral("2 / 3"));
    EXPECT_EQ(list->currentRow(), 2);
    ASSERT_EQ(canvasOf(window)->shapes().size(), 1);
    // The page keys move the list's row with them.
    pressOnCanvas(*window, Qt::Key_PageDown);
    EXPECT_EQ(list->currentRow(), 3);
    trigger(window, "openNextImg");
    waitForLoad(*window);
    EXPECT_EQ(list->currentRow(), 4);
    EXPECT_FALSE(pageBarShown(*window));
    trigger(window, "openPrevImg");
    waitForLoad(*window);
    EXPECT_EQ(pageNumber(*window), QStringLiteral("3 / 3"));

    // A save marks that page's row alone.
    window->setDirty();
    answerNextModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            static_cast<QDialog*>(dialog)->accept();
    });
    window->saveFile();
    ASSERT_TRUE(QFileInfo::exists(path(QStringLiteral("stack_p0003.json"))));
    EXPECT_EQ(list->checkState(3), Qt::Checked);
    EXPECT_EQ(list->checkState(1), Qt::Unchecked);
}

} // namespace
} // namespace markora::test
