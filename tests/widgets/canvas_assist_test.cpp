// Assisted create modes driven by real events on an image with a known disc: each mode ends
// in one ordinary polygon over the disc, and can be cancelled, refused and undone.
#include "canvas_driver.h"

#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace markora {
namespace {

using test::CanvasDriver;
using test::CanvasSetup;
using test::inProgress;
using test::previewLine;
using test::state;

const QPointF CENTRE(100, 80);
constexpr double RADIUS = 45;

QPixmap discImage(QColor background, QColor disc, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(200, 160, format);
    image.fill(background);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(CENTRE, RADIUS, RADIUS);
    p.end();
    return QPixmap::fromImage(image);
}

double iouWithDisc(const Shape& shape)
{
    std::vector<cv::Point> poly;
    for (const QPointF& p : shape.points)
        poly.emplace_back(cvRound(p.x()), cvRound(p.y()));
    cv::Mat drawn = cv::Mat::zeros(160, 200, CV_8UC1);
    cv::fillPoly(drawn, std::vector<std::vector<cv::Point>> {poly}, 255);
    cv::Mat disc = cv::Mat::zeros(160, 200, CV_8UC1);
    cv::circle(disc, cv::Point(100, 80), static_cast<int>(RADIUS), 255, cv::FILLED);
    return static_cast<double>(cv::countNonZero(drawn & disc)) / cv::countNonZero(drawn | disc);
}

class CanvasAssist : public ::testing::Test
{
protected:
    CanvasAssist()
        : setup(200, 160)
        , canvas(setup.canvas)
        , driver(canvas)
    {
        canvas.loadPixmap(discImage(QColor(60, 70, 80), QColor(220, 140, 40)));
        canvas.loadShapes({}); // the snapshot of the opened file, as the window stores it
        canvas.setEditing(false);
        QObject::connect(&canvas, &Canvas::newShape, &canvas, [this] {
            ++finished;
            if (acceptLabel)
                canvas.setLastLabel(QStringLiteral("cat"), nullptr);
            else
                canvas.cancelLastShape();
        });
    }

    /// The one shape made: an ordinary polygon over the disc.
    void expectDiscPolygon()
    {
        ASSERT_EQ(canvas.shapes().size(), 1);
        const Shape& shape = *canvas.shapes().first();
        EXPECT_EQ(shape.shape_type(), QStringLiteral("polygon"));
        EXPECT_EQ(shape.label, QStringLiteral("cat"));
        EXPECT_TRUE(shape.isClosed());
        EXPECT_GE(iouWithDisc(shape), 0.95);
        EXPECT_FALSE(inProgress(canvas));
    }

    void dragBox() { driver.drag(CENTRE - QPointF(55, 55), CENTRE + QPointF(55, 55)); }

    /// Anchors on the disc's edge, counter-clockwise from the right.
    static QPointF rim(int i, int n = 8)
    {
        const double a = 2 * M_PI * i / n;
        return CENTRE + QPointF(RADIUS * std::cos(a), RADIUS * std::sin(a));
    }

    CanvasSetup setup;
    Canvas& canvas;
    CanvasDriver driver;
    int finished = 0;
    bool acceptLabel = true;
};

TEST_F(CanvasAssist, WandClickOutlinesTheRegionAndUndoes)
{
    canvas.setCreateMode(QStringLiteral("wand_polygon"));
    driver.moveClick(CENTRE + QPointF(10, -5));
    EXPECT_EQ(finished, 1);
    expectDiscPolygon();
    canvas.restoreShape();
    EXPECT_TRUE(canvas.shapes().isEmpty());
    // Outside the image nothing happens.
    driver.moveClick(QPointF(250, 80));
    EXPECT_EQ(finished, 1);
}

TEST_F(CanvasAssist, ToolsWorkOnEveryKindOfShownImage)
{
    // Opaque images reach the tools as they are shown; others (an alpha channel, grey levels)
    // are converted first. Each must give the same disc.
    const std::vector<std::pair<const char*, QImage::Format>> formats = {
        {"opaque", QImage::Format_RGB32},
        {"with alpha", QImage::Format_ARGB32},
        {"grey", QImage::Format_Grayscale8},
    };
    canvas.setCreateMode(QStringLiteral("wand_polygon"));
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        canvas.loadPixmap(discImage(QColor(60, 60, 60), QColor(200, 200, 200), format));
        driver.moveClick(CENTRE + QPointF(10, -5));
        expectDiscPolygon();
        canvas.restoreShape();
    }
}

TEST_F(CanvasAssist, AltWheelChangesTheWandToleranceAndReportsIt)
{
    canvas.setCreateMode(QStringLiteral("wand_polygon"));
    QSignalSpy messages(&canvas, &Canvas::statusMessage);
    QSignalSpy zooms(&canvas, &Canvas::zoomRequest);
    const int before = canvas.wandTolerance();
    EXPECT_TRUE(driver.wheel(QPoint(0, 240), Qt::AltModifier));
    EXPECT_GT(canvas.wandTolerance(), before);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().first().toString().contains(QString::number(canvas.wandTolerance())));
    // Qt may deliver an Alt wheel as horizontal; it lowers the tolerance the same way.
    driver.wheel(QPoint(-120 * 100, 0), Qt::AltModifier);
    EXPECT_EQ(canvas.wandTolerance(), 0);
    // Ctrl+wheel still zooms.
    driver.wheel(QPoint(0, 120), Qt::ControlModifier);
    EXPECT_EQ(zooms.size(), 1);
}

TEST_F(CanvasAssist, ToolsSeeTheImageAsShown)
{
    // Disc and background differ by less than the tolerance: the wand floods everything.
    canvas.loadPixmap(discImage(QColor(100, 100, 100), QColor(106, 106, 106)));
    canvas.setWandTolerance(10);
    canvas.setCreateMode(QStringLiteral("wand_polygon"));
    driver.moveClick(CENTRE);
    ASSERT_EQ(canvas.shapes().size(), 1);
    EXPECT_LT(iouWithDisc(*canvas.shapes().first()), 0.5);
    canvas.restoreShape();
    // The same image with contrast raised, as the brightness/contrast dialog shows it.
    canvas.loadPixmap(discImage(QColor(40, 40, 40), QColor(200, 200, 200)), false);
    driver.moveClick(CENTRE);
    expectDiscPolygon();
}

TEST_F(CanvasAssist, BoxProposalIsAcceptedByEnterOrClickAndCancelledByEscape)
{
    canvas.setCreateMode(QStringLiteral("ai_polygon_box"));
    QSignalSpy drawing(&canvas, &Canvas::drawingPolygon);

    dragBox();
    EXPECT_EQ(finished, 0) << "the proposal waits for confirmation";
    ASSERT_FALSE(drawing.isEmpty());
    EXPECT_TRUE(drawing.last().first().toBool());
    driver.key(Qt::Key_Escape);
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(drawing.last().first().toBool());
    EXPECT_TRUE(canvas.shapes().isEmpty());

    dragBox();
    driver.key(Qt::Key_Return);
    EXPECT_EQ(finished, 1);
    expectDiscPolygon();
    canvas.restoreShape();
    EXPECT_TRUE(canvas.shapes().isEmpty());

    dragBox();
    driver.click(CENTRE);
    EXPECT_EQ(finished, 2);
    expectDiscPolygon();
}

TEST_F(CanvasAssist, BoxStrokesRerunAndChangingModeDropsTheProposal)
{
    canvas.setCreateMode(QStringLiteral("ai_polygon_box"));
    dragBox();
    // A background stroke across the disc's right part cuts it off.
    driver.drag(
        CENTRE + QPointF(20, -40), CENTRE + QPointF(20, 40), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(finished, 0);
    driver.key(Qt::Key_Return);
    // GrabCut reran with the stroke: the disc's colour is now background too, so what is
    // offered (if anything) stays left of the stroke.
    ASSERT_LE(canvas.shapes().size(), 1);
    for (const ShapePtr& shape : canvas.shapes()) {
        EXPECT_LT(iouWithDisc(*shape), 0.9);
        for (const QPointF& p : shape->points)
            EXPECT_LE(p.x(), CENTRE.x() + 22);
        canvas.restoreShape();
    }
    const int offered = finished;

    dragBox();
    canvas.setCreateMode(QStringLiteral("polygon"));
    canvas.setCreateMode(QStringLiteral("ai_polygon_box"));
    driver.key(Qt::Key_Return);
    EXPECT_EQ(finished, offered);
    EXPECT_TRUE(canvas.shapes().isEmpty());
}

TEST_F(CanvasAssist, ScissorsFollowTheEdgeAndCloseOnTheFirstAnchor)
{
    canvas.setCreateMode(QStringLiteral("scissors_polygon"));
    for (int i = 0; i < 4; ++i)
        driver.moveClick(rim(i));
    // A stray anchor inside the disc, taken back with Backspace.
    driver.moveClick(CENTRE);
    driver.key(Qt::Key_Backspace);
    for (int i = 4; i < 8; ++i)
        driver.moveClick(rim(i));
    EXPECT_EQ(finished, 0);
    driver.moveClick(rim(0) + QPointF(2, 1)); // near enough to the first anchor closes
    EXPECT_EQ(finished, 1);
    expectDiscPolygon();
    canvas.restoreShape();
    EXPECT_TRUE(canvas.shapes().isEmpty());
}

TEST_F(CanvasAssist, ScissorsCancelAndRefusedLabelLeaveNothing)
{
    canvas.setCreateMode(QStringLiteral("scissors_polygon"));
    QSignalSpy drawing(&canvas, &Canvas::drawingPolygon);
    driver.moveClick(rim(0));
    driver.moveClick(rim(2));
    driver.key(Qt::Key_Escape);
    EXPECT_FALSE(drawing.last().first().toBool());
    driver.moveClick(rim(4));
    EXPECT_EQ(finished, 0) << "a new first anchor, not the old path";
    driver.key(Qt::Key_Backspace); // the only anchor: nothing left in progress
    EXPECT_FALSE(drawing.last().first().toBool());

    acceptLabel = false;
    for (int i = 0; i < 8; ++i)
        driver.moveClick(rim(i));
    driver.moveClick(rim(0));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(canvas.shapes().isEmpty());
    EXPECT_FALSE(inProgress(canvas));
    EXPECT_FALSE(canvas.isShapeRestorable());
}

} // namespace
} // namespace markora
