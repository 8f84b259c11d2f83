// The view of the real window: zoom steps and modes, zoom at the pointer, fitting, wheel
// scrolling, brightness/contrast, and the per-file memories of all three.
#include "window_fixture.h"

#include "widgets/brightness_contrast_dialog.h"
#include "widgets/canvas/canvas.h"
#include "widgets/zoom_widget.h"

#include <QAction>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

namespace markora::test {
namespace {

// Creates the parent folder first, because QImage::save does not make directories. ASSERT_TRUE
// only leaves this helper: a failed save marks the test as failed, but the caller carries on. The
// brightness test relies on the default grey of 100, which becomes 150 at brightness 75.
void writeImage(const QString& path, int w, int h, QColor color = QColor(100, 100, 100))
{
    QDir().mkpath(QFileInfo(path).path());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    ASSERT_TRUE(img.save(path, "PNG"));
}

/// A real wheel event on the canvas, at `pos` in canvas coordinates.
void wheel(Canvas* canvas, QPoint angleDelta, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The pixel delta is left empty, so the angle delta alone carries the movement; 120 is one
    // notch of an ordinary wheel. sendEvent delivers directly, so the canvas has handled the event
    // by the time this returns and callers can check results at once.
    QWheelEvent event(QPointF(pos), QPointF(canvas->mapToGlobal(pos)), QPoint(), angleDelta, Qt::NoButton, modifiers,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}

// Tests that use showPicture have no open file, so the window files its zoom and scroll memories
// under the empty name; that is why they look up QString(). Tests of per-file memory write real
// images into the test's own temporary directory and load them instead.
class ViewTest : public WindowTest
{
protected:
    /// Shows a picture of the given size on the canvas as a load would, without a file.
    static void showPicture(MainWindow& w, int width, int height)
    {
        // state() returns a bundle of references, so this assignment replaces the window's own
        // image, not a copy. The canvas then gets a pixmap made from that same image, which keeps
        // the two in step.
        state(w).image = QImage(width, height, QImage::Format_RGB32);
        state(w).image.fill(Qt::gray);
        canvasOf(w)->loadPixmap(QPixmap::fromImage(state(w).image));
    }

    QString imagePath(const QString& name) const { return workDir() + "/" + name; }
};

TEST_F(ViewTest, ZoomStepsAndTheirEdges)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    struct Case
    {
        int from;
        double increment;
        int shown;
        // Kept apart from the shown value because the memory holds the computed zoom, while the
        // box holds it after clamping.
        int remembered;
    };
    // Zooming in rounds up and zooming out rounds down. 100 * 1.1 is slightly above 110 in
    // floating point, hence 111; 111 * 0.9 = 99.9 gives 99. At the edges the box stops at 1 and
    // 1000, while the memory keeps the unclamped 0 (from 0.9) and 1100.
    const Case cases[] = {
        {100, 1.1, 111, 111},
        {111, 0.9, 99, 99},
        {100, 0.9, 90, 90},
        {1, 1.1, 2, 2},
        {1, 0.9, 1, 0},
        {1000, 1.1, 1000, 1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " x " << c.increment);
        // The step starts from the value in the box, so each case sets it first and does not
        // depend on the case before it.
        zoomBoxOf(w)->setValue(c.from);
        w->addZoom(c.increment);
        EXPECT_EQ(zoomBoxOf(w)->value(), c.shown);
        EXPECT_EQ(shownZoomMode(w), MainWindow::MANUAL_ZOOM);
        const auto memory = state(w).zoom_values.at(QString());
        EXPECT_EQ(memory, std::make_pair(MainWindow::MANUAL_ZOOM, c.remembered));
    }
    // Before any load the canvas keeps its scale.
    EXPECT_EQ(canvasOf(w)->scale(), 1.0);
}

TEST_F(ViewTest, SetZoomLeavesTheFitModes)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    showPicture(*w, 200, 100);
    // A precondition: the window must start in a fit mode, or the unchecked actions below would
    // prove nothing.
    ASSERT_TRUE(action(w, "fitWindow")->isChecked());
    // QAction::trigger does nothing on a disabled action, and no file load has run here to enable
    // this one.
    action(w, "zoomOrg")->setEnabled(true);
    trigger(w, "zoomOrg");
    EXPECT_FALSE(action(w, "fitWindow")->isChecked());
    EXPECT_FALSE(action(w, "fitWidth")->isChecked());
    EXPECT_EQ(shownZoomMode(w), MainWindow::MANUAL_ZOOM);
    EXPECT_EQ(zoomBoxOf(w)->value(), 100);

    // The zoom box drives the canvas scale and size.
    zoomBoxOf(w)->setValue(250);
    // 250 % is a scale of 2.5, so the 200 x 100 picture takes 500 x 250 pixels.
    EXPECT_DOUBLE_EQ(canvasOf(w)->scale(), 2.5);
    EXPECT_EQ(canvasOf(w)->size(), QSize(500, 250));
}

TEST_F(ViewTest, CtrlWheelZoomsAtThePointer)
{
    auto w = makeWindow();
    showPicture(*w, 1000, 2000);
    w->setZoom(100);
    w->paintCanvas(); // the zoom box may have been at 100 already
    // The scroll area has to take in the new canvas size before the bars are set; with a stale
    // range, setValue would clamp the positions wanted below.
    QCoreApplication::processEvents();
    ASSERT_EQ(canvasOf(w)->width(), 1000);
    QScrollBar* h = scrollBarOf(w, Qt::Horizontal);
    QScrollBar* v = scrollBarOf(w, Qt::Vertical);
    h->setValue(100);
    v->setValue(50);
    // Stops here if a bar was clamped, since the zoom arithmetic below starts from exactly these
    // positions.
    ASSERT_EQ(h->value(), 100);
    ASSERT_EQ(v->value(), 50);

    // 1000 -> 1110 pixels: x 100 * 1.11 = 111 (+11), y 50 * 1.11 = 55.50000000000001 -> 56 (+6).
    wheel(canvasOf(w), QPoint(0, 120), QPoint(100, 50), Qt::ControlModifier);
    EXPECT_EQ(zoomBoxOf(w)->value(), 111);
    EXPECT_EQ(canvasOf(w)->width(), 1110);
    EXPECT_EQ(h->value(), 111);
    EXPECT_EQ(v->value(), 56);
    EXPECT_EQ(state(w).scroll_values.at(Qt::Horizontal).at(QString()), 111.0);
    EXPECT_EQ(state(w).scroll_values.at(Qt::Vertical).at(QString()), 56.0);

    // A negative delta zooms out; the bars follow the shrinking canvas.
    wheel(canvasOf(w), QPoint(0, -120), QPoint(100, 50), Qt::ControlModifier);
    // 111 * 0.9 = 99.9 rounds down to 99, so one notch in and one notch out do not return to 100.
    EXPECT_EQ(zoomBoxOf(w)->value(), 99);
}

TEST_F(ViewTest, FitComputationsOnAFixedArea)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // A fixed size makes the expected percentages computable; they follow from a usable area of
    // 800 x 600.
    w->centralWidget()->resize(802, 602);
    struct Case
    {
        int width;
        int height;
        int mode;
        int expected;
    };
    // Fit window takes the smaller ratio, cut to a whole percent: 1600 x 900 gives min(0.5,
    // 0.667), so 50, and 900 x 1600 gives min(0.889, 0.375), so 37. Fit width ignores the height:
    // 800 / 400 gives 200, although the picture is then far taller than the area.
    const Case cases[] = {
        {1600, 900, MainWindow::FIT_WINDOW, 50},
        {900, 1600, MainWindow::FIT_WINDOW, 37},
        {400, 1600, MainWindow::FIT_WIDTH, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        showPicture(*w, c.width, c.height);
        // The mode is written straight into the state so that adjustScale is tested without the
        // menu actions.
        state(w).zoomMode = c.mode;
        w->adjustScale();
        EXPECT_EQ(zoomBoxOf(w)->value(), c.expected);
        EXPECT_EQ(state(w).zoom_values.at(QString()), std::make_pair(c.mode, c.expected));
    }
    // The initial adjustment always fits the window and keeps the mode.
    showPicture(*w, 1600, 900);
    state(w).zoomMode = MainWindow::FIT_WIDTH;
    w->adjustScale(true);
    EXPECT_EQ(zoomBoxOf(w)->value(), 50);
    EXPECT_EQ(state(w).zoomMode, MainWindow::FIT_WIDTH);
    EXPECT_EQ(state(w).zoom_values.at(QString()), std::make_pair(MainWindow::FIT_WIDTH, 50));

    // Without an image on the canvas there is nothing to fit.
    canvasOf(w)->resetState();
    zoomBoxOf(w)->setValue(77);
    w->adjustScale();
    EXPECT_EQ(zoomBoxOf(w)->value(), 77);
}

TEST_F(ViewTest, FitActionsSwitchModes)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // The fit actions must be enabled for trigger to have any effect, and no file is loaded here.
    w->toggleActions(true);
    w->centralWidget()->resize(802, 602);
    showPicture(*w, 400, 300);

    trigger(w, "fitWidth");
    EXPECT_TRUE(action(w, "fitWidth")->isChecked());
    EXPECT_FALSE(action(w, "fitWindow")->isChecked());
    EXPECT_EQ(shownZoomMode(w), MainWindow::FIT_WIDTH);
    EXPECT_EQ(zoomBoxOf(w)->value(), 200);

    trigger(w, "fitWindow");
    EXPECT_FALSE(action(w, "fitWidth")->isChecked());
    EXPECT_EQ(shownZoomMode(w), MainWindow::FIT_WINDOW);
    EXPECT_EQ(zoomBoxOf(w)->value(), 200); // min(800 / 400, 600 / 300)

    // Unchecking the fit action means manual zoom at 100 %.
    trigger(w, "fitWindow");
    EXPECT_FALSE(action(w, "fitWindow")->isChecked());
    EXPECT_EQ(shownZoomMode(w), MainWindow::MANUAL_ZOOM);
    EXPECT_EQ(zoomBoxOf(w)->value(), 100);
}

TEST_F(ViewTest, ResizeRefitsOnlyInFitModes)
{
    auto w = makeWindow();
    showPicture(*w, 400, 400);
    w->resize(700, 600);
    QCoreApplication::processEvents();
    // Compared only with later values, because the room left for the canvas depends on the real
    // layout of the shown window.
    const int fitted = zoomBoxOf(w)->value();

    // A typed value lasts until the next resize, which refits.
    zoomBoxOf(w)->setValue(300);
    EXPECT_EQ(shownZoomMode(w), MainWindow::FIT_WINDOW);
    w->resize(900, 800);
    QCoreApplication::processEvents();
    EXPECT_NE(zoomBoxOf(w)->value(), 300);
    // The larger window must give a larger zoom, which shows that the fit was computed anew for
    // the new size.
    EXPECT_GT(zoomBoxOf(w)->value(), fitted);

    // Unlike typing in the box, setZoom switches to manual mode, so the next resize leaves the
    // value alone.
    w->setZoom(300);
    w->resize(700, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(zoomBoxOf(w)->value(), 300);
}

TEST_F(ViewTest, WheelScrollsTwelveStepsPerNotchAndRemembersBothBars)
{
    auto w = makeWindow();
    showPicture(*w, 3000, 3000);
    w->setZoom(100);
    w->paintCanvas(); // the zoom box may have been at 100 already
    QCoreApplication::processEvents();
    QScrollBar* h = scrollBarOf(w, Qt::Horizontal);
    QScrollBar* v = scrollBarOf(w, Qt::Vertical);
    // Pins the step so that the distance is known: one notch is 12 steps of 20, which is 240.
    v->setSingleStep(20);
    // A position other than zero shows that a purely vertical wheel leaves this bar in place yet
    // still records its value.
    h->setValue(30);

    wheel(canvasOf(w), QPoint(0, -120), QPoint(10, 10));
    EXPECT_EQ(v->value(), 240);
    EXPECT_EQ(h->value(), 30);
    EXPECT_EQ(state(w).scroll_values.at(Qt::Vertical).at(QString()), 240.0);
    EXPECT_EQ(state(w).scroll_values.at(Qt::Horizontal).at(QString()), 30.0);

    // The memory keeps the computed value; the bar clamps and truncates.
    w->setScroll(Qt::Vertical, 1e9);
    EXPECT_EQ(v->value(), v->maximum());
    EXPECT_EQ(state(w).scroll_values.at(Qt::Vertical).at(QString()), 1e9);
    w->setScroll(Qt::Horizontal, 40.9);
    EXPECT_EQ(h->value(), 40);
    EXPECT_EQ(state(w).scroll_values.at(Qt::Horizontal).at(QString()), 40.9);
}

TEST_F(ViewTest, EnableKeepPrevScale)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // Running true and then false checks both setting and clearing, whatever the configured
    // default is.
    for (const bool enabled : {true, false}) {
        w->enableKeepPrevScale(enabled);
        EXPECT_EQ(state(w)._config["keep_prev_scale"], enabled);
        EXPECT_EQ(action(w, "keepPrevScale")->isChecked(), enabled);
    }
}

TEST_F(ViewTest, ZoomAndScrollComeBackPerFile)
{
    writeImage(imagePath("a.png"), 2000, 2000);
    writeImage(imagePath("b.png"), 300, 200);
    auto w = makeWindow();
    ASSERT_TRUE(openAndWait(*w, imagePath("a.png")));
    w->setZoom(150);
    // At 150 % the picture is 3000 pixels wide and high; the bars need their new range before the
    // wheel can move them.
    QCoreApplication::processEvents();
    wheel(canvasOf(w), QPoint(0, -120), QPoint(10, 10));
    const int scrolled = scrollBarOf(w, Qt::Vertical)->value();
    // With a position of zero, the comparison at the end would pass without anything being
    // restored.
    ASSERT_GT(scrolled, 0);

    // Opening another file in between means a's zoom and position must come from the per-file
    // memory.
    ASSERT_TRUE(openAndWait(*w, imagePath("b.png")));
    ASSERT_TRUE(openAndWait(*w, imagePath("a.png")));
    QCoreApplication::processEvents();
    EXPECT_EQ(zoomBoxOf(w)->value(), 150);
    EXPECT_EQ(scrollBarOf(w, Qt::Vertical)->value(), scrolled);
}

TEST_F(ViewTest, BrightnessIsRememberedPerFileAndCarriedByKeepPrevious)
{
    writeImage(imagePath("a.png"), 20, 20);
    writeImage(imagePath("b.png"), 20, 20);
    writeImage(imagePath("c.png"), 20, 20);
    Json config = defaultConfig();
    // Turned off so that b, opened after a, shows its own unchanged pixels.
    config["keep_prev_brightness"] = false;
    auto w = makeWindow(config);

    // Without an open file the action does nothing (no dialog).
    w->brightnessContrast();

    ASSERT_TRUE(openAndWait(*w, imagePath("a.png")));
    const QByteArray loadedData = *state(w).embeddedImageData();
    // Must be set up before the trigger, because the modal dialog runs inside it and the test
    // could not reach the sliders otherwise.
    answerDialog([](QDialog* dialog) {
        auto* bc = qobject_cast<BrightnessContrastDialog*>(dialog);
        ASSERT_NE(bc, nullptr);
        bc->slider_brightness->setValue(75);
        // Leaving with Escape does not undo the slider: the checks below still expect 75 in the
        // memory and the brighter picture on the canvas.
        QTest::keyClick(bc, Qt::Key_Escape);
    });
    action(w, "brightnessContrast")->setEnabled(true);
    trigger(w, "brightnessContrast");
    const auto stored = state(w).brightnessContrast_values.at(imagePath("a.png"));
    EXPECT_EQ(stored.first, 75);
    EXPECT_EQ(stored.second, 50);
    // The picture is brighter (100 * 1.5), the image data stays the loaded one.
    EXPECT_EQ(state(w).canvasState().shownTile({0, 0, 0}).pixelColor(5, 5).red(), 150);
    EXPECT_EQ(*state(w).embeddedImageData(), loadedData);

    // A second opening shows the sliders where they were left.
    int shownBrightness = -1;
    answerDialog([&](QDialog* dialog) {
        shownBrightness = static_cast<BrightnessContrastDialog*>(dialog)->slider_brightness->value();
        dialog->reject();
    });
    trigger(w, "brightnessContrast");
    EXPECT_EQ(shownBrightness, 75);

    // Per file: b has nothing of its own.
    ASSERT_TRUE(openAndWait(*w, imagePath("b.png")));
    EXPECT_EQ(state(w).canvasState().shownTile({0, 0, 0}).pixelColor(5, 5).red(), 100);
    ASSERT_TRUE(openAndWait(*w, imagePath("a.png")));
    EXPECT_EQ(state(w).canvasState().shownTile({0, 0, 0}).pixelColor(5, 5).red(), 150);

    // Keep-previous brightness: c takes a's brightness (a is the first recent file).
    state(w)._config["keep_prev_brightness"] = true;
    ASSERT_TRUE(openAndWait(*w, imagePath("c.png")));
    const auto carried = state(w).brightnessContrast_values.at(imagePath("c.png"));
    EXPECT_EQ(carried.first, 75);
    // Only the brightness is carried over; the contrast stays unset, which is not the same as the
    // stored 50 that a has.
    EXPECT_FALSE(carried.second.has_value());
    EXPECT_EQ(state(w).canvasState().shownTile({0, 0, 0}).pixelColor(5, 5).red(), 150);
}

} // namespace
} // namespace markora::test
