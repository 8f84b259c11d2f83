// Vertex markers painted on an antialiased, scaled painter come out as the marker path does.
#include "core/shape.h"
#include "core/skeleton.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace markora;

namespace {

class ShapeMarkers : public ::testing::Test
{
protected:
    void SetUp() override { saved = Shape::defaults; }
    void TearDown() override { Shape::defaults = saved; }
    Shape::Defaults saved;
};

// Paints with the canvas's settings; `pathRoute` asks for the marker path (source-atop equals
// source-over on the opaque image, and makes the shape paint its markers as one path).
QImage paint(Shape& shape, double scale, QPointF shift, bool pathRoute, bool vertices = true)
{
    QImage image(80, 80, QImage::Format_ARGB32);
    image.fill(QColor(120, 140, 160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.translate(shift);
    if (pathRoute)
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    Shape::defaults.scale = scale;
    shape.paint(painter, shape.points, vertices, Shape::defaults);
    return image;
}

int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

} // namespace

TEST_F(ShapeMarkers, StampedMarkersMatchTheMarkerPath)
{
    struct Case
    {
        const char* name;
        double scale;
        QPointF shift;
        int form;
        std::optional<int> highlight;
        int mode;
    };
    const Case cases[] = {
        {"round at 1:1", 1, {0, 0}, Shape::P_ROUND, std::nullopt, Shape::NEAR_VERTEX},
        {"fractional positions", 1, {0.3, 0.61}, Shape::P_ROUND, std::nullopt, Shape::NEAR_VERTEX},
        {"zoomed out", 0.4, {1.1, 2.7}, Shape::P_ROUND, std::nullopt, Shape::NEAR_VERTEX},
        {"zoomed in", 3, {-3.2, -2.9}, Shape::P_ROUND, std::nullopt, Shape::NEAR_VERTEX},
        {"square", 1.25, {0.5, 0.5}, Shape::P_SQUARE, std::nullopt, Shape::NEAR_VERTEX},
        {"near-vertex highlight", 1, {0.2, 0.2}, Shape::P_ROUND, 1, Shape::NEAR_VERTEX},
        {"move-vertex highlight", 1, {0.2, 0.7}, Shape::P_ROUND, -1, Shape::MOVE_VERTEX},
        // Markers cut by the image's left and top edges: negative device positions.
        {"partly outside", 1, {-12.4, -11.6}, Shape::P_ROUND, std::nullopt, Shape::NEAR_VERTEX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape::defaults = saved;
        Shape::defaults.point_type = c.form;
        Shape shape(QStringLiteral("a"));
        shape.points = {{10.2, 10.7}, {50.5, 12}, {45.25, 50.8}, {12, 47.4}};
        shape.close();
        if (c.highlight)
            shape.highlightVertex(*c.highlight, c.mode);
        // Rounding and placement to 1/16 pixel leave a few levels; a marker half a pixel off or of
        // the wrong size or colour differs by far more.
        EXPECT_LE(largestDifference(paint(shape, c.scale, c.shift, false), paint(shape, c.scale, c.shift, true)), 24);
    }
}

TEST_F(ShapeMarkers, KeypointMarkersAndDotsMatchTheirPaths)
{
    struct Case
    {
        const char* name;
        double scale;
        QPointF shift;
        bool vertices; ///< markers with rings, else dots in the pen's colour
        std::optional<int> highlight;
    };
    const Case cases[] = {
        {"markers at 1:1", 1, {0, 0}, true, std::nullopt},
        {"markers zoomed out", 0.4, {1.1, 2.7}, true, std::nullopt},
        {"markers zoomed in", 3, {-3.2, -2.9}, true, std::nullopt},
        {"highlighted marker", 1, {0.2, 0.7}, true, 3},
        {"dots", 1, {0.3, 0.61}, false, std::nullopt},
        {"dots zoomed out", 0.29, {0.45, 1.3}, false, std::nullopt},
        {"dots partly outside", 1, {-10.4, -9.6}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape::defaults = saved;
        Shape shape(QStringLiteral("a"), std::nullopt, QStringLiteral("keypoints"));
        // Visible, hidden, unlabelled (kept where it was before it was unlabelled), visible.
        shape.points = {{10.2, 10.7}, {50.5, 12}, {30, 30}, {12, 47.4}, {45.25, 50.8}};
        shape.visibility = {KEYPOINT_VISIBLE, KEYPOINT_HIDDEN, KEYPOINT_UNLABELLED, KEYPOINT_VISIBLE, KEYPOINT_VISIBLE};
        if (c.highlight)
            shape.highlightVertex(*c.highlight, Shape::NEAR_VERTEX);
        const QImage stamped = paint(shape, c.scale, c.shift, false, c.vertices);
        EXPECT_LE(largestDifference(stamped, paint(shape, c.scale, c.shift, true, c.vertices)), 24);
        const QPoint unlabelled = ((QPointF(30, 30) + c.shift) * c.scale).toPoint();
        if (stamped.rect().contains(unlabelled)) {
            EXPECT_EQ(stamped.pixel(unlabelled), QColor(120, 140, 160).rgb());
        }
    }
}
