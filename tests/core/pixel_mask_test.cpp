// PixelMask: pixels placed across tiles and at negative positions, copies that share tiles,
// strokes against the distance rule, boxes that grow and shrink.
#include "core/pixel_mask.h"

#include "support/masks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace markora;
using markora::test::blobs;
using markora::test::sameMat;

namespace {

// Compares PixelMask with references that don't depend on its tiles: blob matrices, OpenCV's count
// and bounding rectangle, and a distance computed here in floating point. Masks are built from a
// matrix or a one-pixel box, then read back through toMat, at, box and area, in some tests after
// strokes, moves or crops. Several positions and sizes are multiples of the tile side T plus or
// minus a few pixels, so tile borders are crossed whatever its value.
constexpr int T = PixelMask::TILE;

/// Distance from (px, py) to the segment a-b.
double segmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // The projection is clamped to the segment, so beyond an end the distance is to that end. With
    // a (-20,-30), b (-20,40) and p (-20,50), 5600 / 4900 is cut to 1 and the result is 10. Equal
    // ends give t = 0 instead of a division by zero.
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

} // namespace

TEST(PixelMask, PixelsComeBackWhereverTheyLieAgainstTheTiles)
{
    struct Case
    {
        QPoint at;
        QSize size;
    };
    const Case cases[] = {
        {{0, 0}, {1, 1}},
        {{T - 1, T - 1}, {2, 2}},
        {{-3, -5}, {7, 11}},
        {{-T - 1, 17}, {T + 3, 5}},
        {{100, 200}, {2 * T + 9, T + 1}},
    };
    for (const Case& c : cases) {
        const cv::Mat pixels = blobs(c.size.width(), c.size.height(), unsigned(c.at.x() * 31 + c.size.width()));
        const PixelMask mask = PixelMask::fromMat(pixels, c.at);
        SCOPED_TRACE(c.at.x());
        EXPECT_EQ(mask.box(), QRect(c.at, c.size));
        EXPECT_TRUE(sameMat(mask.toMat(), pixels));
        EXPECT_EQ(mask.area(), cv::countNonZero(pixels));
        const cv::Rect tight = cv::boundingRect(pixels);
        // boundingRect answers in matrix coordinates, hence the added c.at. bounds() hugs the set
        // pixels, while box() keeps the full size given.
        EXPECT_EQ(mask.bounds(), QRect(c.at + QPoint(tight.x, tight.y), QSize(tight.width, tight.height)));
        // Pixel by pixel, with a ring outside the box that is never inside.
        for (int y = -1; y <= c.size.height(); ++y)
            for (int x = -1; x <= c.size.width(); ++x) {
                // The range tests must stand before the matrix read, because the ring reaches
                // index -1 and one past the end.
                const bool inside
                    = x >= 0 && y >= 0 && x < c.size.width() && y < c.size.height() && pixels.at<std::uint8_t>(y, x);
                ASSERT_EQ(mask.at(c.at.x() + x, c.at.y() + y), inside) << x << "," << y;
            }
    }
}

TEST(PixelMask, CopiesShareTilesUntilOneWrites)
{
    PixelMask original = PixelMask::fromMat(blobs(3 * T, 2 * T, 7), {-10, 20});
    PixelMask copy = original;
    EXPECT_TRUE(copy.sharesTilesWith(original));
    const cv::Mat before = original.toMat();
    copy.paintSegment({0, 30}, {400, 300}, 12, true);
    copy.paintSegment({50, 30}, {50, 400}, 5, false);
    EXPECT_FALSE(copy.sharesTilesWith(original));
    EXPECT_TRUE(sameMat(original.toMat(), before));
    EXPECT_NE(copy, original);
    // Untouched tiles stay shared: a stroke costs only the tiles it crosses.
    int shared = 0, all = 0;
    original.forTiles(original.box(), [&](const PixelMask::TileView& a) {
        ++all;
        // A tile counts as shared when the rectangle and the pixel address both match; equal
        // contents in separate storage don't count.
        copy.forTiles(
            a.rect, [&](const PixelMask::TileView& b) { shared += b.rect == a.rect && b.pixels == a.pixels; });
    });
    // No shared tile would mean the whole mask was copied; all shared would mean the strokes
    // reached no tile of their own.
    EXPECT_GT(shared, 0);
    EXPECT_LT(shared, all);
}

TEST(PixelMask, AStrokeSetsThePixelsWhoseCentresLieWithinItsRadius)
{
    struct Case
    {
        QPointF from, to;
        double radius;
    };
    const Case cases[] = {
        {{10.5, 10.5}, {10.5, 10.5}, 4},
        {{3.2, 250.7}, {300.1, 270.4}, 9.5},
        {{-20, -30}, {-20, 40}, 6},
        {{255.9, 255.9}, {256.1, 256.1}, 30},
        {{0, 0}, {700, 0}, 200},
        {{500, 10}, {20, 600}, 0.5},
    };
    for (const Case& c : cases) {
        PixelMask mask(QRect(0, 0, 1, 1));
        const QRect changed = mask.paintSegment(c.from, c.to, c.radius, true);
        EXPECT_TRUE(mask.box().contains(changed));
        const QRect box = mask.box();
        // The two-pixel margin catches a box that grew too little: a pixel outside it but within
        // the radius would read as unset and fail.
        for (int y = box.top() - 2; y <= box.bottom() + 2; ++y)
            for (int x = box.left() - 2; x <= box.right() + 2; ++x) {
                // Distances are taken from pixel centres. In the first case pixel (13,10) lies at
                // 3 and must be set; (14,10) lies at exactly 4, the radius, and is skipped.
                const double d = segmentDistance(QPointF(x + 0.5, y + 0.5), c.from, c.to);
                // Exactly the distance rule, but for rounding where a centre lies on the rim.
                if (std::abs(d - c.radius) > 1e-9) {
                    ASSERT_EQ(mask.at(x, y), d < c.radius) << x << "," << y << " at " << d;
                }
            }
    }
}

TEST(PixelMask, ErasingClearsAndNeverGrowsTheBox)
{
    PixelMask mask = PixelMask::fromMat(cv::Mat::ones(40, 40, CV_8UC1), {5, 5});
    mask.paintSegment({-100, 25}, {200, 25}, 3, false);
    EXPECT_EQ(mask.box(), QRect(5, 5, 40, 40));
    EXPECT_FALSE(mask.at(20, 25));
    EXPECT_TRUE(mask.at(20, 10));
    // Rows whose centres lie within 3 of y = 25, give or take the rasterised edge.
    EXPECT_LE(mask.area(), 40 * (40 - 5));
    // By the centre rule rows 22 to 27 are cleared, leaving 40 * 34 = 1360 pixels; the limits
    // allow 1280 to 1400.
    EXPECT_GE(mask.area(), 40 * (40 - 8));
}

TEST(PixelMask, MovingSetBoxAndCrop)
{
    PixelMask mask = PixelMask::fromMat(blobs(300, 280, 3), {0, 0});
    const cv::Mat pixels = mask.toMat();
    mask.translate({-37, 1000});
    EXPECT_EQ(mask.box(), QRect(-37, 1000, 300, 280));
    EXPECT_TRUE(sameMat(mask.toMat(), pixels));

    mask.setBox(QRect(-37 + 100, 1000 + 50, 60, 70));
    // toMat with the old rectangle gives a matrix in that rectangle's coordinates, so the same
    // window fits both sides.
    EXPECT_TRUE(
        sameMat(mask.toMat(QRect(-37, 1000, 300, 280))(cv::Rect(100, 50, 60, 70)), pixels(cv::Rect(100, 50, 60, 70))));
    // The count shows that pixels outside the smaller box are dropped and not just hidden.
    EXPECT_EQ(mask.area(), cv::countNonZero(pixels(cv::Rect(100, 50, 60, 70))));
    const QRect before = mask.box();
    mask.crop();
    EXPECT_TRUE(before.contains(mask.box()));
    EXPECT_EQ(mask.box(), mask.bounds());
}
