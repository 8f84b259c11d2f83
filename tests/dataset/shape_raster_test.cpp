/*
 * Checks how annotated shapes become pixels: masks of one shape, class and instance label images,
 * and the boxes around stacked masks. Small helpers build JSON shapes and count set pixels; the
 * tests then compare masks with closed-form rules, with tables of exact counts and bounds, or with
 * geometry worked out separately for random polygons and lines. Later sections build on earlier
 * ones, since label images and boxes are checked with rectangles whose pixels the mask tests
 * already pin down. Random tests use fixed seeds and judge averages, so their tolerances belong to
 * the number of samples drawn. Refused input is checked by exception type and, in many cases, by
 * the exact message.
 */
#include "dataset/dataset.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>

using namespace markora;

namespace {

/// Number of true pixels.
int count(const cv::Mat& mask)
{
    // Counts nonzero values, not ones, so it also works on comparison results, where OpenCV writes
    // 255 for true. It needs a single-channel matrix, and an empty one gives 0.
    return cv::countNonZero(mask);
}

// With the default `group` the key `group_id` is still written, holding JSON null. A test that
// wants the key absent has to erase it from the result.
Json shape(
    const std::string& label, const Json& points, const Json& group = nullptr, const std::string& type = "rectangle")
{
    return Json {{"label", label}, {"points", points}, {"group_id", group}, {"shape_type", type}};
}

/// A small rectangle at column block `i`, so that shapes of a table never overlap.
Json block(int i)
{
    // Corners are inclusive, so block 1 runs from (4, 0) to (6, 2) and fills columns 4 to 6 and
    // rows 0 to 2. Column 4i + 3 and row 3 stay background, and column 4i + 1 of row 1 is the
    // middle of block i, which is where the label tests sample.
    return Json::array({Json::array({i * 4, 0}), Json::array({i * 4 + 2, 2})});
}

} // namespace

// ---- shape_to_mask ----

struct DiscCase
{
    // A point takes its radius from `point_size`, a circle from the distance between its two
    // points, so `radius` repeats the expected result by hand. For the circle (10, 10), (13, 14)
    // the offsets 3 and 4 give 5.
    std::string type;
    QVector<QPointF> points;
    int point_size;
    double radius;
};

class DiscTest : public ::testing::TestWithParam<DiscCase>
{
};

TEST_P(DiscTest, holdsExactlyThePixelsWithinTheRadius)
{
    const DiscCase& c = GetParam();
    // The image shape is given as rows, columns and channels. The third entry must not reach the
    // mask, which stays single-channel as the type assertion below demands.
    const cv::Mat mask = shape_to_mask({21, 23, 3}, c.points, QString::fromStdString(c.type), 10, c.point_size);
    ASSERT_EQ(mask.rows, 21);
    ASSERT_EQ(mask.cols, 23);
    ASSERT_EQ(mask.type(), CV_8UC1);
    // The disc is centred on the pixel that holds the centre.
    const QPointF centre(std::floor(c.points[0].x()), std::floor(c.points[0].y()));
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x) {
            // Comparing squares avoids a root and keeps the rim exact. With radius 5, the pixel 3
            // across and 4 down has 9 + 16 = 25, which equals 5 × 5, so it belongs to the disc;
            // one more step across gives 32 and is out.
            const double d2 = (x - centre.x()) * (x - centre.x()) + (y - centre.y()) * (y - centre.y());
            ASSERT_EQ(mask.at<uchar>(y, x), d2 <= c.radius * c.radius ? 1 : 0) << "pixel " << x << "," << y;
        }
    }
}

// The third circle has its centre at x = 10.5, which the test floors to 10 while the radius stays
// 3. In the last case column 22 and row 0 form a corner of the 23-column image, so just the
// quarter of the disc that lies inside remains.
INSTANTIATE_TEST_SUITE_P(Radii, DiscTest,
    ::testing::Values(DiscCase {"point", {{10, 10}}, 5, 5}, DiscCase {"point", {{10, 10}}, 2, 2},
        DiscCase {"point", {{10, 10}}, 0, 0}, DiscCase {"circle", {{10, 10}, {13, 14}}, 5, 5},
        DiscCase {"circle", {{11, 9}, {11, 16}}, 5, 7}, DiscCase {"circle", {{10.5, 10}, {10.5, 13}}, 5, 3},
        // A disc reaching over the border is cut at the image edge.
        DiscCase {"circle", {{1, 2}, {1, 8}}, 5, 6}, DiscCase {"point", {{22, 0}}, 5, 5}));

TEST(ShapeToMask, rectangleIncludesBothCornersWhicheverComesFirst)
{
    const cv::Mat forward = shape_to_mask({20, 20}, {{3, 4}, {9, 7}}, "rectangle");
    const cv::Mat backward = shape_to_mask({20, 20}, {{9, 7}, {3, 4}}, "rectangle");
    // Both corners count: columns 3 to 9 are 7 and rows 4 to 7 are 4, so 28 pixels. Leaving out
    // the far edge would give 6 × 3 = 18.
    EXPECT_EQ(count(forward), 7 * 4);
    // The comparison marks differing pixels, so zero marks mean the two masks are identical, which
    // equal pixel counts alone would not show.
    EXPECT_EQ(cv::countNonZero(forward != backward), 0);
    EXPECT_EQ(forward.at<uchar>(4, 3), 1);
    EXPECT_EQ(forward.at<uchar>(7, 9), 1);
    // `at` takes the row first: this is row 8, column 9, directly below the corner checked on the
    // line above.
    EXPECT_EQ(forward.at<uchar>(8, 9), 0);
}

TEST(ShapeToMask, polygonFillsInsideAndOutline)
{
    // A square through pixel centres: its outline pixels belong to it.
    const cv::Mat square = shape_to_mask({10, 10}, {{2, 2}, {6, 2}, {6, 6}, {2, 6}});
    EXPECT_EQ(count(square), 25);
    // The window covers columns and rows 2 to 6. Finding all 25 set pixels inside its 25 places
    // proves the exact square, because the whole mask holds no more than these.
    EXPECT_EQ(count(square(cv::Rect(2, 2, 5, 5))), 25);

    // An empty type name is a polygon too; an unknown one is refused as the label file's reader refuses it.
    const cv::Mat unnamed = shape_to_mask({10, 10}, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}, "");
    EXPECT_EQ(cv::countNonZero(square != unnamed), 0);
    try {
        // Four points are enough for a polygon, so the type name is the sole reason to refuse this
        // call. An exception of another type would escape the handler and fail the test as well.
        shape_to_mask({10, 10}, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}, "ellipse");
        ADD_FAILURE() << "an unknown shape type was drawn";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unexpected shape_type: ellipse");
    }

    // A thin sliver still shows its outline.
    const cv::Mat sliver = shape_to_mask({10, 10}, {{1, 5}, {8, 5}, {1, 5.2}});
    // The three corners lie in row 5 and span columns 1 to 8, which makes 8 pixels. The shape has
    // almost no area, so a fill without an outline could leave nothing visible.
    EXPECT_GE(count(sliver), 8);
}

TEST(ShapeToMask, lineIsTenPixelsWideAndStripsTakeAnyPointCount)
{
    const cv::Mat line = shape_to_mask({30, 40}, {{5, 15}, {35, 15}}, "line");
    // Column 20 lies far from both ends, so the way the ends are drawn cannot affect the count.
    // The range admits 10 or 11 rows here; the table of `PixelSetTest` fixes exactly 10 for a
    // horizontal line of this width.
    const int column = count(line.col(20));
    EXPECT_GE(column, 10);
    EXPECT_LE(column, 11);
    EXPECT_EQ(line.at<uchar>(15, 20), 1);
    // Row 22 is 7 below the axis at row 15, beyond half of the default width of 10.
    EXPECT_EQ(line.at<uchar>(15 + 7, 20), 0);

    const cv::Mat thin = shape_to_mask({30, 40}, {{5, 15}, {35, 15}}, "line", 1);
    EXPECT_EQ(count(thin.col(20)), 1);

    // The pieces run along row 2, down column 20 and along row 25. Each of the first three probes
    // hits one piece; the last, at row 25 and column 5, would be set if the strip were closed or
    // filled like a polygon.
    const cv::Mat strip = shape_to_mask({30, 40}, {{2, 2}, {20, 2}, {20, 25}, {35, 25}}, "linestrip");
    EXPECT_EQ(strip.at<uchar>(2, 10), 1);
    EXPECT_EQ(strip.at<uchar>(12, 20), 1);
    EXPECT_EQ(strip.at<uchar>(25, 30), 1);
    EXPECT_EQ(strip.at<uchar>(25, 5), 0);

    // Strips have no required number of points, unlike the fixed counts tested by
    // `PointCountTest`. No piece can be formed from zero or one point, and the call must simply
    // return.
    for (const QVector<QPointF>& points : {QVector<QPointF> {}, QVector<QPointF> {{3, 3}}})
        EXPECT_NO_THROW(shape_to_mask({30, 40}, points, "linestrip"));
}

TEST(ShapeToMask, shapesOutsideTheImageAreCutAndWildCoordinatesAreHarmless)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The square reaches from -5 to 4 on both axes, so columns and rows 0 to 4 remain, 5 × 5 = 25
    // pixels. Moving the outside corners to the border one by one would be wrong for slanted
    // edges, though it would pass here.
    const cv::Mat half = shape_to_mask({10, 10}, {{-5, -5}, {4, -5}, {4, 4}, {-5, 4}});
    EXPECT_EQ(count(half), 25);
    EXPECT_EQ(count(shape_to_mask({10, 10}, {{20, 20}, {30, 20}, {30, 30}})), 0);
    // These corners exceed the range of a 32-bit integer, so a plain conversion before clipping
    // would lose the square. The image lies wholly inside it, hence all 10 × 10 pixels.
    EXPECT_EQ(count(shape_to_mask({10, 10}, {{-1e12, -1e12}, {1e12, -1e12}, {1e12, 1e12}, {-1e12, 1e12}})), 100);
    // Both corners lie in row 3 and the infinite sides are cut at the image edges, leaving one
    // full row of 10 pixels.
    EXPECT_EQ(count(shape_to_mask({10, 10}, {{-inf, 3}, {inf, 3}}, "rectangle")), 10);
    // From here on several calls are checked for returning at all. Their pixels are not compared,
    // so the drawn result for these coordinates is not fixed by this test.
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{0, 0}, {inf, inf}}, "circle"));
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{inf, 0}, {0, 0}}, "circle"));
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{-inf, inf}, {inf, -inf}, {inf, inf}}));
    EXPECT_NO_THROW(shape_to_mask({10, 10}, {{0, 0}, {1e300, 5}}, "line"));
    // An image without rows or columns is valid input and gives an empty mask, not an error.
    EXPECT_EQ(count(shape_to_mask({0, 0}, {{0, 0}}, "point")), 0);
    // Infinity is accepted above, but NaN cannot be ordered or placed in a pixel, so it is
    // refused. An image shape with a single entry, below, is refused with the same exception type.
    EXPECT_THROW(shape_to_mask({10, 10}, {{std::nan(""), 1}}, "point"), std::invalid_argument);
    EXPECT_THROW(shape_to_mask({10}, {{1, 1}}, "point"), std::invalid_argument);
}

// ---- Pixels where the annotator drew them ----
// Pixel (c, r) covers x in [c, c + 1) and y in [r, r + 1): a coordinate belongs to the pixel
// that holds it, and every shape is drawn on those pixels.

struct PixelCase
{
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique there and, apart from dots, hold letters, digits and underscores.
    const char* name;
    const char* type;
    QVector<QPointF> points;
    int line_width;
    int point_size;
    int count;
    // Both ends are inclusive. Together with `count` they fix size and position; for a rectangle,
    // where the count equals width times height of the box, they fix the whole pixel set.
    int col0, col1, row0, row1; ///< first and last column and row holding a pixel
};

class PixelSetTest : public ::testing::TestWithParam<PixelCase>
{
};

TEST_P(PixelSetTest, coversExactlyTheDrawnPixels)
{
    const PixelCase& c = GetParam();
    // The order is rows, then columns: 40 high and 60 wide. The table's shapes stay inside it, so
    // no count is reduced by clipping.
    const cv::Mat mask = shape_to_mask({40, 60}, c.points, c.type, c.line_width, c.point_size);
    const cv::Rect box = cv::boundingRect(mask);
    EXPECT_EQ(count(mask), c.count);
    EXPECT_EQ(box.x, c.col0);
    // OpenCV's box has an exclusive right end, so the last column is one less: columns 3 to 9 give
    // x = 3 and width 7, and 3 + 7 - 1 = 9.
    EXPECT_EQ(box.x + box.width - 1, c.col1);
    EXPECT_EQ(box.y, c.row0);
    EXPECT_EQ(box.y + box.height - 1, c.row1);
}

// Counts of lines and the line strip follow from the stroke rule (pixels whose offset from the
// first end projects onto the segment and lies within −w/2 ≤ d < w/2 of it, bends filled by the
// pixels closer than w/2 to the joint), checked against a brute-force count over every pixel.
INSTANTIATE_TEST_SUITE_P(Table, PixelSetTest,
    ::testing::Values(PixelCase {"rectangle_integer", "rectangle", {{3, 4}, {9, 7}}, 10, 5, 28, 3, 9, 4, 7},
        PixelCase {"rectangle_halves", "rectangle", {{2.5, 3.5}, {7.5, 9.5}}, 10, 5, 42, 2, 7, 3, 9},
        PixelCase {"rectangle_halves_reversed", "rectangle", {{7.5, 9.5}, {2.5, 3.5}}, 10, 5, 42, 2, 7, 3, 9},
        PixelCase {"rectangle_halves_wide", "rectangle", {{1.5, 2.5}, {8.5, 10.5}}, 10, 5, 72, 1, 8, 2, 10},
        PixelCase {"rectangle_mixed", "rectangle", {{2, 3.5}, {7.5, 9}}, 10, 5, 42, 2, 7, 3, 9},
        PixelCase {"rectangle_mixed_reversed", "rectangle", {{7.5, 9}, {2, 3.5}}, 10, 5, 42, 2, 7, 3, 9},
        PixelCase {"rectangle_zero_width", "rectangle", {{3, 2}, {3, 8}}, 10, 5, 7, 3, 3, 2, 8},
        PixelCase {"rectangle_zero_width_inside_a_column", "rectangle", {{3.7, 8}, {3.2, 2}}, 10, 5, 7, 3, 3, 2, 8},
        PixelCase {"square_integer", "polygon", {{2, 2}, {6, 2}, {6, 6}, {2, 6}}, 10, 5, 25, 2, 6, 2, 6},
        PixelCase {"square_halves", "polygon", {{2.5, 2.5}, {6.5, 2.5}, {6.5, 6.5}, {2.5, 6.5}}, 10, 5, 25, 2, 6, 2, 6},
        PixelCase {"square_halves_rectangle", "rectangle", {{2.5, 2.5}, {6.5, 6.5}}, 10, 5, 25, 2, 6, 2, 6},
        // 22 pixels inside the triangle and 3 more of its slanted outline.
        PixelCase {"triangle_slope_1_3", "polygon", {{10, 10}, {19, 10}, {10, 13}}, 10, 5, 25, 10, 19, 10, 13},
        PixelCase {"triangle_slope_1_3_fractions", "polygon", {{10.5, 10.2}, {19.9, 10.7}, {10.1, 13.4}}, 10, 5, 25, 10,
            19, 10, 13},
        // Lies within y 5.6 to 5.9 of row 5: no pixel centre inside, its outline still drawn.
        PixelCase {"sliver", "polygon", {{1.2, 5.6}, {8.7, 5.7}, {1.3, 5.9}}, 10, 5, 8, 1, 8, 5, 5},
        PixelCase {"circle_r0.5_integer", "circle", {{10, 10}, {10.5, 10}}, 10, 5, 1, 10, 10, 10, 10},
        PixelCase {"circle_r0.5_halves", "circle", {{10.5, 10.5}, {11, 10.5}}, 10, 5, 1, 10, 10, 10, 10},
        PixelCase {"circle_r1_integer", "circle", {{10, 10}, {11, 10}}, 10, 5, 5, 9, 11, 9, 11},
        PixelCase {"circle_r1_halves", "circle", {{10.5, 10.5}, {10.5, 11.5}}, 10, 5, 5, 9, 11, 9, 11},
        PixelCase {"circle_r5_integer", "circle", {{20, 20}, {23, 24}}, 10, 5, 81, 15, 25, 15, 25},
        PixelCase {"circle_r5_halves", "circle", {{20.5, 20.5}, {25.5, 20.5}}, 10, 5, 81, 15, 25, 15, 25},
        PixelCase {"line_w1_horizontal", "line", {{5, 15}, {27, 15}}, 1, 5, 23, 5, 27, 15, 15},
        PixelCase {"line_w3_horizontal", "line", {{5, 15}, {27, 15}}, 3, 5, 69, 5, 27, 14, 16},
        PixelCase {"line_w10_horizontal", "line", {{5, 15}, {27, 15}}, 10, 5, 230, 5, 27, 10, 19},
        PixelCase {
            "line_w10_horizontal_reversed_fractions", "line", {{27.5, 15.5}, {5.2, 15.9}}, 10, 5, 230, 5, 27, 10, 19},
        PixelCase {"line_w10_vertical", "line", {{20, 5}, {20, 30}}, 10, 5, 260, 15, 24, 5, 30},
        PixelCase {"line_w1_diagonal", "line", {{10, 10}, {30, 30}}, 1, 5, 21, 10, 30, 10, 30},
        PixelCase {"line_w3_diagonal", "line", {{10, 10}, {30, 30}}, 3, 5, 103, 9, 31, 9, 31},
        PixelCase {"line_w10_diagonal", "line", {{30.9, 30.1}, {10, 10}}, 10, 5, 307, 7, 33, 7, 33},
        PixelCase {"linestrip_sharp_turn", "linestrip", {{5, 10}, {35, 14}, {5, 20}}, 3, 5, 172, 5, 36, 9, 21},
        PixelCase {"point_size0", "point", {{10.5, 10.5}}, 10, 0, 1, 10, 10, 10, 10},
        PixelCase {"point_size5", "point", {{20.5, 20.7}}, 10, 5, 81, 15, 25, 15, 25}),
    [](const ::testing::TestParamInfo<PixelCase>& info) {
        std::string name = info.param.name;
        // GoogleTest allows letters, digits and underscores in these names, so
        // `circle_r0.5_integer` becomes `circle_r0_5_integer`. Two names that differ just by a dot
        // and an underscore would collide.
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(ShapeToMask, lineStripsAreFlatAtTheirEndsAndFilledAtTheirBends)
{
    const int width = 5;
    // The first piece runs right and slightly down, the second turns sharply back to the left. The
    // turn leaves a wedge at the outer side of (35, 14) that two flat-ended strokes would not
    // cover.
    const QVector<QPointF> points {{5, 10}, {35, 14}, {5, 20}};
    const cv::Mat strip = shape_to_mask({40, 60}, points, "linestrip", width);
    // Each piece drawn alone lies inside the strip.
    for (int i = 0; i + 1 < points.size(); ++i) {
        const cv::Mat piece = shape_to_mask({40, 60}, {points[i], points[i + 1]}, "line", width);
        // Masks hold 0 and 1, and `~` works on whole bytes: a set strip pixel becomes 254, and 1 &
        // 254 is 0; an unset one becomes 255, and 1 & 255 is 1. So the count is the number of
        // piece pixels the strip lacks.
        EXPECT_EQ(count(piece & ~strip), 0) << "piece " << i;
    }
    // Around the bend, every pixel closer than half the width is set.
    for (int dy = -width; dy <= width; ++dy) {
        for (int dx = -width; dx <= width; ++dx) {
            // Tests 2 × distance < width without roots or fractions. With width 5, the offset (2,
            // 1) gives 4 × 5 = 20, below 25, and must be set; (2, 2) gives 32 and is left
            // unchecked.
            if (4 * (dx * dx + dy * dy) < width * width) {
                EXPECT_EQ(strip.at<uchar>(14 + dy, 35 + dx), 1) << dx << "," << dy;
            }
        }
    }
    // Nothing lies beyond the first and last points along their pieces.
    for (int y = 0; y < strip.rows; ++y)
        for (int x = 0; x < strip.cols; ++x)
            if (strip.at<uchar>(y, x)) {
                // The sign of a dot product tells on which side of an end a pixel lies. The first
                // piece points along (30, 4), so a pixel before its start is negative: (4, 10)
                // gives -30. The second points along (-30, 6) and ends at (5, 20), so there a
                // positive value would lie beyond the end.
                EXPECT_GE(30 * (x - 5) + 4 * (y - 10), 0) << x << "," << y;
                EXPECT_LE(-30 * (x - 5) + 6 * (y - 20), 0) << x << "," << y;
            }
}

namespace {

/// Area centroid of a simple polygon (shoelace formula).
QPointF areaCentroid(const QVector<QPointF>& p)
{
    // `area` collects twice the signed area, which is why the result divides by 3 and not 6.
    // Reversing the corner order flips the sign of every sum, and the quotient stays the same. For
    // the square from (0, 0) to (2, 2) the sums are 8, 24 and 24, giving the centre (1, 1). A
    // polygon of zero area would divide by zero.
    double area = 0, cx = 0, cy = 0;
    for (int i = 0; i < p.size(); ++i) {
        const QPointF& a = p[i];
        const QPointF& b = p[(i + 1) % p.size()];
        const double cross = a.x() * b.y() - b.x() * a.y();
        area += cross;
        cx += (a.x() + b.x()) * cross;
        cy += (a.y() + b.y()) * cross;
    }
    return {cx / (3 * area), cy / (3 * area)};
}

/// Distance from `q` to the polygon: 0 inside, else to its nearest edge.
double distanceTo(const QVector<QPointF>& p, const QPointF& q)
{
    bool inside = false;
    double best = std::numeric_limits<double>::infinity();
    // `j` trails one corner behind `i` and starts at the last corner, so the closing edge is
    // visited first and each edge once.
    for (int i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const QPointF& a = p[j];
        const QPointF& b = p[i];
        // Counts how many edges a ray from `q` towards larger x crosses; an odd number means
        // inside. The first condition holds just for edges whose ends lie on different sides of
        // the ray's height, so the division never meets a horizontal edge.
        if ((b.y() > q.y()) != (a.y() > q.y()) && q.x() < (a.x() - b.x()) * (q.y() - b.y()) / (a.y() - b.y()) + b.x())
            inside = !inside;
        const QPointF ab = b - a;
        // Position of the nearest point on the edge's line, as a fraction of the edge. The clamp
        // keeps it between the two corners; without it, distance would be measured to the edge's
        // endless extension. Neighbouring corners must differ, or this divides zero by zero.
        const double t = std::clamp(QPointF::dotProduct(q - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
        const QPointF d = q - (a + t * ab);
        best = std::min(best, std::hypot(d.x(), d.y()));
    }
    return inside ? 0.0 : best;
}

} // namespace

TEST(ShapeToMask, randomPolygonsSitWhereTheyWereDrawn)
{
    // The fixed seed repeats the same polygons in each run of a build, so a failure can be
    // reproduced by the polygon number in its message.
    std::mt19937 rng(27);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double sumX = 0, sumY = 0;
    const int polygons = 1000;
    for (int n = 0; n < polygons; ++n) {
        // A star-shaped, hence simple, polygon of 3 to 12 corners.
        const int corners = 3 + static_cast<int>(unit(rng) * 10);
        const double radius = 2 + unit(rng) * 18;
        // Centres lie between 30 and 70 and radii stay below 20, so corners fall between 10 and 90
        // of the 100-pixel image. A polygon cut at the border would move its mask's centroid and
        // spoil the averages below.
        const QPointF centre(30 + unit(rng) * 40, 30 + unit(rng) * 40);
        std::vector<double> angles(corners);
        for (double& a : angles)
            a = unit(rng) * 2 * M_PI;
        // Corners are joined in order of angle around the centre; unsorted angles would let edges
        // cross, and the area formula needs a simple polygon.
        std::sort(angles.begin(), angles.end());
        QVector<QPointF> polygon;
        for (double a : angles) {
            const double r = radius * (0.5 + 0.5 * unit(rng));
            polygon.append(centre + QPointF(r * std::cos(a), r * std::sin(a)));
        }

        const cv::Mat mask = shape_to_mask({100, 100}, polygon);
        double mx = 0, my = 0;
        int pixels = 0;
        for (int y = 0; y < mask.rows; ++y) {
            for (int x = 0; x < mask.cols; ++x) {
                if (!mask.at<uchar>(y, x))
                    continue;
                // A pixel stands for its whole square, whose centre is half a pixel in; the
                // nearest of its corners and centre is at most as near as the square itself.
                const QPointF pixelCentre(x + 0.5, y + 0.5);
                double outside = distanceTo(polygon, pixelCentre);
                // A pixel whose centre is inside needs no further look. For the others the corners
                // can bring the distance down, because a pixel of the outline may just touch the
                // polygon with its edge.
                if (outside > 0) {
                    for (const QPointF corner :
                        {QPointF(x, y), QPointF(x + 1, y), QPointF(x, y + 1), QPointF(x + 1, y + 1)})
                        outside = std::min(outside, distanceTo(polygon, corner));
                }
                ASSERT_LE(outside, 1.0) << "polygon " << n << " pixel " << x << "," << y;
                mx += pixelCentre.x();
                my += pixelCentre.y();
                ++pixels;
            }
        }
        // Guards the two divisions by `pixels` below, and demands that even the smallest polygon
        // leaves something visible.
        ASSERT_GT(pixels, 0) << "polygon " << n;
        const QPointF drawn = areaCentroid(polygon);
        // Signed differences are added on purpose: rounding errors of single polygons cancel out,
        // a constant shift does not. If the masks sat half a pixel too far right, the mean would
        // be near 0.5, ten times the allowed 0.05.
        sumX += mx / pixels - drawn.x();
        sumY += my / pixels - drawn.y();
    }
    EXPECT_NEAR(sumX / polygons, 0.0, 0.05);
    EXPECT_NEAR(sumY / polygons, 0.0, 0.05);
}

TEST(ShapeToMask, randomWideLinesCoverTheirLengthTimesTheirWidth)
{
    // Lines between pixels cover about length × width pixels, whatever their direction: not the
    // width + 1 rows and round caps half a width past each end that would add a third here.
    std::mt19937 rng(10);
    // With ends between 20 and 180 and widths up to 12, a stroke stays well within the 200 × 200
    // image, so no pixel is lost at the border.
    std::uniform_int_distribution<int> coordinate(20, 180);
    std::uniform_int_distribution<int> widths(1, 12);
    double covered = 0, ideal = 0;
    for (int n = 0; n < 500; ++n) {
        const QPointF a(coordinate(rng), coordinate(rng));
        const QPointF b(coordinate(rng), coordinate(rng));
        const int width = widths(rng);
        // One line may exceed the product a little, since both end pixels count: the table's
        // horizontal line from 5 to 27 at width 10 has 230 pixels against 22 × 10 = 220. Adding up
        // 500 lines before dividing makes this small beside the total, and two equal ends add
        // nothing to `ideal`.
        covered += count(shape_to_mask({200, 200}, {a, b}, "line", width));
        ideal += std::hypot(b.x() - a.x(), b.y() - a.y()) * width;
    }
    EXPECT_NEAR(covered / ideal, 1.0, 0.02);
}

struct CountCase
{
    std::string type;
    int points;
    // The full text is compared, including wording such as "1 points", so a reworded message has
    // to be changed here too.
    std::string message;
};

class PointCountTest : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(PointCountTest, failsTheCheckWithTheTypesMessage)
{
    const CountCase& c = GetParam();
    QVector<QPointF> points;
    // The positions do not matter, just their number; being distinct and finite, they give no
    // other reason for a refusal.
    for (int i = 0; i < c.points; ++i)
        points.append(QPointF(i, i));
    try {
        shape_to_mask({10, 10}, points, QString::fromStdString(c.type));
        FAIL() << "no failure";
    } catch (const CheckFailed& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, PointCountTest,
    ::testing::Values(CountCase {"circle", 1, "Shape of shape_type=circle must have 2 points"},
        CountCase {"circle", 3, "Shape of shape_type=circle must have 2 points"},
        CountCase {"rectangle", 1, "Shape of shape_type=rectangle must have 2 points"},
        CountCase {"line", 3, "Shape of shape_type=line must have 2 points"},
        CountCase {"point", 0, "Shape of shape_type=point must have 1 points"},
        CountCase {"point", 2, "Shape of shape_type=point must have 1 points"},
        CountCase {"polygon", 2, "Polygon must have points more than 2"},
        CountCase {"", 0, "Polygon must have points more than 2"}));

TEST(PolygonsToMask, warnsAndDrawsLikeShapeToMask)
{
    ::testing::internal::CaptureStderr();
    // Runs between the start and the end of the capture, so the warning lands in `log`. The
    // comparison call further down comes after the capture has ended.
    const cv::Mat mask = polygons_to_mask({10, 10}, {{5, 5}}, "point");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        log.find("The 'polygons_to_mask' function is deprecated, use 'shape_to_mask' instead."), std::string::npos);
    // The old function must return the same pixels as its replacement, here a disc of the default
    // size around (5, 5).
    EXPECT_EQ(cv::countNonZero(mask != shape_to_mask({10, 10}, {{5, 5}}, "point")), 0);
}

// ---- shapes_to_label ----

TEST(ShapesToLabel, numbersInstancesByFirstAppearanceOfLabelAndGroup)
{
    // (label, group) per block and the instance each must get.
    const std::vector<std::tuple<std::string, Json, int>> table {
        {"cat", nullptr, 1},
        {"cat", nullptr, 2},
        {"cat", 1, 3},
        {"dog", 1, 4},
        {"cat", 1, 3},
        {"dog", "a", 5},
        {"dog", 1, 4},
        {"cat", 2, 6},
    };
    Json shapes = Json::array();
    for (std::size_t i = 0; i < table.size(); ++i)
        shapes.push_back(shape(std::get<0>(table[i]), block(static_cast<int>(i)), std::get<1>(table[i])));
    // group_id absent altogether counts as none.
    Json lone = shape("cat", block(static_cast<int>(table.size())));
    lone.erase("group_id");
    shapes.push_back(lone);

    // Class numbers come from the given map, so dog is 7 although it is the second label. Instance
    // numbers come from the order of the shapes and ignore the map.
    const auto [cls, ins] = shapes_to_label({4, 40}, shapes, {{"_background_", 0}, {"cat", 1}, {"dog", 7}});
    ASSERT_EQ(cls.type(), CV_32SC1);
    ASSERT_EQ(ins.type(), CV_32SC1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int x = static_cast<int>(i) * 4 + 1;
        // Shapes 2 and 4 are both cat in group 1 and share instance 3. The two ungrouped cats at
        // the start get 1 and 2, as a missing group never joins shapes, and dog in group 1 gets 4,
        // since the label is part of the key.
        EXPECT_EQ(ins.at<int>(1, x), std::get<2>(table[i])) << "shape " << i;
        EXPECT_EQ(cls.at<int>(1, x), std::get<0>(table[i]) == "cat" ? 1 : 7) << "shape " << i;
    }
    EXPECT_EQ(ins.at<int>(1, 33), 7);
    EXPECT_EQ(cls.at<int>(3, 1), 0);
    EXPECT_EQ(ins.at<int>(3, 1), 0);
}

TEST(ShapesToLabel, laterShapesWinWhereShapesOverlap)
{
    // Uses the overload that takes records in place of JSON. The first record gets no group and
    // the second has group 4, yet they are numbered 1 and 2: the group's own number is not the
    // instance number.
    QVector<ShapeRecord> shapes(2);
    shapes[0].label = "cat";
    shapes[0].shape_type = "rectangle";
    shapes[0].points = {{0, 0}, {5, 5}};
    shapes[1].label = "dog";
    shapes[1].shape_type = "rectangle";
    shapes[1].points = {{3, 3}, {8, 8}};
    shapes[1].group_id = 4;

    const auto [cls, ins] = shapes_to_label({10, 10}, shapes, {{"cat", 1}, {"dog", 2}});
    EXPECT_EQ(cls.at<int>(1, 1), 1);
    EXPECT_EQ(ins.at<int>(1, 1), 1);
    // Pixel (4, 4) lies in both rectangles, which cover 0 to 5 and 3 to 8, so it shows which one
    // was painted last.
    EXPECT_EQ(cls.at<int>(4, 4), 2);
    EXPECT_EQ(ins.at<int>(4, 4), 2);
    EXPECT_EQ(cls.at<int>(9, 9), 0);

    std::swap(shapes[0], shapes[1]);
    const auto swapped = shapes_to_label({10, 10}, shapes, {{"cat", 1}, {"dog", 2}});
    EXPECT_EQ(swapped.first.at<int>(4, 4), 1);
    // After the swap the cat is both the second shape and the last one painted, so the shared
    // pixel has class 1 and instance 2. Class follows the label, instance follows the order.
    EXPECT_EQ(swapped.second.at<int>(4, 4), 2);
}

TEST(ShapesToLabel, refusesMissingLabelsMalformedShapesAndBadPointCounts)
{
    const Json good = shape("cat", block(0));
    // The shape itself is well formed; its label is not in the map. That is reported as
    // `std::out_of_range`, apart from the `std::invalid_argument` used for malformed shapes below.
    EXPECT_THROW(shapes_to_label({4, 4}, Json::array({good}), {{"dog", 1}}), std::out_of_range);

    const LabelNameToValue cats {{"cat", 1}};
    Json no_label = good;
    no_label.erase("label");
    Json number_label = good;
    number_label["label"] = 3;
    Json no_points = good;
    no_points.erase("points");
    Json odd_point = good;
    odd_point["points"][0] = Json::array({1});
    Json text_point = good;
    text_point["points"][1] = Json::array({"1", 2});
    // Each entry breaks one thing: a container that is no array, an element that is no object, a
    // missing or numeric label, missing points, a point with one coordinate, and a coordinate
    // given as text. The dump in the message tells which one was accepted.
    for (const Json& shapes : {Json::object(), Json::array({1}), Json::array({no_label}), Json::array({number_label}),
             Json::array({no_points}), Json::array({odd_point}), Json::array({text_point})})
        EXPECT_THROW(shapes_to_label({4, 4}, shapes, cats), std::invalid_argument) << shapes.dump();

    // Two points suit the rectangle it was copied from but not a polygon. It stands second in the
    // list, so a valid shape in front must not hide the error.
    Json triangle_of_two = good;
    triangle_of_two["shape_type"] = "polygon";
    try {
        shapes_to_label({4, 4}, Json::array({good, triangle_of_two}), cats);
        FAIL() << "no failure";
    } catch (const CheckFailed& e) {
        EXPECT_STREQ(e.what(), "Polygon must have points more than 2");
    }
}

TEST(MarkoraShapesToLabel, numbersLabelsByFirstAppearanceAfterTheBackground)
{
    const Json shapes = Json::array({shape("cat", block(0)), shape("dog", block(1)), shape("cat", block(2))});
    ::testing::internal::CaptureStderr();
    // Three blocks of four columns fill the 12-column image. No map is passed in: the function
    // builds one, returns it beside the class image, and the repeated cat keeps number 1.
    const auto [cls, map] = markora_shapes_to_label({4, 12, 3}, shapes);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("markora_shapes_to_label is deprecated, so please use shapes_to_label."), std::string::npos);
    EXPECT_EQ(map, (LabelNameToValue {{"_background_", 0}, {"cat", 1}, {"dog", 2}}));
    EXPECT_EQ(cls.at<int>(1, 1), 1);
    EXPECT_EQ(cls.at<int>(1, 5), 2);
    EXPECT_EQ(cls.at<int>(1, 9), 1);
    EXPECT_EQ(cls.at<int>(3, 3), 0);
}

// ---- masks_to_bboxes ----

TEST(MasksToBboxes, givesRowsAndColumnsWithExclusiveEnds)
{
    cv::Mat first = cv::Mat::zeros(10, 12, CV_8UC1);
    first.at<uchar>(3, 7) = 1;
    const cv::Mat second = shape_to_mask({10, 12}, {{2, 1}, {9, 5}}, "rectangle");
    const cv::Mat boxes = masks_to_bboxes(stack_masks({first, second}));
    ASSERT_EQ(boxes.type(), CV_32FC1);
    ASSERT_EQ(boxes.rows, 2);
    ASSERT_EQ(boxes.cols, 4);
    // Each box is first row, first column, end row, end column, with ends one past the last pixel.
    // The lone pixel at row 3, column 7 gives 3, 7, 4, 8; the rectangle over columns 2 to 9 and
    // rows 1 to 5 gives 1, 2, 6, 10.
    const std::vector<float> expected {3, 7, 4, 8, 1, 2, 6, 10};
    EXPECT_EQ(std::vector<float>(boxes.begin<float>(), boxes.end<float>()), expected);

    // A stack of zero masks still has three dimensions, so it passes the dimension check and gives
    // no boxes, unlike the empty matrix without dimensions in the next test.
    const int none[] = {0, 10, 12};
    const cv::Mat empty = masks_to_bboxes(cv::Mat(3, none, CV_8UC1));
    EXPECT_EQ(empty.rows, 0);
}

TEST(MasksToBboxes, refusesWrongDimensionsElementTypesAndEmptyMasks)
{
    const int sizes[] = {1, 4, 4};
    cv::Mat bytes(3, sizes, CV_8UC1, cv::Scalar(0));
    // Boolean and byte masks share one OpenCV type, so the values decide. A 255 marks this stack
    // as bytes, while the all-zero stack at the end of the table passes the type check and fails
    // for having no true pixel.
    bytes.at<uchar>(0, 1, 1) = 255;
    const std::vector<std::pair<cv::Mat, std::string>> table {
        {cv::Mat::ones(4, 4, CV_8UC1), "masks.ndim must be 3, but it is 2"},
        {cv::Mat(), "masks.ndim must be 3, but it is 0"},
        {cv::Mat(4, 4, CV_8UC(4), cv::Scalar::all(1)).reshape(4, std::vector<int> {1, 4, 4}),
            "masks.ndim must be 3, but it is 4"},
        {bytes, "masks.dtype must be bool type, but it is uint8"},
        {cv::Mat(3, sizes, CV_32SC1, cv::Scalar(1)), "masks.dtype must be bool type, but it is int32"},
        {cv::Mat(3, sizes, CV_32FC1, cv::Scalar(1)), "masks.dtype must be bool type, but it is float32"},
        {cv::Mat(3, sizes, CV_8UC1, cv::Scalar(0)), "mask 0 has no true pixel, so it has no box"},
    };
    for (const auto& [masks, message] : table) {
        try {
            masks_to_bboxes(masks);
            ADD_FAILURE() << "no failure for " << message;
        } catch (const std::invalid_argument& e) {
            // Channels count as a further dimension: the reshaped stack of 1 × 4 × 4 with 4
            // channels is reported as having 4.
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}
