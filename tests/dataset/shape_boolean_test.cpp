// Boolean edits and conversions of shapes: a seeded property test of many random edits against
// the area identity and Boost.Geometry's validity, the result types, splits, and conversions
// that keep exactly the pixels shape_to_mask draws.
#include "dataset/shape_boolean.h"
#include "dataset/shape_conversion.h"
#include "dataset/shape_raster.h"

#include "support/masks.h"

#include <boost/geometry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace markora;
using markora::test::blobs;
using markora::test::sameMat;
namespace bg = boost::geometry;

namespace {

// Leaves group, flags and mask at their defaults; tests that need them set them afterwards.
ShapeRecord shape(const QString& type, const QVector<QPointF>& points, const QString& label = "a")
{
    ShapeRecord r;
    r.label = label;
    r.shape_type = type;
    r.points = points;
    return r;
}

ShapeRecord rect(double x0, double y0, double x1, double y1, const QString& label = "a")
{
    return shape("rectangle", {{x0, y0}, {x1, y1}}, label);
}

/// A random shape that encloses an area: a star-shaped polygon (never crossing itself), a
/// rectangle or a circle, somewhere in a 100 × 100 field.
ShapeRecord randomArea(std::mt19937& random)
{
    std::uniform_real_distribution<double> at(0, 100), size(2, 40), unit(0, 1);
    const QPointF centre(at(random), at(random));
    // A polygon, a rectangle or a circle, each picked by one remainder of the division by 3. A
    // polygon starts with 3 to 14 angles.
    switch (random() % 3) {
    case 0: {
        const int n = 3 + int(random() % 12);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i)
            angles.push_back(unit(random) * 2 * M_PI);
        // Sorted angles take the corners once around the centre, which keeps the edges from
        // crossing whatever the radii. Equal angles are dropped because two corners on one ray
        // could make the outline fold back on itself.
        std::sort(angles.begin(), angles.end());
        angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
        QVector<QPointF> points;
        for (const double a : angles) {
            const double r = size(random);
            points.append(centre + r * QPointF(std::cos(a), std::sin(a)));
        }
        return shape("polygon", points);
    }
    case 1:
        return rect(centre.x(), centre.y(), centre.x() + size(random), centre.y() + size(random));
    default:
        // A circle is its centre and a point on its rim, so the drawn offset, 2 to 40, is the
        // radius.
        return shape("circle", {centre, centre + QPointF(size(random), 0)});
    }
}

/// The pixels of every shape's shape_to_mask, or-ed together, over `box`.
cv::Mat drawn(const QVector<ShapeRecord>& shapes, const QRect& box)
{
    // `box` sets both the size and the origin of the result: element (0, 0) is the box's top-left
    // pixel. bitwise_or needs equal sizes, so every mask is rendered over the same box.
    cv::Mat all = cv::Mat::zeros(box.height(), box.width(), CV_8UC1);
    for (const ShapeRecord& s : shapes)
        cv::bitwise_or(all, shape_pixels(s).toMat(box), all);
    return all;
}

} // namespace

TEST(ShapeBoolean, TenThousandRandomEditsAreValidAndKeepTheAreaIdentity)
{
    // The fixed seed repeats the same sequence in each run, so the index printed by a failed
    // assertion identifies the edit.
    std::mt19937 random(20270101);
    int holes = 0, pieces = 0;
    for (int i = 0; i < 10000; ++i) {
        // Both shapes are drawn before the try, so a skipped edit still uses up its random
        // numbers.
        ShapeRecord a = randomArea(random), b = randomArea(random);
        std::vector<geometry::MultiPolygon> areas;
        try {
            areas = {geometry::area_of(a), geometry::area_of(b)};
        } catch (const std::invalid_argument&) {
            continue; // a random star whose points happen to lie on one line
        }
        const geometry::MultiPolygon u = combine_areas(BooleanOp::Union, areas);
        // Shapes that lie apart give an empty intersection of area 0, which still fits the
        // identities below. boolean_edit, in contrast, refuses an empty result.
        const geometry::MultiPolygon n = combine_areas(BooleanOp::Intersect, areas);
        const geometry::MultiPolygon d = combine_areas(BooleanOp::Subtract, areas);
        std::string why;
        ASSERT_TRUE(bg::is_valid(u, why)) << i << ": " << why;
        ASSERT_TRUE(bg::is_valid(n, why)) << i << ": " << why;
        ASSERT_TRUE(bg::is_valid(d, why)) << i << ": " << why;
        const double A = bg::area(areas[0]), B = bg::area(areas[1]);
        // The tolerance grows with the shapes: for areas adding up to 2000 it is 0.002.
        const double tolerance = 1e-6 * (A + B);
        // The union counts the shared part once and the intersection adds it again. Two 10 × 10
        // squares sharing 5 × 5 give 175 + 25 = 200 here, and 75 + 25 = 100 for the subtraction in
        // the next line.
        ASSERT_NEAR(bg::area(u) + bg::area(n), A + B, tolerance) << i;
        ASSERT_NEAR(bg::area(d) + bg::area(n), A, tolerance) << i;

        // The shapes made of the union follow the type rules (checked on every tenth edit).
        if (i % 10)
            continue;
        // 77 is the group offered for results in several pieces.
        const QVector<ShapeRecord> made = boolean_edit(BooleanOp::Union, {a, b}, 77);
        // A polygon shape has no place for a hole, so one hole anywhere in the result turns all of
        // it into a single mask, even when it has several parts.
        const bool hasHoles = std::any_of(u.begin(), u.end(), [](const auto& p) { return !p.inners().empty(); });
        if (hasHoles) {
            ++holes;
            ASSERT_EQ(made.size(), 1);
            EXPECT_EQ(made[0].shape_type, "mask");
        } else {
            ASSERT_EQ(made.size(), int(u.size()));
            for (const ShapeRecord& s : made) {
                EXPECT_EQ(s.shape_type, "polygon");
                // The group ties the pieces of one result together; a result in one piece gets
                // none.
                EXPECT_EQ(s.group_id, u.size() > 1 ? std::optional<int>(77) : std::nullopt);
            }
            // Adds 1 for an edit that ended in several pieces, not the number of pieces.
            pieces += u.size() > 1;
        }
    }
    EXPECT_GT(pieces, 0); // the table met results in several pieces
}

TEST(ShapeBoolean, ResultTypesKeepTheFirstShapesLabelGroupAndFlags)
{
    ShapeRecord first = rect(0, 0, 10, 10, "house");
    // Flags and extra data are set on the first shape only, so finding them in the result shows
    // where they came from.
    first.flags = Json {{"old", true}};
    first.other_data = Json {{"note", "n"}};
    const ShapeRecord overlapping = rect(5, 5, 15, 15, "garage");
    const ShapeRecord apart = rect(20, 0, 30, 10, "shed");

    const QVector<ShapeRecord> one = boolean_edit(BooleanOp::Union, {first, overlapping}, 9);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].shape_type, "polygon");
    EXPECT_EQ(one[0].label, "house");
    EXPECT_EQ(one[0].flags, first.flags);
    EXPECT_EQ(one[0].other_data, first.other_data);
    // The offered group 9 stays unused because the result is one piece.
    EXPECT_EQ(one[0].group_id, std::nullopt);
    // 100 + 100 less the shared 5 × 5 square.
    EXPECT_NEAR(bg::area(geometry::area_of(one[0])), 175, 1e-9);

    const QVector<ShapeRecord> two = boolean_edit(BooleanOp::Union, {first, apart}, 9);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].group_id, 9);
    EXPECT_EQ(two[1].group_id, 9);
    ShapeRecord grouped = first;
    grouped.group_id = 4;
    // A group the first shape already has wins over the offered one.
    EXPECT_EQ(boolean_edit(BooleanOp::Union, {grouped, apart}, 9)[1].group_id, 4);

    const QVector<ShapeRecord> cut = boolean_edit(BooleanOp::Subtract, {first, overlapping}, 9);
    ASSERT_EQ(cut.size(), 1);
    // The first square's 100 less the shared 25.
    EXPECT_NEAR(bg::area(geometry::area_of(cut[0])), 75, 1e-9);

    // A hole: a mask of the rectangle's pixels, outline included, less those inside the hole's.
    const QVector<ShapeRecord> ring = boolean_edit(BooleanOp::Subtract, {rect(0, 0, 10, 10), rect(3, 3, 7, 7)}, 9);
    ASSERT_EQ(ring.size(), 1);
    EXPECT_EQ(ring[0].shape_type, "mask");
    // Drawn with its outline, the square from 0 to 10 covers 11 × 11 pixels. The hole's outline at
    // 3 and 7 stays set, so only pixels 4 to 6 are cleared each way, leaving 121 - 9 = 112.
    cv::Mat expected = cv::Mat::ones(11, 11, CV_8UC1);
    expected(cv::Rect(4, 4, 3, 3)) = 0;
    EXPECT_TRUE(sameMat(ring[0].mask.toMat(QRect(0, 0, 11, 11)), expected));
    // A mask's box ends one past its last pixel, hence 11 where the rectangle had 10.
    EXPECT_EQ(ring[0].points, (QVector<QPointF> {{0, 0}, {11, 11}}));
}

// A polygon converted to a mask, a boolean result with holes and a label image of the same
// outline hold the same pixels: shape_to_mask's, outline included.
TEST(ShapeBoolean, ConvertedAndCombinedMasksFollowTheLabelImagePixelRule)
{
    const QRect image(0, 0, 160, 160);
    const ImgShape size {image.height(), image.width()};
    const auto mat = [&](const ShapeRecord& s) { return shape_to_mask(size, s); };
    const auto pixels = [&](const QVector<ShapeRecord>& shapes) { return drawn(shapes, image); };
    const auto minus = [](const cv::Mat& a, const cv::Mat& b) {
        // Copying a cv::Mat shares its pixels, so without the clone setTo would change the
        // caller's matrix.
        cv::Mat left = a.clone();
        left.setTo(0, b);
        return left;
    };
    const ShapeRecord square = rect(10, 10, 110, 110);
    const ShapeRecord inner = rect(40, 40, 60, 60);
    // The pixels strictly inside the inner square's outline.
    const cv::Mat innerInside = mat(rect(41, 41, 59, 59));
    const ShapeRecord u
        = shape("polygon", {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
    // The U opens between x = 10 and 20 from y = 10 downwards. The bar crosses the opening at y =
    // 25 and leaves a closed hole of 10 × 15.
    const ShapeRecord bar = rect(0, 25, 30, 35);
    // `count` is worked out by hand, apart from `expected`, which comes from the drawing code
    // itself. An error shared by both drawings would still show in the count.
    struct Case
    {
        const char* name;
        std::optional<BooleanOp> op; ///< none: Convert to Mask of the first shape
        QVector<ShapeRecord> shapes;
        cv::Mat expected;
        int count;
    };
    // For the U and the bar, the outer box is 31 × 36 pixels, and the hole's inside is x 11 to 19
    // by y 11 to 24, or 9 × 14: 1116 - 126 = 990.
    const Case cases[] = {
        {"square converted", std::nullopt, {square}, mat(square), 101 * 101},
        {"square less a square inside", BooleanOp::Subtract, {square, inner}, minus(mat(square), innerInside),
            101 * 101 - 19 * 19},
        // The hole's outline belongs to the shapes around it, as in the two shapes' own pixels.
        {"a U closed by a bar", BooleanOp::Union, {u, bar}, pixels({u, bar}), 31 * 36 - 9 * 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // value(0) gives a default record when the result is empty, so the type check below
        // reports the failure instead of an index running out of range.
        const ShapeRecord result
            = c.op ? boolean_edit(*c.op, c.shapes, std::nullopt).value(0) : to_mask_shape(c.shapes.front(), image);
        ASSERT_EQ(result.shape_type, "mask");
        // The box must fit tightly around the set pixels, with no empty margin left over from the
        // operation.
        EXPECT_EQ(result.mask.box(), result.mask.bounds());
        const cv::Mat got = result.mask.toMat(image);
        EXPECT_EQ(cv::countNonZero(got), c.count);
        EXPECT_TRUE(sameMat(got, c.expected));
    }

    // Slanted edges: outside the hole's pixels the diamond's own; the hole's corners stay, its
    // middle goes.
    const ShapeRecord diamond = shape("polygon", {{80, 20}, {140, 80.5}, {80.3, 140}, {20.7, 80}});
    const ShapeRecord slanted = shape("polygon", {{70.2, 75}, {90, 70.6}, {85.5, 92}});
    const cv::Mat got = boolean_edit(BooleanOp::Subtract, {diamond, slanted}, std::nullopt).value(0).mask.toMat(image);
    const cv::Mat hole = mat(slanted);
    // Blanking the hole's pixels on both sides compares the rest exactly, without fixing which
    // pixels along the slanted outline survive.
    EXPECT_TRUE(sameMat(minus(got, hole), minus(mat(diamond), hole)));
    // The triangle's corners with their fractions cut off, (70.2, 75) becoming (70, 75). They lie
    // on the hole's outline, which stays part of the mask.
    for (const QPoint corner : {QPoint(70, 75), QPoint(90, 70), QPoint(85, 92)})
        EXPECT_EQ(got.at<std::uint8_t>(corner.y(), corner.x()), 1) << corner.x() << ", " << corner.y();
    // at() takes the row first, so this is x = 82, y = 79, near the middle of the triangle.
    EXPECT_EQ(got.at<std::uint8_t>(79, 82), 0);
    // The triangle's area is about 202, so well over 100 pixels must go even though its outline
    // stays.
    EXPECT_LT(cv::countNonZero(got), cv::countNonZero(mat(diamond)) - 100);
}

TEST(ShapeBoolean, MasksCombinePixelByPixel)
{
    ShapeRecord mask = shape("mask", {{2, 3}, {42, 33}}, "tree");
    mask.mask = PixelMask::fromMat(blobs(40, 30, 8), {2, 3});
    // Fractional corners make the result depend on the pixel rule for rectangles. The expectation
    // uses shape_pixels, so the edit has to round the same way.
    const ShapeRecord box = rect(10.2, 10.7, 50.5, 20.1);
    const QRect all(0, 0, 60, 40);
    // Both shapes fit in this 60 × 40 frame, so the matrices line up and nothing is cut off before
    // they are compared.
    const cv::Mat m = shape_pixels(mask).toMat(all), r = shape_pixels(box).toMat(all);
    struct Case
    {
        BooleanOp op;
        cv::Mat expected;
    };
    cv::Mat orPixels, andPixels, minus = m.clone();
    cv::bitwise_or(m, r, orPixels);
    cv::bitwise_and(m, r, andPixels);
    minus.setTo(0, r);
    for (const Case& c : {Case {BooleanOp::Union, orPixels}, Case {BooleanOp::Intersect, andPixels},
             Case {BooleanOp::Subtract, minus}}) {
        const QVector<ShapeRecord> result = boolean_edit(c.op, {mask, box}, std::nullopt);
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result[0].shape_type, "mask");
        EXPECT_EQ(result[0].label, "tree");
        EXPECT_TRUE(sameMat(result[0].mask.toMat(all), c.expected)) << int(c.op);
        EXPECT_EQ(result[0].mask.box(), result[0].mask.bounds());
    }
}

TEST(ShapeBoolean, WhatCannotBeCombinedIsRefusedWithAReason)
{
    const ShapeRecord square = rect(0, 0, 10, 10);
    // The edge from (10, 0) to (0, 5) crosses the first edge where x = y = 10/3.
    const ShapeRecord bowtie = shape("polygon", {{0, 0}, {10, 10}, {10, 0}, {0, 5}});
    // `reason` need only occur somewhere in the exception's text. The larger square from -1 to 11
    // covers the whole first one, so subtracting it leaves nothing.
    const struct
    {
        BooleanOp op;
        QVector<ShapeRecord> shapes;
        const char* reason;
    } cases[] = {
        {BooleanOp::Union, {square}, "two or more"},
        {BooleanOp::Union, {square, shape("line", {{0, 0}, {5, 5}})}, "is a line"},
        {BooleanOp::Intersect, {square, rect(20, 20, 30, 30)}, "Nothing is left"},
        {BooleanOp::Subtract, {square, rect(-1, -1, 11, 11)}, "Nothing is left"},
        {BooleanOp::Union, {square, bowtie}, "crosses itself"},
        {BooleanOp::Union, {square, shape("polygon", {{0, 0}, {5, 5}, {10, 10}})}, "encloses no area"},
    };
    for (const auto& c : cases) {
        try {
            boolean_edit(c.op, c.shapes, 1);
            ADD_FAILURE() << c.reason;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// Outlines found valid once are not checked again: the memory must follow the order of the
// points, not their set, and never take in an outline that was refused.
TEST(ShapeBoolean, AnOutlineKnownValidNeverLetsACrossingOneThrough)
{
    const ShapeRecord square = shape("polygon", {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // The same four corners in another order, so that the two diagonals become edges crossing at
    // (5, 5). A memory keyed on the set of points would take it for the square.
    const ShapeRecord sameCornersCrossed = shape("polygon", {{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    const ShapeRecord other = rect(5, 5, 15, 15);
    // The second round meets whatever the first one remembered: the square must still pass, and
    // the crossed outline must be refused again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_NO_THROW(boolean_edit(BooleanOp::Union, {square, other}, 1));
        EXPECT_THROW(boolean_edit(BooleanOp::Union, {sameCornersCrossed, other}, 1), std::invalid_argument) << round;
    }
    // A result comes back as a shape, known valid, and combines again to the same area.
    const QVector<ShapeRecord> once = boolean_edit(BooleanOp::Union, {square, other}, 1);
    ASSERT_EQ(once.size(), 1);
    const QVector<ShapeRecord> twice = boolean_edit(BooleanOp::Union, {once[0], rect(14, 0, 20, 6)}, 1);
    ASSERT_EQ(twice.size(), 1);
    // The added 6 × 6 square shares only x 14 to 15 by y 5 to 6 with the earlier result: 175 + 36
    // - 1 = 210.
    EXPECT_NEAR(bg::area(geometry::area_of(twice[0])), 175 + 6 * 6 - 1 * 1, 1e-9);
}

TEST(ShapeBoolean, SplitCutsAlongTheLine)
{
    ShapeRecord square = rect(0, 0, 10, 10, "field");
    square.group_id = 3;
    // The line starts and ends outside the square, crossing it completely. The halves keep the
    // square's group 3, so the offered 8 is not used.
    const QVector<ShapeRecord> halves = split_shape(square, {{5, -1}, {5, 11}}, 8);
    ASSERT_EQ(halves.size(), 2);
    for (const ShapeRecord& half : halves) {
        EXPECT_EQ(half.shape_type, "polygon");
        EXPECT_EQ(half.label, "field");
        EXPECT_EQ(half.group_id, 3);
        // The margin is far wider than the 1e-9 used for unions: a half may miss 50 by up to 0.06.
        EXPECT_NEAR(bg::area(geometry::area_of(half)), 50, 0.06);
    }
    // A bent line cuts off a corner.
    EXPECT_EQ(split_shape(rect(0, 0, 10, 10), {{-1, 4}, {4, 4}, {4, -1}}, 8).size(), 2);
    // This line stops inside the square and the next one passes beside it. Neither divides it, so
    // both are refused rather than returned whole.
    EXPECT_THROW(split_shape(square, {{5, -1}, {5, 5}}, 8), std::invalid_argument);
    EXPECT_THROW(split_shape(square, {{20, 0}, {20, 10}}, 8), std::invalid_argument);
}

TEST(ShapeConversion, APolygonRectangleOrCircleBecomesExactlyItsPixels)
{
    std::mt19937 random(7);
    // cv::Size is width first, while the shape passed to shape_to_mask is height first.
    const cv::Size image(140, 140);
    for (int i = 0; i < 200; ++i) {
        ShapeRecord s = randomArea(random);
        s.flags = Json {{"f", true}};
        // Converted within the image, as the window converts: the pixels shape_to_mask draws there.
        const ShapeRecord mask = to_mask_shape(s, QRect(0, 0, image.width, image.height));
        EXPECT_EQ(mask.shape_type, "mask");
        EXPECT_EQ(mask.flags, s.flags);
        EXPECT_EQ(mask.mask.box(), mask.mask.bounds());
        // The reference is drawn from the original points and type, not from the converted record,
        // so the two ways of reaching the pixels are independent up to the comparison.
        const cv::Mat reference = shape_to_mask({image.height, image.width}, s.points, s.shape_type);
        EXPECT_TRUE(sameMat(shape_to_mask({image.height, image.width}, mask), reference)) << i;
    }
    // Cut to the image: nothing of it inside is refused.
    EXPECT_EQ(to_mask_shape(rect(-5, -5, 5, 5), QRect(0, 0, 100, 100)).mask.box(), QRect(0, 0, 6, 6));
    EXPECT_THROW(to_mask_shape(rect(-9, -9, -5, -5), QRect(0, 0, 100, 100)), std::invalid_argument);
    EXPECT_THROW(to_mask_shape(shape("point", {{1, 1}})), std::invalid_argument);
}

TEST(ShapeConversion, AMaskBecomesPolygonsOfItsOuterBoundariesAndCountsItsHoles)
{
    cv::Mat pixels = cv::Mat::zeros(60, 80, CV_8UC1);
    // The disc and the block do not touch, so two outer boundaries are expected. The hole lies
    // wholly within the block.
    cv::circle(pixels, {20, 20}, 12, 1, cv::FILLED);
    cv::rectangle(pixels, cv::Rect(50, 30, 20, 25), 1, cv::FILLED);
    cv::rectangle(pixels, cv::Rect(55, 35, 5, 5), 0, cv::FILLED); // a hole
    ShapeRecord mask = shape("mask", {{10, 10}, {90, 70}}, "blob");
    // The matrix is 80 × 60 and starts at (10, 10), which gives the far corner (90, 70) in the
    // points above.
    mask.mask = PixelMask::fromMat(pixels, {10, 10});

    // The second argument is the tracing tolerance and the third the group offered to the pieces.
    // The mask has no group, so both polygons take 5.
    const TracedPolygons exact = to_polygon_shapes(mask, 0, 5);
    ASSERT_EQ(exact.shapes.size(), 2);
    // An outer boundary cannot express a hole, so the conversion counts what it drops and the
    // caller can report it.
    EXPECT_EQ(exact.lost_holes, 1);
    for (const ShapeRecord& s : exact.shapes) {
        EXPECT_EQ(s.shape_type, "polygon");
        EXPECT_EQ(s.label, "blob");
        EXPECT_EQ(s.group_id, 5);
    }
    // Traced at no tolerance, the polygons draw the mask's pixels again, the hole filled.
    cv::Mat filled = pixels.clone();
    cv::rectangle(filled, cv::Rect(55, 35, 5, 5), 1, cv::FILLED);
    // The box starts at the mask's offset, (10, 10), which lines the drawing up with the matrix
    // the mask was made from.
    EXPECT_TRUE(sameMat(drawn(exact.shapes, QRect(10, 10, 80, 60)), filled));

    const TracedPolygons coarse = to_polygon_shapes(mask, 2.0, 5);
    ASSERT_EQ(coarse.shapes.size(), 2);
    // Indexes both shapes directly, which relies on the size assertions before it.
    const auto corners = [](const TracedPolygons& t) { return t.shapes[0].points.size() + t.shapes[1].points.size(); };
    EXPECT_LT(corners(coarse), corners(exact));
}
