// The image pyramid: level sizes, the level chosen for a scale, the tiles a view meets.
#include "core/image_pyramid.h"

#include <gtest/gtest.h>

#include <set>

using namespace markora;

namespace {

/// A geometry-only pyramid: tiles are not needed to test which ones a view meets.
class Geometry final : public ImagePyramid
{
public:
    using ImagePyramid::ImagePyramid;
    // A null image will do, because the tests using this class check sizes and indices, not
    // pixels.
    QImage tile(const TileIndex&) const override { return QImage(); }
};

} // namespace

TEST(ImagePyramid, LevelsHalveRoundingUpUntilOneTileHoldsALevel)
{
    const Geometry photo(QSize(6000, 4000));
    // Each side is halved, rounding up, until both are at most 512; 375x250 is the first size here
    // that fits, hence five levels.
    ASSERT_EQ(photo.levelCount(), 5);
    const QSize sizes[] = {{6000, 4000}, {3000, 2000}, {1500, 1000}, {750, 500}, {375, 250}};
    for (int level = 0; level < 5; ++level)
        EXPECT_EQ(photo.levelSize(level), sizes[level]) << level;
    // Only odd sides show the rounding: 1025 gives 513 and then 257, while 3 gives 2 and then 1.
    EXPECT_EQ(Geometry(QSize(1025, 3)).levelSize(2), QSize(257, 1));
    EXPECT_EQ(Geometry(QSize(512, 512)).levelCount(), 1);
    EXPECT_EQ(Geometry(QSize(513, 10)).levelCount(), 2);
    EXPECT_THROW(Geometry(QSize(0, 10)), std::invalid_argument);
}

TEST(ImagePyramid, LevelForScaleHasAtLeastOnePixelPerScreenPixel)
{
    const Geometry photo(QSize(6000, 4000));
    struct Case
    {
        double scale;
        int level;
    };
    // The coarsest level whose scale, 1 / 2^level, is still at least the requested one is chosen:
    // for 0.3, level 1 (0.5) is enough and level 2 (0.25) is not. Zero and negative scales give
    // level 0.
    const Case cases[] = {{8.0, 0}, {1.0, 0}, {0.5, 1}, {0.51, 0}, {0.49, 1}, {0.25, 2}, {0.3, 1}, {0.125, 3}, {0.1, 3},
        {0.0625, 4}, {0.01, 4}, {0.0, 0}, {-1.0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(photo.levelForScale(c.scale), c.level) << c.scale;
}

TEST(ImagePyramid, TilesInViewAreOnlyThoseTheViewMeets)
{
    const Geometry photo(QSize(6000, 4000)); // level 0: 12 x 8 tiles, the last ones partial
    struct Case
    {
        int level;
        QRectF view;
        int columns;
        int rows;
        TileIndex first;
    };
    // Views are in full-image pixels at every level, so a level 2 tile spans 512 * 4 = 2048 of
    // them and x = 2100 falls in column 1.
    const Case cases[] = {
        {0, {0, 0, 6000, 4000}, 12, 8, {0, 0, 0}},
        {0, {100, 100, 200, 200}, 1, 1, {0, 0, 0}},
        {0, {500, 500, 100, 100}, 2, 2, {0, 0, 0}},
        // Edges exactly on tile borders reach no further tile.
        {0, {512, 1024, 512, 512}, 1, 1, {0, 1, 2}},
        {0, {5900, 3900, 1000, 1000}, 1, 1, {0, 11, 7}},
        {0, {-300, -300, 400, 400}, 1, 1, {0, 0, 0}},
        {2, {0, 0, 6000, 4000}, 3, 2, {2, 0, 0}},
        {2, {2100, 0, 10, 10}, 1, 1, {2, 1, 0}},
        {4, {0, 0, 6000, 4000}, 1, 1, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        const QVector<TileIndex> tiles = photo.tilesInView(c.level, c.view);
        // Has to be an ASSERT: front() below must not be called on an empty vector.
        ASSERT_EQ(tiles.size(), c.columns * c.rows) << c.level << " " << c.view.x() << "," << c.view.y();
        EXPECT_EQ(tiles.front(), c.first);
        for (const TileIndex& tile : tiles)
            EXPECT_TRUE(photo.tileRect(tile).intersects(c.view));
    }
    EXPECT_TRUE(photo.tilesInView(0, QRectF(7000, 0, 100, 100)).isEmpty());
}

TEST(ImagePyramid, TilesOfALevelCoverTheImageOnce)
{
    const Geometry odd(QSize(1300, 700));
    for (int level = 0; level < odd.levelCount(); ++level) {
        // tileRect answers in image pixels whatever the level, so the areas have to add up to
        // 910000 each time, partial edge tiles included.
        double area = 0;
        for (const TileIndex& tile : odd.tilesInView(level, QRectF(0, 0, 1300, 700)))
            area += odd.tileRect(tile).width() * odd.tileRect(tile).height();
        EXPECT_DOUBLE_EQ(area, 1300.0 * 700.0) << level;
    }
    // tilePixels counts in level pixels instead: level 1 is 650 wide, which leaves 650 - 512 = 138
    // for column 1.
    EXPECT_EQ(odd.tilePixels({1, 1, 0}), QRect(512, 0, 138, 350));
}

TEST(MemoryPyramid, LevelsAverageTheImageAndTilesShowTheirPart)
{
    // Left half red, right half blue, one column of green at x = 1299 (the last).
    QImage image(1300, 700, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 700; ++y)
        for (int x = 650; x < 1300; ++x)
            image.setPixel(x, y, x == 1299 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    const MemoryPyramid pyramid(image);
    ASSERT_EQ(pyramid.levelCount(), 3);
    EXPECT_EQ(pyramid.level(1).size(), QSize(650, 350));
    // This tile starts at level column 512, so its pixel 137 is level column 649, the mean of
    // image columns 1298 and 1299: green (0 + 255) / 2 rounds to 128.
    const QImage tile = pyramid.tile({1, 1, 0});
    ASSERT_EQ(tile.size(), QSize(138, 350));
    EXPECT_EQ(tile.pixel(0, 0), qRgb(0, 0, 255));
    // The last level pixel stands for the blue and green columns together.
    EXPECT_EQ(qGreen(tile.pixel(137, 10)), 128);
    EXPECT_EQ(pyramid.tile({0, 0, 0}).pixel(511, 511), qRgb(255, 0, 0));
    EXPECT_EQ(pyramid.tile({0, 2, 1}).size(), QSize(276, 188));

    // At 600 pixels wide the image is just large enough to have a level 1.
    QImage grey(600, 20, QImage::Format_Grayscale8);
    grey.fill(200);
    EXPECT_EQ(MemoryPyramid(grey).tile({1, 0, 0}).pixel(3, 3), qRgb(200, 200, 200));
}
