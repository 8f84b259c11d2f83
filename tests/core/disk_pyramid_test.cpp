// DiskPyramid: images libvips reads in strips become a pyramid file in the
// cache once, whose tiles show the image at every level; the cache keeps its
// bound; broken, cut-short and cancelled builds leave nothing; a gigapixel TIFF
// opens with bounded memory.
#include "core/disk_pyramid.h"
#include "core/image_limit.h"
#include "support/image_bytes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <cmath>
#include <cstdlib>

namespace markora {
namespace {

// Red climbs with x and green with y, so a tile cut from the wrong place or level differs from the
// expected picture. Integer division keeps the last column just under full: at width 1300 it gets
// 1299 * 255 / 1300 = 254.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Writing the row as QRgb works because Format_RGB32 holds one 32-bit value per pixel.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / width, y * 255 / height, 128);
    }
    return image;
}

/// A gradient of odd sides (the halved levels pair the last row and column with themselves) and
/// the same pixels opened by libvips, to be saved as TIFFs of every kind.
class DiskPyramidFromTiff : public ::testing::Test
{
protected:
    // libvips has to be started before its first call. A failed ASSERT here makes gtest skip the
    // test body but still run TearDown.
    void SetUp() override
    {
        ASSERT_EQ(VIPS_INIT("markora_core_tests"), 0);
        image = vips_image_new_from_file(
            QFile::encodeName(test::writeFile(dir, "odd.png", test::encoded(source, "PNG"))).constData(), nullptr);
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override
    {
        // Null when SetUp stopped early, and g_object_unref must not be given null.
        if (image)
            g_object_unref(image);
    }
    // TearDown runs before the members are destroyed, so libvips lets go of odd.png before this
    // folder deletes it.
    QTemporaryDir dir;
    const QImage source = gradient(1301, 701);
    // The fixture owns this one reference; the tests borrow it for saving and must not unref it.
    VipsImage* image = nullptr;
};

// The cache is a subfolder of the test's own folder, so source images beside it are not counted as
// cached entries. The default bound is 1 GiB; a test of eviction passes a smaller one.
PyramidCache cacheIn(const QTemporaryDir& dir, qint64 maxBytes = qint64(1) << 30)
{
    return {dir.filePath(QStringLiteral("cache")), maxBytes};
}

// Lists folders as well as files, so a half-written leftover of either kind shows up. A cache
// folder that was never made gives an empty list, the same as an empty one.
QStringList cached(const QTemporaryDir& dir)
{
    return QDir(dir.filePath(QStringLiteral("cache"))).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
}

/// Mean absolute difference per channel of two pictures of the same size.
double meanDifference(const QImage& a, const QImage& b)
{
    // Both pictures are brought to one format first, so a difference in pixel layout or alpha is
    // not counted. The loops run over the size of a, so callers assert equal sizes beforehand.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Divided by channels times pixels. Two pixels of which one is off by 6 in red alone give 6 /
    // (3 * 2 * 1) = 1.0.
    return sum / (3.0 * x.width() * x.height());
}

// Adds up the files directly in the folder and does not go into subfolders. The eviction test uses
// the sum as an exact cache bound.
qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

/// Marks a pyramid as last used `seconds` from now.
void usedAt(const QString& pyramid, int seconds)
{
    for (const QFileInfo& file : QDir(pyramid).entryInfoList(QDir::Files))
        QFile(file.filePath())
            .setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime);
}

// Tells a pyramid that was reused from one that was replaced at the same path, which comparing
// paths cannot show.
ino_t inode(const QString& path)
{
    // The word struct is needed because the function stat hides the type of that name. Zeroing the
    // struct means a failed call does not return garbage.
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

/// The image as a tiled TIFF holding its own reduced levels.
QString pyramidalTiff(const QString& png, const QString& tiff)
{
    VipsImage* image = vips_image_new_from_file(QFile::encodeName(png).constData(), nullptr);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns a QString.
    EXPECT_NE(image, nullptr);
    // The options are name and value pairs closed by nullptr. With "pyramid" set, libvips writes
    // the halved copies into the same file, which lets that file serve as its own pyramid.
    EXPECT_EQ(vips_tiffsave(image, QFile::encodeName(tiff).constData(), "tile", TRUE, "tile_width", 256, "tile_height",
                  256, "pyramid", TRUE, nullptr),
        0);
    g_object_unref(image);
    return tiff;
}

TEST(DiskPyramid, TilesShowTheImageAtEveryLevel)
{
    ASSERT_EQ(VIPS_INIT("markora_core_tests"), 0);
    QTemporaryDir dir;
    const QImage source = gradient(1300, 700);
    const QString png = test::writeFile(dir, "wide.png", test::encoded(source, "PNG"));
    const QString tiff = pyramidalTiff(png, dir.filePath("wide.tif"));
    for (const QString& path : {png, tiff}) {
        const auto pyramid = DiskPyramid::open(path, cacheIn(dir));
        // A TIFF with its own levels is read as it is; anything else gets a pyramid
        // in the cache.
        EXPECT_EQ(pyramid->file() == path, path == tiff);
        ASSERT_EQ(pyramid->size(), QSize(1300, 700));
        // Halving goes 1300x700, 650x350, 325x175. The last is the first to fit in one 512-pixel
        // tile, which gives three levels.
        ASSERT_EQ(pyramid->levelCount(), 3);
        for (int level = 0; level < pyramid->levelCount(); ++level) {
            // The expected level is scaled straight from the source, not halved step by step, so
            // the comparison below allows a small mean difference instead of asking for equality.
            const QImage expected
                = source.scaled(pyramid->levelSize(level), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The view is given in full-size image coordinates whatever the level, so the same
            // rectangle asks for the whole picture each time.
            for (const TileIndex& tile : pyramid->tilesInView(level, QRectF(0, 0, 1300, 700))) {
                const QImage pixels = pyramid->tile(tile);
                const QRect where = pyramid->tilePixels(tile);
                // Tiles at the right and bottom edges are smaller than the rest. This must be an
                // ASSERT, since meanDifference would read outside the smaller picture.
                ASSERT_EQ(pixels.size(), where.size()) << level;
                EXPECT_LT(meanDifference(pixels, expected.copy(where)), 4.0) << level << " " << tile.column;
            }
        }
    }
    // One entry for the PNG and none for the TIFF, which was read in place.
    EXPECT_EQ(cached(dir).size(), 1);
}

TEST_F(DiskPyramidFromTiff, ATiledTiffIsItsOwnFullSizeLevelAndOnlyTheReducedOnesAreWritten)
{
    struct Case {
        const char* name;
        bool tiled;
    };
    for (const Case& c : {Case{"tiled.tif", true}, Case{"strips.tif", false}}) {
        const QString tiff = dir.filePath(c.name);
        // c.tiled is promoted from bool to int when passed as a variable argument, which is the
        // type libvips reads for a boolean option.
        ASSERT_EQ(vips_tiffsave(image, QFile::encodeName(tiff).constData(), "tile", c.tiled, "tile_width", 256,
                      "tile_height", 256, nullptr),
            0);
        const auto pyramid = DiskPyramid::open(tiff, cacheIn(dir));
        // The pyramid is a folder with level n in n.tif. When 0.tif is absent, full-size tiles
        // have to come from the source TIFF itself.
        const QStringList written = QDir(pyramid->file()).entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name);
        EXPECT_EQ(written, c.tiled ? QStringList({"1.tif", "2.tif"}) : QStringList({"0.tif", "1.tif", "2.tif"}))
            << c.name;
        ASSERT_EQ(pyramid->size(), source.size());
        ASSERT_EQ(pyramid->levelCount(), 3);
        // Starting at level 0 matters here: for the tiled file it checks tiles read from the
        // source, for the striped one tiles read from the cache.
        for (int level = 0; level < pyramid->levelCount(); ++level) {
            const QImage expected
                = source.scaled(pyramid->levelSize(level), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            for (const TileIndex& tile : pyramid->tilesInView(level, QRectF(0, 0, 1301, 701))) {
                const QImage pixels = pyramid->tile(tile);
                const QRect where = pyramid->tilePixels(tile);
                ASSERT_EQ(pixels.size(), where.size()) << c.name << " " << level;
                EXPECT_LT(meanDifference(pixels, expected.copy(where)), 4.0) << c.name << " " << level;
            }
        }
    }
}

TEST_F(DiskPyramidFromTiff, APlainTiffInJpegTilesGetsAQuickPreview)
{
    struct Case {
        const char* name;
        VipsForeignTiffCompression compression;
        bool tiled;
        bool preview;
    };
    const Case cases[] = {
        {"jpeg-tiles.tif", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, true, true},
        // Anything else would be decoded whole: no quicker than the pyramid itself.
        {"deflate-tiles.tif", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, true, false},
        {"jpeg-strips.tif", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, false, false},
    };
    for (const Case& c : cases) {
        const QString tiff = dir.filePath(c.name);
        // Quality 95 keeps the JPEG loss small beside the 4.0 allowed when the preview is
        // compared.
        ASSERT_EQ(vips_tiffsave(image, QFile::encodeName(tiff).constData(), "tile", c.tiled, "tile_width", 256,
                      "tile_height", 256, "compression", c.compression, "Q", 95, nullptr),
            0);
        // A null image is the answer when there is no quick preview; it is not an error.
        const QImage preview = DiskPyramid::thumbnail(tiff, 256);
        ASSERT_EQ(!preview.isNull(), c.preview) << c.name;
        if (!c.preview)
            continue;
        // The longer side becomes 256 and the other keeps the proportions: 701 * 256 / 1301 =
        // 137.9, rounded to 138.
        ASSERT_EQ(preview.size(), QSize(256, 138)) << c.name;
        const QImage expected = source.scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(meanDifference(preview, expected), 4.0) << c.name;
    }
}

TEST(DiskPyramid, IsBuiltOnceAndAgainWhenTheFileChanges)
{
    QTemporaryDir dir;
    const QString path = test::writeFile(dir, "photo.jpg", test::encoded(gradient(600, 400), "JPEG", 90));
    // The pyramid object is gone at the end of this statement and only its path is kept, so the
    // next open must find the result on disk rather than in a living object.
    const QString first = DiskPyramid::open(path, cacheIn(dir))->file();
    const ino_t built = inode(first);
    EXPECT_EQ(DiskPyramid::open(path, cacheIn(dir))->file(), first);
    // A rebuild could land at the same path, so the unchanged inode is what shows that nothing was
    // built again.
    EXPECT_EQ(inode(first), built);

    test::writeFile(dir, "photo.jpg", test::encoded(gradient(300, 200), "JPEG", 90));
    QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    const auto changed = DiskPyramid::open(path, cacheIn(dir));
    EXPECT_NE(changed->file(), first);
    // The new size shows that the tiles come from the new content and not from the pyramid cached
    // before.
    EXPECT_EQ(changed->size(), QSize(300, 200));
}

TEST(DiskPyramid, TheCacheStaysWithinItsBoundOldestUsedFirstOut)
{
    QTemporaryDir dir;
    const QString a = test::writeFile(dir, "a.png", test::encoded(gradient(200, 100), "PNG"));
    const QString b = test::writeFile(dir, "b.png", test::encoded(gradient(100, 200), "PNG"));
    const QString c = test::writeFile(dir, "c.png", test::encoded(gradient(150, 150), "PNG"));
    const PyramidCache roomy = cacheIn(dir);
    const QString pyramidA = DiskPyramid::open(a, roomy)->file();
    const QString pyramidB = DiskPyramid::open(b, roomy)->file();
    const QString pyramidC = DiskPyramid::open(c, roomy)->file();
    usedAt(pyramidA, -3600);
    usedAt(pyramidB, -60);

    // Room for two: using the third again puts the one used longest ago out.
    const qint64 two = folderBytes(pyramidB) + folderBytes(pyramidC);
    EXPECT_EQ(DiskPyramid::open(c, cacheIn(dir, two))->file(), pyramidC);
    EXPECT_FALSE(QFile::exists(pyramidA));
    EXPECT_TRUE(QFile::exists(pyramidB));
    EXPECT_TRUE(QFile::exists(pyramidC));

    // The pyramid just opened stays even when it alone is over the bound.
    EXPECT_EQ(DiskPyramid::open(a, cacheIn(dir, 1))->file(), pyramidA);
    // A had been put out above, so that open built it again under its old name. A bound of one
    // byte then pushed out B and C, but not the pyramid being returned.
    EXPECT_EQ(cached(dir), QStringList({QFileInfo(pyramidA).fileName()}));
}

TEST(DiskPyramid, TurnedPhotosStandUprightAndTransparencyIsKept)
{
    QTemporaryDir dir;
    const QString turned
        = test::writeFile(dir, "turned.jpg", test::withOrientation(test::encoded(gradient(300, 200), "JPEG", 90), 6));
    // The stored pixels are 300x200 and orientation 6 means a quarter turn, so the sides swap. The
    // size asked for up front and that of the opened pyramid must agree.
    EXPECT_EQ(DiskPyramid::imageSize(turned), QSize(200, 300));
    EXPECT_EQ(DiskPyramid::open(turned, cacheIn(dir))->size(), QSize(200, 300));

    QImage half(64, 64, QImage::Format_ARGB32);
    half.fill(qRgba(200, 10, 10, 255));
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            half.setPixel(x, y, qRgba(0, 0, 0, 0));
    // PNG is lossless and level 0 is not reduced, so the colours can be compared exactly. The
    // sampled columns 10 and 50 lie on either side of the edge at 32.
    const auto clear = DiskPyramid::open(test::writeFile(dir, "half.png", test::encoded(half, "PNG")), cacheIn(dir));
    const QImage tile = clear->tile({0, 0, 0});
    EXPECT_EQ(qAlpha(tile.pixel(10, 10)), 255);
    EXPECT_EQ(qRed(tile.pixel(10, 10)), 200);
    EXPECT_EQ(qAlpha(tile.pixel(50, 10)), 0);
}

TEST(DiskPyramid, BrokenCutShortAndCancelledBuildsAreRefusedAndLeaveNothing)
{
    QTemporaryDir dir;
    // The cut case keeps the first half of these bytes, so the PNG header is still there and the
    // rows run out part-way.
    const QByteArray png = test::encoded(test::noiseImage(400, 300), "PNG");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool cancel;
    };
    const Case cases[] = {
        {"text.png", "not an image", false},
        {"declaring.jpg", test::jpegDeclaring(60000, 60000), false},
        {"cut.png", png.left(png.size() / 2), false},
        {"cancelled.png", png, true},
    };
    for (const Case& c : cases) {
        const QString path = test::writeFile(dir, c.name, c.bytes);
        // Answers true from the first time it is asked. The cancelled case uses the whole PNG, so
        // the refusal comes from the cancelling and not from the data.
        const DiskPyramid::CancelCheck cancelled = [&c] { return c.cancel; };
        // The cases share one cache folder, so something left by one case would also fail those
        // after it.
        EXPECT_THROW(DiskPyramid::open(path, cacheIn(dir), cancelled), std::runtime_error) << c.name;
        EXPECT_TRUE(cached(dir).isEmpty()) << c.name << ": " << cached(dir).join(' ').toStdString();
    }
    // text.png is still there from the first case. An unreadable or missing file gives an invalid
    // size instead of the exception that open throws.
    EXPECT_FALSE(DiskPyramid::imageSize(dir.filePath("text.png")).isValid());
    EXPECT_FALSE(DiskPyramid::imageSize(dir.filePath("missing.png")).isValid());
}

TEST(DiskPyramid, AGigapixelTiffOpensWithBoundedMemory)
{
    ASSERT_EQ(VIPS_INIT("markora_core_tests"), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.tif");
    {
        // A white stripe on black, made lazily: libvips writes it tiled, as
        // scanners do, without ever holding the whole image.
        VipsImage* narrow = nullptr;
        VipsImage* white = nullptr;
        VipsImage* stripes = nullptr;
        ASSERT_EQ(vips_black(&narrow, 500, 33000, "bands", 3, nullptr), 0);
        ASSERT_EQ(vips_invert(narrow, &white, nullptr), 0);
        // The 500 white columns are placed at x = 1000 on a 33000x33000 canvas that libvips fills
        // with black, so columns 1000 to 1499 are white.
        ASSERT_EQ(vips_embed(white, &stripes, 1000, 0, 33000, 33000, nullptr), 0);
        // libvips keeps its own references to the inputs of an image made from them, so these can
        // be dropped while stripes is still waiting to be computed.
        g_object_unref(narrow);
        g_object_unref(white);
        ASSERT_EQ(vips_tiffsave(stripes, QFile::encodeName(path).constData(), "tile", TRUE, "compression",
                      VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "bigtiff", TRUE, nullptr),
            0)
            << vips_error_buffer();
        g_object_unref(stripes);
    }
    const QSize size = DiskPyramid::imageSize(path);
    ASSERT_EQ(size, QSize(33000, 33000));
    EXPECT_TRUE(shown_from_disk(size));

    const auto pyramid = DiskPyramid::open(path, cacheIn(dir));
    EXPECT_EQ(pyramid->size(), QSize(33000, 33000));
    // The last level fits in a single tile, so this one tile is the whole picture.
    const QImage whole = pyramid->tile({pyramid->levelCount() - 1, 0, 0});
    // Column 1200 lies inside the stripe and is scaled to the tile. At a width of 258 it is 258 *
    // 1200 / 33000 = 9, which covers source columns of about 1151 to 1279.
    EXPECT_GT(qRed(whole.pixel(whole.width() * 1200 / 33000, whole.height() / 2)), 200);
    // The index is level, column, row. Pixel 10 of column 2 is image column 1034, inside the
    // stripe, and pixel 500 is 1524, past its end.
    const QImage stripe = pyramid->tile({0, 2, 30});
    // Columns 1024 to 1535: white up to 1500, black after.
    EXPECT_GT(qRed(stripe.pixel(10, 10)), 200);
    EXPECT_LT(qRed(stripe.pixel(500, 10)), 30);

    rusage usage{};
    // ru_maxrss is the peak of the whole process and never falls, so tests run earlier in the same
    // process count too. The limit is 1.5 GiB, while the decoded image needs 33000 * 33000 * 3
    // bytes, about 3 GiB.
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 1536L * 1024) << "peak resident set in KiB";
}

} // namespace
} // namespace markora
