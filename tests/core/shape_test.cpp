// Shape: points, closing, geometry, hit-testing, painting rules and deep copies.
#include "core/geometry.h"
#include "core/shape.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace markora;

namespace {

// Restores the class-wide style after tests that change it.
class ShapeTest : public ::testing::Test
{
protected:
    void SetUp() override { saved = Shape::defaults; }
    // Runs after a failed assertion too, so a scale or colour changed by one test doesn't reach
    // the next.
    void TearDown() override { Shape::defaults = saved; }
    Shape::Defaults saved;
};

// Appends to points directly instead of through addPoint, so the shape stays open even if the
// first point is repeated; tests that need a closed shape call close() themselves.
ShapePtr makeShape(const QString& type, std::initializer_list<QPointF> points)
{
    auto shape = std::make_shared<Shape>(QStringLiteral("a"), std::nullopt, type);
    for (const QPointF& p : points)
        shape->points.append(p);
    return shape;
}

// Renders the shape at scale 1 onto a white canvas so painted pixels can be inspected.
QImage render(Shape& shape, int w = 40, int h = 40)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    shape.paint(painter);
    return image;
}

} // namespace

TEST_F(ShapeTest, TypeNullMeansPolygonAndUnknownTypeIsRefusedKeepingTheOldOne)
{
    Shape shape;
    EXPECT_EQ(shape.shape_type(), "polygon");
    // A type other than the default is set first, so that keeping the old type can be told apart
    // from falling back to polygon.
    shape.setShapeType("circle");
    try {
        shape.setShapeType("ellipse");
        FAIL() << "an unknown type was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unexpected shape_type: ellipse");
    }
    // The refused call must leave the shape unchanged, so the type has to be checked before it is
    // stored.
    EXPECT_EQ(shape.shape_type(), "circle");
    // A null string is a valid argument and resets the type to polygon.
    shape.setShapeType(QString());
    EXPECT_EQ(shape.shape_type(), "polygon");
    EXPECT_THROW(Shape(std::nullopt, std::nullopt, QString("")), std::invalid_argument);
    for (const QString& type : Shape::SHAPE_TYPES)
        EXPECT_NO_THROW(Shape(std::nullopt, std::nullopt, type));
}

TEST_F(ShapeTest, AddingTheFirstPointAgainClosesWithoutAppendingForEveryType)
{
    for (const QString& type : Shape::SHAPE_TYPES) {
        Shape shape(std::nullopt, std::nullopt, type);
        shape.addPoint({1, 2});
        // Equal to the first point, so it sets the closed state and the size stays 1.
        shape.addPoint({1, 2});
        EXPECT_TRUE(shape.isClosed()) << type.toStdString();
        EXPECT_EQ(shape.size(), 1) << type.toStdString();
        shape.setOpen();
        // Differs from the first point and is appended. This holds even for types whose
        // canAddPoint() is false, such as point: addPoint doesn't enforce that limit.
        shape.addPoint({3, 4});
        EXPECT_FALSE(shape.isClosed());
        EXPECT_EQ(shape.size(), 2);
    }
}

TEST_F(ShapeTest, PointEditingAndNegativeIndices)
{
    auto shape = makeShape("polygon", {{0, 0}, {10, 0}, {10, 10}});
    // Negative indices count from the end: with three points, -1 is index 2 and the valid range is
    // -3 to 2. The operator returns a reference, so it can also be assigned to.
    EXPECT_EQ((*shape)[-1], QPointF(10, 10));
    (*shape)[-1] = QPointF(5, 5);
    EXPECT_EQ(shape->points[2], QPointF(5, 5));
    EXPECT_THROW((*shape)[3], std::out_of_range);
    EXPECT_THROW((*shape)[-4], std::out_of_range);

    // The new point goes in front of the old index 1, which moves up by one.
    shape->insertPoint(1, {5, -1});
    EXPECT_EQ(shape->points, (QVector<QPointF> {{0, 0}, {5, -1}, {10, 0}, {5, 5}}));
    shape->removePoint(-1);
    // After the last point is removed, -1 means (10,0), which moves to (11,1).
    shape->moveVertexBy(-1, {1, 1});
    EXPECT_EQ(shape->points, (QVector<QPointF> {{0, 0}, {5, -1}, {11, 1}}));
    EXPECT_EQ(shape->popPoint(), QPointF(11, 1));
    shape->popPoint();
    shape->popPoint();
    // Three pops have emptied the shape; a further one returns an empty optional and doesn't
    // throw.
    EXPECT_FALSE(shape->popPoint().has_value());

    EXPECT_TRUE(Shape(std::nullopt, std::nullopt, "polygon").canAddPoint());
    EXPECT_TRUE(Shape(std::nullopt, std::nullopt, "linestrip").canAddPoint());
    for (const char* type : {"rectangle", "circle", "line", "point"})
        EXPECT_FALSE(Shape(std::nullopt, std::nullopt, type).canAddPoint()) << type;
}

TEST_F(ShapeTest, RectangleFromLineIsNotNormalisedButAreaIsTheSameBothWays)
{
    // The first point stays the origin and the size is a plain difference, 2 - 10 = -8 and 4 - 10
    // = -6, so callers must expect negative sizes.
    const QRectF r = Shape::getRectFromLine({10, 10}, {2, 4});
    EXPECT_EQ(r.topLeft(), QPointF(10, 10));
    EXPECT_EQ(r.width(), -8);
    EXPECT_EQ(r.height(), -6);

    auto forward = makeShape("rectangle", {{2, 4}, {10, 10}});
    auto backward = makeShape("rectangle", {{10, 10}, {2, 4}});
    // boundingRect, in contrast, is normalised: both corner orders give (2,4) with size 8 by 6.
    // Hit tests and painted pixels must agree as well.
    EXPECT_EQ(forward->boundingRect(), backward->boundingRect());
    EXPECT_EQ(forward->boundingRect(), QRectF(2, 4, 8, 6));
    for (const QPointF p : {QPointF(5, 5), QPointF(9, 9), QPointF(1, 5), QPointF(5, 11)})
        EXPECT_EQ(forward->containsPoint(p), backward->containsPoint(p));
    EXPECT_TRUE(backward->containsPoint({5, 5}));
    EXPECT_EQ(render(*forward), render(*backward));
}

TEST_F(ShapeTest, CircleRectAndHitTest)
{
    // The first point is the centre and the second lies on the rim. The offset (3,4) gives radius
    // 5, hence a square of side 10 starting at (5,5).
    EXPECT_EQ(Shape::getCircleRectFromLine({{10, 10}, {13, 14}}), QRectF(5, 5, 10, 10));
    // With fewer or more than two points the helper returns an empty optional.
    EXPECT_FALSE(Shape::getCircleRectFromLine({{10, 10}}).has_value());
    EXPECT_FALSE(Shape::getCircleRectFromLine({{1, 1}, {2, 2}, {3, 3}}).has_value());

    auto circle = makeShape("circle", {{20, 20}, {20, 30}});
    // The radius is 10: (27,27) lies about 9.9 from the centre and (28,28) about 11.3. Both are
    // inside the bounding square, so a test against the square alone would fail here.
    EXPECT_TRUE(circle->containsPoint({27, 27}));
    EXPECT_FALSE(circle->containsPoint({28, 28}));

    // One point (still being drawn): only the marker is painted, nothing is hit.
    auto started = makeShape("circle", {{20, 20}});
    EXPECT_TRUE(started->makePath().isEmpty());
    EXPECT_FALSE(started->containsPoint({20, 20}));
    const QImage image = render(*started);
    EXPECT_NE(image.pixel(20, 20), qRgb(255, 255, 255));
    // The default marker is 8 wide and reaches 4 from its centre, so a pixel 8 below must stay
    // white.
    EXPECT_EQ(image.pixel(20, 28), qRgb(255, 255, 255));
}

TEST_F(ShapeTest, RectangleOrCircleWithMoreThanTwoPointsUsesTheFirstTwo)
{
    auto rect = makeShape("rectangle", {{0, 0}, {10, 10}, {30, 30}});
    EXPECT_EQ(rect->boundingRect(), QRectF(0, 0, 10, 10));
    // If the third point stretched the box to (30,30), this point would be inside.
    EXPECT_FALSE(rect->containsPoint({20, 20}));
    // getCircleRectFromLine refuses three points, so the shape has to pick out the first two
    // itself. Their distance of 5 gives a square of side 10.
    auto circle = makeShape("circle", {{20, 20}, {20, 25}, {0, 0}});
    EXPECT_EQ(circle->boundingRect(), QRectF(15, 15, 10, 10));
    EXPECT_NO_THROW(render(*rect));
    EXPECT_NO_THROW(render(*circle));
}

TEST_F(ShapeTest, OpenPathsContainNothingButPolygonsTheirInterior)
{
    // The polygon was not closed with close(), yet its interior counts: hit-testing doesn't depend
    // on the closed state.
    EXPECT_TRUE(makeShape("polygon", {{0, 0}, {10, 0}, {10, 10}, {0, 10}})->containsPoint({5, 5}));
    // In this and the next two checks the tested point lies exactly on the shape, so the refusal
    // doesn't come from a miss.
    EXPECT_FALSE(makeShape("line", {{0, 0}, {10, 10}})->containsPoint({5, 5}));
    EXPECT_FALSE(makeShape("point", {{5, 5}})->containsPoint({5, 5}));
    EXPECT_FALSE(makeShape("linestrip", {{0, 0}, {10, 10}})->containsPoint({5, 5}));
    Shape empty;
    EXPECT_TRUE(empty.makePath().isEmpty());
    EXPECT_FALSE(empty.containsPoint({0, 0}));
    EXPECT_FALSE(empty.nearestVertex({0, 0}, 100).has_value());
    EXPECT_FALSE(empty.nearestEdge({0, 0}, 100).has_value());
    const QImage blank = render(empty);
    // Size and format must match the defaults of render(), because QImage comparison takes both
    // into account.
    EXPECT_EQ(blank, [] {
        QImage i(40, 40, QImage::Format_ARGB32);
        i.fill(Qt::white);
        return i;
    }());
}

TEST_F(ShapeTest, MoveByTranslatesEveryPoint)
{
    auto shape = makeShape("polygon", {{0, 0}, {10, 0}, {10, 10}});
    shape->moveBy({2.5, -1});
    EXPECT_EQ(shape->points, (QVector<QPointF> {{2.5, -1}, {12.5, -1}, {12.5, 9}}));
}

TEST_F(ShapeTest, NearestVertexTieAndEpsilonRules)
{
    auto shape = makeShape("polygon", {{0, 0}, {10, 0}, {20, 0}});
    EXPECT_EQ(shape->nearestVertex({5, 0}, 5), 0); // equal distance: lower index, exactly epsilon qualifies
    // Vertex 2 is 4 away and vertex 1 is 6 away, outside epsilon.
    EXPECT_EQ(shape->nearestVertex({16, 0}, 5), 2);
    EXPECT_FALSE(shape->nearestVertex({5, 0}, 4.999).has_value());
    // All three vertices are within epsilon here; the nearest wins, not the first that qualifies.
    EXPECT_EQ(shape->nearestVertex({9, 1}, 100), 1);
}

TEST_F(ShapeTest, NearestEdgeIncludesTheClosingEdge)
{
    auto square = makeShape("linestrip", {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(square->nearestEdge({-1, 5}, 2), 0); // last to first, also for a line strip
    // Edge i runs from point i - 1 to point i, so edge 1 is (0,0) to (10,0). Inserting a point at
    // the returned index therefore splits that edge.
    EXPECT_EQ(square->nearestEdge({5, -1}, 2), 1);
    EXPECT_EQ(square->nearestEdge({11, 5}, 2), 2);
    EXPECT_FALSE(square->nearestEdge({5, 5}, 2).has_value());
    EXPECT_EQ(square->nearestEdge({5, 5}, 5), 0); // four edges at 5: the first wins

    // Two points give the same segment twice, as edges 0 and 1. Both are 1 away, which equals
    // epsilon and qualifies, and the lower index wins.
    EXPECT_EQ(makeShape("line", {{0, 0}, {10, 0}})->nearestEdge({5, 1}, 1), 0);
    auto one = makeShape("point", {{3, 3}});
    // The single edge joins the point to itself. distancetoline gives 0 for such a segment, so the
    // edge matches from anywhere, even with epsilon 0.
    EXPECT_EQ(one->nearestEdge({100, -50}, 0), 0);
    EXPECT_EQ(one->nearestEdge({3, 3}, 0), 0);
}

TEST(Geometry, DistanceToSegment)
{
    const std::pair<QPointF, QPointF> seg {{0, 0}, {10, 0}};
    struct Case
    {
        QPointF point;
        double expected;
    };
    // Above or below the segment the perpendicular distance counts. Past an end it is the distance
    // to that end: (-3,4) is 3 and 4 away from (0,0), hence 5.
    const Case cases[] = {
        {{5, 3}, 3},
        {{-3, 4}, 5},
        {{13, 4}, 5},
        {{0, 0}, 0},
        {{10, -2}, 2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(distancetoline(c.point, seg), c.expected) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(distancetoline({7, 7}, {{2, 2}, {2, 2}}), 0);
    // The point projects before the segment's start, so the distance to (1e8,0) is expected
    // despite the large coordinates.
    EXPECT_DOUBLE_EQ(distancetoline({0, 1}, {{1e8, 0}, {1e8 + 1, 1}}), std::hypot(1e8, 1));
    EXPECT_DOUBLE_EQ(distance({3, -4}), 5);
    // Double precision: a single-precision computation loses the 0.001.
    EXPECT_NEAR(distancetoline({1e6 + 0.5, 0.001}, {{1e6, 0}, {1e6 + 1, 0}}), 0.001, 1e-9);
}

TEST_F(ShapeTest, PenWidthRoundsHalvesToEven)
{
    struct Case
    {
        double scale;
        int width;
    };
    // The widths fit 2 / scale, rounded, with a minimum of 1. Scale 0.8 gives 2.5 and must become
    // 2, where rounding halves up would give 3; 4/3 gives 1.5 and also becomes 2; 4 gives 0.5,
    // which rounds to 0 and is raised to 1.
    const Case cases[] = {{1, 2}, {0.5, 4}, {0.8, 2}, {4.0 / 3.0, 2}, {2, 1}, {4, 1}, {8, 1}};
    for (const Case& c : cases) {
        Shape::defaults.scale = c.scale;
        auto shape = makeShape("line", {{5, 5}, {30, 5}});
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        shape->paint(painter);
        // Reads the pen that paint leaves on the painter, so this check relies on paint not
        // restoring the earlier pen.
        EXPECT_EQ(painter.pen().width(), c.width) << "scale " << c.scale;
    }
}

TEST_F(ShapeTest, MarkerSizesAndForms)
{
    Shape::defaults.scale = 2;
    auto shape = makeShape("polygon", {{10, 10}, {30, 10}});
    // Draws one marker into a fresh path, so that the bounding rectangle belongs to that marker
    // alone.
    const auto marker = [&](int i) {
        QPainterPath path;
        shape->drawVertex(path, i);
        return path;
    };
    // Size 8 divided by scale 2 gives 4, centred on the vertex at (10,10).
    EXPECT_EQ(marker(0).boundingRect(), QRectF(8, 8, 4, 4));
    shape->highlightVertex(0, Shape::NEAR_VERTEX);
    // The near-vertex highlight makes the marker 4 times as wide, 16 in place of 4.
    EXPECT_EQ(marker(0).boundingRect(), QRectF(2, 2, 16, 16));
    EXPECT_FALSE(marker(0).contains(QPointF(2.5, 2.5))); // round
    EXPECT_EQ(marker(1).boundingRect(), QRectF(28, 8, 4, 4));
    shape->highlightVertex(-2, Shape::MOVE_VERTEX); // negative index names the same vertex
    // The move-vertex highlight makes it 1.5 times as wide, 6 in place of 4.
    EXPECT_EQ(marker(0).boundingRect(), QRectF(7, 7, 6, 6));
    // This corner point is about 4.1 from the centre; a circle of radius 3 would leave it out.
    EXPECT_TRUE(marker(0).contains(QPointF(7.1, 7.1))); // square
    shape->highlightClear();
    // Clearing drops the highlighted vertex but keeps the mode, so the mode alone doesn't tell
    // whether a highlight is active.
    EXPECT_EQ(shape->highlightMode(), Shape::MOVE_VERTEX);
    EXPECT_EQ(marker(0).boundingRect(), QRectF(8, 8, 4, 4));

    // Keeps the first value of the pair and sets a form that drawing doesn't know. The setter
    // accepts it; the error is raised when the highlighted marker is drawn.
    shape->setHighlightSetting(Shape::MOVE_VERTEX, {shape->highlightSettings().at(Shape::MOVE_VERTEX).first, 7});
    shape->highlightVertex(0, Shape::MOVE_VERTEX);
    EXPECT_THROW(marker(0), std::logic_error);
}

TEST_F(ShapeTest, HighlightFillsEveryMarkerAndColoursFollowSelection)
{
    // Opaque colours, so a painted pixel equals the colour exactly, without blending into the
    // white canvas.
    const QColor vertex(10, 20, 30), hvertex(200, 100, 50), line(0, 0, 255), select(255, 0, 0);
    auto shape = makeShape("point", {{10, 10}, {30, 30}});
    shape->vertex_fill_color = vertex;
    shape->hvertex_fill_color = hvertex;
    shape->line_color = line;
    shape->select_line_color = select;
    EXPECT_EQ(render(*shape).pixelColor(30, 30), vertex);
    shape->highlightVertex(0, Shape::MOVE_VERTEX);
    EXPECT_EQ(render(*shape).pixelColor(30, 30), hvertex); // the marker that is not highlighted too
    shape->highlightClear();

    auto edge = makeShape("line", {{2, 20}, {38, 20}});
    edge->line_color = line;
    edge->select_line_color = select;
    EXPECT_EQ(render(*edge).pixelColor(20, 20), line);
    edge->selected = true;
    EXPECT_EQ(render(*edge).pixelColor(20, 20), select);
}

TEST_F(ShapeTest, FillUsesTheSelectionStateAndClassDefaultsApplyToShapesWithoutOwnColour)
{
    auto shape = makeShape("polygon", {{2, 2}, {38, 2}, {38, 38}, {2, 38}});
    shape->close();
    shape->fill = true;
    shape->fill_color = QColor(0, 0, 200);
    shape->select_fill_color = QColor(200, 0, 0);
    EXPECT_EQ(render(*shape).pixelColor(20, 20), QColor(0, 0, 200));
    shape->selected = true;
    EXPECT_EQ(render(*shape).pixelColor(20, 20), QColor(200, 0, 0));

    auto plain = makeShape("polygon", {{2, 2}, {38, 2}, {38, 38}});
    plain->fill = true;
    // Changed after the shape was made: a shape without its own colour looks the default up when
    // asked and holds no copy from construction.
    Shape::defaults.fill_color = QColor(0, 100, 0);
    EXPECT_EQ(plain->fillColor(), QColor(0, 100, 0));
    // This triangle was not closed with close() and is filled all the same.
    EXPECT_EQ(render(*plain).pixelColor(30, 10), QColor(0, 100, 0));
    plain->fill_color = QColor(1, 2, 3);
    Shape::defaults.fill_color = QColor(9, 9, 9);
    EXPECT_EQ(plain->fillColor(), QColor(1, 2, 3));
    EXPECT_EQ(Shape().fillColor(), QColor(9, 9, 9));
}

TEST_F(ShapeTest, DefaultStyle)
{
    EXPECT_EQ(DEFAULT_LINE_COLOR, QColor(0, 255, 0, 128));
    EXPECT_EQ(DEFAULT_SELECT_FILL_COLOR, QColor(0, 255, 0, 155));
    Shape shape(QStringLiteral("x"), QColor(1, 2, 3));
    EXPECT_EQ(shape.lineColor(), QColor(1, 2, 3));
    EXPECT_EQ(shape.fillColor(), DEFAULT_FILL_COLOR);
    EXPECT_EQ(shape.hvertexFillColor(), DEFAULT_HVERTEX_FILL_COLOR);
    // This and the next check see the initial style because the fixture undoes the changes other
    // tests make.
    EXPECT_EQ(Shape::defaults.point_type, Shape::P_ROUND);
    EXPECT_EQ(Shape::defaults.point_size, 8);
    EXPECT_EQ(shape.highlightMode(), Shape::NEAR_VERTEX);
    EXPECT_FALSE(shape.isClosed());
}

TEST_F(ShapeTest, CopyIsDeep)
{
    auto original = std::make_shared<Shape>(QStringLiteral("cat"), std::nullopt, "linestrip", Json {{"big", true}}, 3);
    original->points = {{1, 1}, {2, 2}};
    original->other_data["note"] = "x";
    original->fill_color = QColor(1, 1, 1);
    original->selected = true;
    original->close();
    original->highlightVertex(1, Shape::MOVE_VERTEX);

    ShapePtr copy = original->copy();
    ASSERT_NE(copy.get(), original.get());
    EXPECT_EQ(copy->label, original->label);
    EXPECT_EQ(copy->group_id, 3);
    EXPECT_EQ(copy->shape_type(), "linestrip");
    // Interaction state is copied along with the data: closed, selected and the highlighted
    // vertex.
    EXPECT_TRUE(copy->isClosed());
    EXPECT_TRUE(copy->selected);
    EXPECT_EQ(copy->highlightedVertex(), 1);
    EXPECT_EQ(copy->fill_color, QColor(1, 1, 1));

    copy->moveBy({10, 10});
    // Points, flags, other data, colour and type are changed in the copy, then read from the
    // original, so a container shared by the two would show up.
    copy->flags["big"] = false;
    copy->other_data["note"] = "y";
    copy->fill_color = QColor(2, 2, 2);
    copy->setShapeType("polygon");
    EXPECT_EQ(original->points, (QVector<QPointF> {{1, 1}, {2, 2}}));
    EXPECT_EQ(original->flags["big"], true);
    EXPECT_EQ(original->other_data["note"], "x");
    EXPECT_EQ(original->fill_color, QColor(1, 1, 1));
    EXPECT_EQ(original->shape_type(), "linestrip");
}
