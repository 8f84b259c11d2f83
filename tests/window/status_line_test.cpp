// The status bar's permanent part: the mode in force with its keys, the zoom and the place of
// the open image in the list, kept up to date by the real window as the user works.
#include "document_helpers.h"
#include "window_fixture.h"

#include "core/interface_language.h"
#include "widgets/canvas/canvas.h"
#include "widgets/canvas/tools/tool_registry.h"
#include "widgets/zoom_widget.h"
#include "window/status_line.h"

#include <QAction>
#include <QStatusBar>

namespace markora::test {
namespace {

// These tests drive a real main window and compare the parts of its status line with exact
// strings. The fixture writes three small images, imports their directory and waits for the first
// to open, so tests start on image 1 of 3. They then act as a user would, through mode actions,
// the D and A keys, the wheel, the pointer and the search box, and read the line again after each
// act. Loading runs on after a call returns, so a wait stands between moving to another image and
// reading the text. The StatusLineText test needs no window: it asks for the text of each
// registered create tool directly.
class StatusLineTest : public WindowTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because workDir() and makeWindow() are used right
        // after it.
        WindowTest::SetUp();
        for (int i = 1; i <= 3; ++i)
            writeImage(workDir() + QStringLiteral("/images/img%1.png").arg(i), 40, 30);
        w = makeWindow();
        w->importDirImages(workDir() + QStringLiteral("/images"));
        waitForLoad(*w);
        // Polls until a file is shown and loading has ended; without this a test could read the
        // status line before image 1 is in place.
        QTRY_VERIFY_WITH_TIMEOUT(!shownFile(w).isEmpty() && !w->loading(), 5000);
    }
    StatusLine& line() { return *statusLineOf(w); }

    std::unique_ptr<MainWindow> w;
};

TEST_F(StatusLineTest, NamesTheModeInForceWithItsKeys)
{
    const struct
    {
        // A pointer to a member of Actions, so the table names actions without a window, and the
        // loop looks each one up in the window under test.
        QAction* MainWindow::Actions::*mode;
        const char* text;
    } cases[] = {
        {&MainWindow::Actions::createMode,
            "正在绘制多边形 — 单击添加点，单击第一个点闭合，Backspace 撤回一个点，Esc 取消"},
        {&MainWindow::Actions::createRectangleMode, "正在绘制矩形 — 单击两个对角，Esc 取消"},
        {&MainWindow::Actions::createLineStripMode,
            "正在绘制线段 — 单击添加点，Ctrl+单击结束，Backspace 撤回一个点，Esc 取消"},
        {&MainWindow::Actions::createAiPolygonBoxMode,
            "框选轮廓 — 拖出框住物体的框，Enter 或单击接受，Esc 放弃，Shift+拖动标出物体，Ctrl+Shift+拖动标出背景"},
        {&MainWindow::Actions::createScissorsMode,
            "智能剪刀 — 沿边缘单击放置锚点，单击第一个锚点闭合，Backspace 撤回上一个锚点，Esc 取消"},
        {&MainWindow::Actions::createWandMode, "魔棒 — 单击区域生成多边形，Alt+滚轮调整颜色容差（当前 32）"},
        {&MainWindow::Actions::createKeypointsMode,
            "正在放置关键点 — 按模板的顺序单击，Shift+单击标为隐藏，N 跳过，Backspace 撤回一个，Enter 结束，Esc 取消"},
        {&MainWindow::Actions::createBrushMode,
            "画笔 — 拖动在选定的掩膜上绘画（未选定时新建掩膜），Shift+拖动擦除，[ 和 ] 调整半径，Esc 取消选择"},
        {&MainWindow::Actions::createEraserMode, "橡皮擦 — 拖动擦除选定掩膜的像素，[ 和 ] 调整半径，Esc 取消选择"},
        {&MainWindow::Actions::editMode,
            "编辑模式 — 单击形状选中（Ctrl+单击多选），拖动移动，Delete 删除，Ctrl+D 生成副本"},
    };
    // The modes run one after another in the same window, so each row also checks that the text of
    // the mode before it is replaced. D goes to image 2 and A back to image 1, which leaves the
    // next row the same start.
    for (const auto& c : cases) {
        (w->actions.*c.mode)->trigger();
        EXPECT_EQ(line().modePart(), QString::fromUtf8(c.text));
        // Still there after the next image: the line is permanent, not a passing message.
        QTest::keyClick(canvasOf(w), Qt::Key_D);
        waitForLoad(*w);
        QTRY_VERIFY_WITH_TIMEOUT(!w->loading(), 5000);
        EXPECT_EQ(line().modePart(), QString::fromUtf8(c.text));
        QTest::keyClick(canvasOf(w), Qt::Key_A);
        waitForLoad(*w);
        QTRY_VERIFY_WITH_TIMEOUT(!w->loading(), 5000);
    }
}

TEST(StatusLineText, EveryCreateModeOfTheCanvasSaysWhatItDoes)
{
    // A mode added to the canvas without a text would leave the status line blank.
    for (const ToolEntry& entry : createTools())
        EXPECT_FALSE(StatusLine::modeText(false, entry.mode, 32).isEmpty()) << entry.mode.toStdString();
}

TEST_F(StatusLineTest, TheWandsToleranceFollowsAltWheel)
{
    // The tolerance starts at 32, the number in the wand's text above. The new value is read from
    // the canvas instead of being fixed here, and the ASSERT_NE stops the test if the wheel
    // changed nothing, since the old text would then still match.
    trigger(w, "createWandMode");
    CanvasDriver driver(*canvasOf(w));
    driver.wheel(QPoint(0, 120), Qt::AltModifier);
    const int tolerance = canvasOf(w)->wandTolerance();
    ASSERT_NE(tolerance, 32);
    EXPECT_TRUE(line().modePart().endsWith(QStringLiteral("（当前 %1）").arg(tolerance)))
        << line().modePart().toStdString();
}

TEST_F(StatusLineTest, ShowsTheZoomAndThePlaceInTheList)
{
    EXPECT_EQ(line().positionPart(), QStringLiteral("图片 1 / 3"));
    // The expected zoom comes from the zoom box, because the test has not set a zoom yet.
    EXPECT_EQ(line().zoomPart(), QStringLiteral("%1 %").arg(zoomBoxOf(w)->value()));
    QTest::keyClick(canvasOf(w), Qt::Key_D);
    waitForLoad(*w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->loading(), 5000);
    EXPECT_EQ(line().positionPart(), QStringLiteral("图片 2 / 3"));

    w->setZoom(250);
    EXPECT_EQ(line().zoomPart(), QStringLiteral("250 %"));

    // A search that leaves the open image out: no place to show, the mode and zoom stay.
    fileSearchOf(w)->setText(QStringLiteral("img3"));
    // Lets the events of the search run before the parts are read. Image 2 is open and the text
    // asks for img3, so the open image is no longer in the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(line().positionPart(), QString());
    EXPECT_EQ(line().zoomPart(), QStringLiteral("250 %"));

    // With no image open, the mode and the zoom become empty strings too.
    w->closeFile();
    EXPECT_EQ(line().modePart(), QString());
    EXPECT_EQ(line().zoomPart(), QString());
}

TEST_F(StatusLineTest, ShowsThePixelUnderThePointerOfEachImageOpened)
{
    QImage grey(20, 20, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    ASSERT_TRUE(grey.save(workDir() + QStringLiteral("/grey.png")));
    // Grey but for one pixel: a verdict kept from the grey image would show one value here.
    QImage colour = grey;
    colour.setPixel(5, 5, qRgb(10, 20, 30));
    ASSERT_TRUE(colour.save(workDir() + QStringLiteral("/colour.png")));
    // This format has an alpha channel, so four values are expected, the last being the alpha of
    // 128. The RGB32 images give three values, or one when the whole image is grey.
    QImage translucent(20, 20, QImage::Format_ARGB32);
    translucent.fill(qRgba(40, 50, 60, 128));
    ASSERT_TRUE(translucent.save(workDir() + QStringLiteral("/translucent.png")));

    const struct
    {
        const char* file;
        // A point in image coordinates, in the middle of a pixel: (5.5, 5.5) lies in pixel (5, 5),
        // and the later shift by 0.3 to (5.8, 5.8) stays in it.
        QPointF at;
        const char* shown;
    } cases[] = {
        {"grey.png", {5.5, 5.5}, "(5, 5): 90"},
        {"colour.png", {5.5, 5.5}, "(5, 5): 10, 20, 30"},
        {"colour.png", {1.5, 2.5}, "(1, 2): 90, 90, 90"},
        {"grey.png", {5.5, 5.5}, "(5, 5): 90"},
        {"translucent.png", {5.5, 5.5}, "(5, 5): 40, 50, 60, 128"},
    };
    // The order of the rows matters: grey.png comes before and after colour.png, so the choice
    // between one value and three has to be made again for each image, in both directions.
    for (const auto& c : cases) {
        ASSERT_TRUE(openAndWait(*w, workDir() + QLatin1Char('/') + QLatin1String(c.file)));
        CanvasDriver driver(*state(w).canvas);
        driver.move(c.at);
        EXPECT_EQ(line().pixelPart(), QLatin1String(c.shown)) << c.file;
        // Within the same pixel, and back onto it after leaving the image, it says the same.
        driver.move(c.at + QPointF(0.3, 0.3));
        EXPECT_EQ(line().pixelPart(), QLatin1String(c.shown)) << c.file;
        // x = -4 lies left of the image, where there is no pixel to show.
        driver.move(QPointF(-4, 5));
        EXPECT_EQ(line().pixelPart(), QString()) << c.file;
        driver.move(c.at);
        EXPECT_EQ(line().pixelPart(), QLatin1String(c.shown)) << c.file;
    }
}

TEST_F(StatusLineTest, SpeaksEnglishWithTheEnglishTranslation)
{
    // The window was built in SetUp, before this translation is loaded. The position text must
    // therefore change language although the place in the list stays at 1 of 3.
    InstalledTranslator installed;
    ASSERT_EQ(loadInterfaceTranslation(installed.translator, "en", MARKORA_TRANSLATE_DIR, {}), QStringLiteral("en"));
    trigger(w, "createMode");
    EXPECT_EQ(line().modePart(),
        QStringLiteral("Drawing polygons — click to add points, click the first point to "
                       "close, Backspace takes one back, Esc cancels"));
    EXPECT_EQ(line().positionPart(), QStringLiteral("image 1 / 3"));
}

} // namespace
} // namespace markora::test
