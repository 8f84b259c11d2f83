// DiskPyramid: images libvips reads in strips become a pyramid file in the
// cache once, whose tiles show the image at every level; the cache keeps its
// bound; broken, cut-short and cancelled builds leave nothing; a gigapixel TIFF
// opens with bounded memory, a pyramidal one of any size at once; grey, 16-bit
// and float images keep their channels and depth.
#include "core/disk_pyramid.h"
#include "core/image_limit.h"
#include "support/image_bytes.h"
#include "support/sparse_tiff.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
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

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace markora {
namespace {

// A smooth picture: red grows from left to right, green from top to bottom, blue stays at 128.
// Neighbouring pixels are nearly equal, so scaling and JPEG change it little and the tests can use
// a small tolerance, while a tile from a wrong place or level differs clearly.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // A row in Format_RGB32 is an array of 32-bit QRgb values, so it can be written directly,
        // which is faster than calling setPixel for each pixel.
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
    void SetUp() override
    {
        // libvips must be started before its other functions are called; calling this again in a
        // later test does no harm.
        ASSERT_EQ(VIPS_INIT("markora_core_tests"), 0);
        // libvips opens a file lazily and reads the pixels when they are needed, so the PNG has to
        // stay in `dir` as long as `image` is in use.
        image = vips_image_new_from_file(
            QFile::encodeName(test::writeFile(dir, "odd.png", test::encoded(source, "PNG"))).constData(), nullptr);
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override
    {
        // The image is null if SetUp failed before opening it, and g_object_unref must not be
        // given null.
        if (image)
            g_object_unref(image);
    }
    // Declared in the fixture, so it outlives TearDown: the image is released before its file is
    // deleted.
    QTemporaryDir dir;
    // 1301 x 701 halves to 651 x 351 and then to 326 x 176, rounding up each time.
    const QImage source = gradient(1301, 701);
    VipsImage* image = nullptr;
};

// Each call with the same `dir` names the same cache folder, so opens within one test share what
// was built. The default bound of 1 GiB is far above what the tests write; a test of the bound
// passes its own.
PyramidCache cacheIn(const QTemporaryDir& dir, qint64 maxBytes = qint64(1) << 30)
{
    return {dir.filePath(QStringLiteral("cache")), maxBytes};
}

// Just the top level is listed, so a pyramid counts once, however many tiles it has. A cache
// folder that does not exist gives an empty list as well.
QStringList cached(const QTemporaryDir& dir)
{
    return QDir(dir.filePath(QStringLiteral("cache"))).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
}

/// Mean absolute difference per channel of two pictures of the same size.
double meanDifference(const QImage& a, const QImage& b)
{
    // Both pictures are brought to one format without alpha, so the result speaks of colour alone.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            // The three channels are added up per pixel and divided out at the end: if red is off
            // by 3 everywhere and the others agree, the result is 1.
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// Counts files at every depth, as a pyramid keeps its tiles in nested folders. The test of the
// cache's bound uses the sum as the limit.
qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    // The loop has no step of its own: `file.next()` in the body moves on, and without it the loop
    // would not end.
    for (QDirIterator file(folder, QDir::Files, QDirIterator::Subdirectories); file.hasNext();) {
        file.next();
        total += file.fileInfo().size();
    }
    return total;
}

/// The folders of tiles a built pyramid holds, one per level, smallest first.
QFileInfoList levelFolders(const QString& pyramid)
{
    QFileInfoList levels
        = QDir(QDir(pyramid).filePath(QStringLiteral("levels_files"))).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The folders are named by numbers, and sorted as text "10" would come before "2"; the last
    // entry would then not be the largest level.
    std::sort(levels.begin(), levels.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return a.fileName().toInt() < b.fileName().toInt(); });
    return levels;
}

/// The top-left tile of the largest level a built pyramid wrote, as libvips reads it.
VipsImage* largestWrittenTile(const QString& pyramid)
{
    const QFileInfoList levels = levelFolders(pyramid);
    if (levels.isEmpty())
        return nullptr;
    // "0_0" is column 0, row 0. The ending is left open because the format of the tiles differs
    // with the kind of pixels. The caller owns the image returned and has to release it; null
    // means that no tile was found.
    const QFileInfoList first = QDir(levels.back().filePath()).entryInfoList({QStringLiteral("0_0.*")}, QDir::Files);
    return first.isEmpty() ? nullptr
                           : vips_image_new_from_file(QFile::encodeName(first.front().filePath()).constData(), nullptr);
}

/// Marks a pyramid as last used `seconds` from now.
void usedAt(const QString& pyramid, int seconds)
{
    for (const QFileInfo& file : QDir(pyramid).entryInfoList(QDir::Files))
        QFile(file.filePath())
            .setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime);
}

// Tells a file that was left alone from one written anew under the same name, which the path alone
// cannot show.
ino_t inode(const QString& path)
{
    // The word `struct` is needed because a function has the same name. The empty braces set all
    // fields to zero, so a path that cannot be read gives 0.
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

/// The image as a tiled TIFF holding its own reduced levels.
QString pyramidalTiff(const QString& png, const QString& tiff)
{
    VipsImage* image = vips_image_new_from_file(QFile::encodeName(png).constData(), nullptr);
    EXPECT_NE(image, nullptr);
    // With "pyramid" set, libvips stores the halved levels in the same file. The options are pairs
    // of name and value, and the null pointer ends the list. EXPECT is used because the function
    // returns a value, which rules out the ASSERT macros.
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
    // The same picture by both routes: the PNG through a pyramid built in the cache, the TIFF
    // through the levels it holds. The checks below are the same for both.
    for (const QString& path : {png, tiff}) {
        const auto pyramid = DiskPyramid::open(path, cacheIn(dir));
        // A TIFF with its own levels is read as it is; anything else gets a pyramid
        // in the cache.
        EXPECT_EQ(pyramid->file() == path, path == tiff);
        ASSERT_EQ(pyramid->size(), QSize(1300, 700));
        // 1300 x 700, 650 x 350 and 325 x 175: halving stops at the first level that fits into one
        // tile of 512.
        ASSERT_EQ(pyramid->levelCount(), 3);
        for (int level = 0; level < pyramid->levelCount(); ++level) {
            // The reference is scaled by Qt from the source picture, so it shares no code with the
            // pyramid under test.
            const QImage expected
                = source.scaled(pyramid->levelSize(level), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The view is given in pixels of the full-size image at every level, which is why the
            // same rectangle selects all the tiles of each one.
            for (const TileIndex& tile : pyramid->tilesInView(level, QRectF(0, 0, 1300, 700))) {
                const QImage pixels = pyramid->tile(tile);
                // The place of the tile in the pixels of its own level; tiles at the right and
                // bottom edge are smaller than 512, and the size check covers them.
                const QRect where = pyramid->tilePixels(tile);
                ASSERT_EQ(pixels.size(), where.size()) << level;
                // A mean of 4 out of 255 leaves room for JPEG and for the different filters of Qt
                // and libvips.
                EXPECT_LT(meanDifference(pixels, expected.copy(where)), 4.0) << level << " " << tile.column;
            }
        }
    }
    // One entry after both passes: the PNG's pyramid. The TIFF has added nothing.
    EXPECT_EQ(cached(dir).size(), 1);
}

TEST_F(DiskPyramidFromTiff, ATiledTiffIsItsOwnFullSizeLevelAndOnlyTheReducedOnesAreWritten)
{
    struct Case
    {
        const char* name;
        bool tiled;
    };
    // The same pixels twice. Tiles can be read one by one from the file itself, while strips run
    // across the full width, so the full-size level has to be written for them.
    for (const Case& c : {Case {"tiled.tif", true}, Case {"strips.tif", false}}) {
        const QString tiff = dir.filePath(c.name);
        ASSERT_EQ(vips_tiffsave(image, QFile::encodeName(tiff).constData(), "tile", c.tiled, "tile_width", 256,
                      "tile_height", 256, nullptr),
            0);
        const auto pyramid = DiskPyramid::open(tiff, cacheIn(dir));
        // Tiles of 512: 1301 columns at full size take three, at half size two.
        const QFileInfoList written = levelFolders(pyramid->file());
        // Three levels are shown either way. For the tiled file the largest comes from the TIFF,
        // which leaves two to write.
        ASSERT_EQ(written.size(), c.tiled ? 2 : 3) << c.name;
        // The largest level written is 651 x 351 for the tiled file, 2 columns by 1 row, and 1301
        // x 701 for the strips, 3 columns by 2 rows.
        EXPECT_EQ(QDir(written.back().filePath()).entryList(QDir::Files).size(), c.tiled ? 2 : 6) << c.name;
        ASSERT_EQ(pyramid->size(), source.size());
        // Where a level is stored makes no difference to the caller: the count and the tiles below
        // are the same for both files.
        ASSERT_EQ(pyramid->levelCount(), 3);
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
    struct Case
    {
        const char* name;
        VipsForeignTiffCompression compression;
        bool tiled;
        // Whether a picture is expected; a null image is the answer for a file without a quick way
        // to one.
        bool preview;
    };
    // The two conditions are varied one at a time: the second row has the tiles but not the
    // compression, the third the compression but not the tiles.
    const Case cases[] = {
        {"jpeg-tiles.tif", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, true, true},
        // Anything else would be decoded whole: no quicker than the pyramid itself.
        {"deflate-tiles.tif", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, true, false},
        {"jpeg-strips.tif", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, false, false},
    };
    for (const Case& c : cases) {
        const QString tiff = dir.filePath(c.name);
        // The quality of 95 keeps the loss from JPEG small, so that the comparison below measures
        // the reduction. The option has no effect on the row with deflate.
        ASSERT_EQ(vips_tiffsave(image, QFile::encodeName(tiff).constData(), "tile", c.tiled, "tile_width", 256,
                      "tile_height", 256, "compression", c.compression, "Q", 95, nullptr),
            0);
        const QImage preview = DiskPyramid::thumbnail(tiff, 256);
        // ASSERT, since the lines below need a picture if one is expected.
        ASSERT_EQ(!preview.isNull(), c.preview) << c.name;
        if (!c.preview)
            continue;
        // The longer side becomes 256 and the other follows: 701 * 256 / 1301 is 137.9, rounded to
        // 138.
        ASSERT_EQ(preview.size(), QSize(256, 138)) << c.name;
        const QImage expected = source.scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(meanDifference(preview, expected), 4.0) << c.name;
    }
}

TEST(DiskPyramid, IsBuiltOnceAndAgainWhenTheFileChanges)
{
    QTemporaryDir dir;
    const QString path = test::writeFile(dir, "photo.jpg", test::encoded(gradient(600, 400), "JPEG", 90));
    // The first open builds the pyramid. The returned object is dropped at once, so the second
    // open has to find it on disk.
    const QString first = DiskPyramid::open(path, cacheIn(dir))->file();
    const ino_t built = inode(first);
    EXPECT_EQ(DiskPyramid::open(path, cacheIn(dir))->file(), first);
    // The same path could also come from building again; the same inode shows that the folder was
    // left in place.
    EXPECT_EQ(inode(first), built);

    // The same name with other content: the path alone must not be enough to find a pyramid in the
    // cache.
    test::writeFile(dir, "photo.jpg", test::encoded(gradient(300, 200), "JPEG", 90));
    QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    const auto changed = DiskPyramid::open(path, cacheIn(dir));
    // The changed file leads to another entry, so tiles of the old picture cannot be shown for the
    // new one. The size below confirms which picture was read.
    EXPECT_NE(changed->file(), first);
    EXPECT_EQ(changed->size(), QSize(300, 200));
}

TEST(DiskPyramid, TheCacheStaysWithinItsBoundOldestUsedFirstOut)
{
    QTemporaryDir dir;
    // Three pictures of different shape, one pyramid each.
    const QString a = test::writeFile(dir, "a.png", test::encoded(gradient(200, 100), "PNG"));
    const QString b = test::writeFile(dir, "b.png", test::encoded(gradient(100, 200), "PNG"));
    const QString c = test::writeFile(dir, "c.png", test::encoded(gradient(150, 150), "PNG"));
    // A bound large enough for all three, so nothing is put out while they are built.
    const PyramidCache roomy = cacheIn(dir);
    const QString pyramidA = DiskPyramid::open(a, roomy)->file();
    const QString pyramidB = DiskPyramid::open(b, roomy)->file();
    const QString pyramidC = DiskPyramid::open(c, roomy)->file();
    usedAt(pyramidA, -3600);
    usedAt(pyramidB, -60);

    // Room for two: using the third again puts the one used longest ago out.
    const qint64 two = folderBytes(pyramidB) + folderBytes(pyramidC);
    // The pyramid of `c` is in the cache already, so the bound is applied on every open and not
    // just after a build.
    EXPECT_EQ(DiskPyramid::open(c, cacheIn(dir, two))->file(), pyramidC);
    EXPECT_FALSE(QFile::exists(pyramidA));
    EXPECT_TRUE(QFile::exists(pyramidB));
    EXPECT_TRUE(QFile::exists(pyramidC));

    // The pyramid just opened stays even when it alone is over the bound.
    EXPECT_EQ(DiskPyramid::open(a, cacheIn(dir, 1))->file(), pyramidA);
    EXPECT_EQ(cached(dir), QStringList({QFileInfo(pyramidA).fileName()}));
}

TEST(DiskPyramid, TurnedPhotosStandUprightAndTransparencyIsKept)
{
    QTemporaryDir dir;
    // Orientation 6 in the EXIF data stands for a quarter turn, so 300 x 200 pixels in the file
    // are shown as 200 x 300.
    const QString turned
        = test::writeFile(dir, "turned.jpg", test::withOrientation(test::encoded(gradient(300, 200), "JPEG", 90), 6));
    // The size found without opening a pyramid has to agree with the size of the pyramid itself,
    // or a view laid out from the first would not fit the tiles.
    EXPECT_EQ(DiskPyramid::imageSize(turned), QSize(200, 300));
    EXPECT_EQ(DiskPyramid::open(turned, cacheIn(dir))->size(), QSize(200, 300));

    // Opaque red on the left, fully transparent on the right, with the border at x = 32. The
    // points tested at 10 and 50 are well away from it.
    QImage half(64, 64, QImage::Format_ARGB32);
    half.fill(qRgba(200, 10, 10, 255));
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            half.setPixel(x, y, qRgba(0, 0, 0, 0));
    const auto clear = DiskPyramid::open(test::writeFile(dir, "half.png", test::encoded(half, "PNG")), cacheIn(dir));
    // Level, column and row; the image has 64 pixels a side, so this one tile holds all of it.
    const QImage tile = clear->tile({0, 0, 0});
    EXPECT_EQ(qAlpha(tile.pixel(10, 10)), 255);
    // Compared exactly: a picture with transparency must not be stored with loss.
    EXPECT_EQ(qRed(tile.pixel(10, 10)), 200);
    EXPECT_EQ(qAlpha(tile.pixel(50, 10)), 0);
}

TEST(DiskPyramid, BrokenCutShortAndCancelledBuildsAreRefusedAndLeaveNothing)
{
    QTemporaryDir dir;
    // Noise can hardly be compressed, so the bytes are spread evenly over the rows and a file cut
    // in half ends in the middle of the pixels, after a complete header.
    const QByteArray png = test::encoded(test::noiseImage(400, 300), "PNG");
    // Several strips of tiles, so that a cancel can come while the levels are being written.
    const QByteArray tall = test::encoded(test::noiseImage(1200, 2600), "PNG");
    // Marks the cases in which the check says "go on" each time, so that the exception comes from
    // the file itself.
    constexpr int NEVER = -1;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int cancelAfter; // checks answered "go on" before the cancel
    };
    // Content that is no image, a JPEG that declares 60000 x 60000 pixels, two files cut short,
    // and two cancels: one at the first check and one at a later check.
    const Case cases[] = {
        {"text.png", "not an image", NEVER},
        {"declaring.jpg", test::jpegDeclaring(60000, 60000), NEVER},
        {"cut.png", png.left(png.size() / 2), NEVER},
        {"cut-tall.png", tall.left(tall.size() * 2 / 3), NEVER},
        {"cancelled.png", png, 0},
        {"cancelled-midway.png", tall, 3},
    };
    for (const Case& c : cases) {
        const QString path = test::writeFile(dir, c.name, c.bytes);
        int checks = 0;
        // With NEVER the second half is not evaluated and nothing is counted. With 3, the checks
        // see 0, 1 and 2 and go on, and the fourth sees 3 and cancels; with 0 the first one does.
        const DiskPyramid::CancelCheck cancelled
            = [&c, &checks] { return c.cancelAfter != NEVER && checks++ >= c.cancelAfter; };
        // A cancel arrives as the same type of exception as a broken file; a caller that wants to
        // tell them apart has to remember that it cancelled.
        EXPECT_THROW(DiskPyramid::open(path, cacheIn(dir), cancelled), std::runtime_error) << c.name;
        // Checked after each case, so the message names the one that left something behind. A
        // partial pyramid in the cache could later be taken for a complete one.
        EXPECT_TRUE(cached(dir).isEmpty()) << c.name << ": " << cached(dir).join(' ').toStdString();
    }
    // Asking for the size does not throw: an unreadable file and a missing one both give an
    // invalid QSize.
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
        // A black strip of 500 columns is inverted to white and placed at x = 1000 on a black area
        // of 33000 x 33000, so columns 1000 to 1499 are white.
        ASSERT_EQ(vips_black(&narrow, 500, 33000, "bands", 3, nullptr), 0);
        ASSERT_EQ(vips_invert(narrow, &white, nullptr), 0);
        ASSERT_EQ(vips_embed(white, &stripes, 1000, 0, 33000, 33000, nullptr), 0);
        // The images made from these two hold references of their own, so they can be released
        // before anything has been computed.
        g_object_unref(narrow);
        g_object_unref(white);
        // The pixels are computed and written piece by piece during this call. BigTIFF lifts the 4
        // GiB limit on file offsets, and deflate keeps the plain areas small on disk.
        ASSERT_EQ(vips_tiffsave(stripes, QFile::encodeName(path).constData(), "tile", TRUE, "compression",
                      VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "bigtiff", TRUE, nullptr),
            0)
            << vips_error_buffer();
        g_object_unref(stripes);
    }
    const QSize size = DiskPyramid::imageSize(path);
    ASSERT_EQ(size, QSize(33000, 33000));
    // An image of this size has to take the route through the disk and not be loaded whole.
    EXPECT_TRUE(shown_from_disk(size));

    const auto pyramid = DiskPyramid::open(path, cacheIn(dir));
    EXPECT_EQ(pyramid->size(), QSize(33000, 33000));
    // The last level fits into one tile, so column 0, row 0 shows the whole image.
    const QImage whole = pyramid->tile({pyramid->levelCount() - 1, 0, 0});
    // Column 1200 lies inside the stripe. Scaled to a level 258 pixels wide it is 258 * 1200 /
    // 33000, cut to 9, while the stripe covers about 7.8 to 11.7.
    EXPECT_GT(qRed(whole.pixel(whole.width() * 1200 / 33000, whole.height() / 2)), 200);
    // Column 2, row 30 at full size. The points tested are columns 1034 and 1524, one on each side
    // of the stripe's right edge.
    const QImage stripe = pyramid->tile({0, 2, 30});
    // Columns 1024 to 1535: white up to 1500, black after.
    EXPECT_GT(qRed(stripe.pixel(10, 10)), 200);
    EXPECT_LT(qRed(stripe.pixel(500, 10)), 30);

    // The peak is that of the whole process since its start, so tests that ran before count as
    // well. It must be read after the tiles, or their memory would be left out.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux the value is in KiB, so the limit is 1.5 GiB. The pixels alone, 33000 x 33000 x 3
    // bytes, take about 3.3 GB, so holding the full image would exceed it.
    EXPECT_LT(usage.ru_maxrss, 1536L * 1024) << "peak resident set in KiB";
}

TEST(DiskPyramid, ABuildShowsTheRowsReadSoFarReducedAndTheWholeImageOnceRead)
{
    QTemporaryDir dir;
    // Blue everywhere: a row not read yet is black in the picture.
    const QImage source = gradient(3000, 2000);
    const QString png = test::writeFile(dir, "rows.png", test::encoded(source, "PNG"));
    std::mutex mutex;
    std::vector<QImage> pictures;
    const DiskPyramid::RowsSeen seen = [&](const QImage& picture) {
        // The lock keeps the list intact even if the callback is run by a thread other than the
        // one that opens the pyramid.
        std::lock_guard<std::mutex> lock(mutex);
        pictures.push_back(picture);
    };
    const auto pyramid = DiskPyramid::open(png, cacheIn(dir), {}, seen);
    // ASSERT, because `pictures.back()` further down needs at least one picture.
    ASSERT_FALSE(pictures.empty());
    // Tells for each row whether it has been read, from one pixel in the middle: blue is 128 in
    // the source and 0 where nothing has arrived, so 100 separates the two even after scaling.
    const auto readRows = [](const QImage& picture) {
        std::vector<bool> read;
        for (int y = 0; y < picture.height(); ++y)
            read.push_back(qBlue(picture.pixel(picture.width() / 2, y)) > 100);
        return read;
    };
    // Each picture is compared with the one before it. A row may change from unread to read but
    // not back, so the display does not flicker while the build goes on.
    for (size_t i = 1; i < pictures.size(); ++i) {
        const std::vector<bool> before = readRows(pictures[i - 1]);
        const std::vector<bool> after = readRows(pictures[i]);
        for (size_t y = 0; y < before.size(); ++y)
            ASSERT_TRUE(!before[y] || after[y]) << "row " << y << " of picture " << i << " was read before";
    }
    const QImage& whole = pictures.back();
    // The longer side is limited to 1024: 2000 * 1024 / 3000 is 682.67, cut to 682.
    ASSERT_EQ(whole.size(), QSize(1024, 682));
    EXPECT_LT(meanDifference(whole, source.scaled(whole.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 4.0);

    // Opened again from the cache: nothing is read, nothing shown.
    pictures.clear();
    // The empty braces are the cancel check, left unset here. The list was cleared first, so
    // whatever is in it afterwards comes from this call.
    DiskPyramid::open(png, cacheIn(dir), {}, seen);
    EXPECT_TRUE(pictures.empty());
}

TEST(DiskPyramid, APyramidalTiffOfAnySizeOpensAtOnceAndReadsItsTilesOnDemand)
{
    ASSERT_EQ(VIPS_INIT("markora_core_tests"), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.tif");
    // 9 * 10^10 pixels, far above 2^32 and 2^36; white where x is 204800 to 206847 and y is
    // 102400 to 104447.
    const QRect white(204800, 102400, 2048, 2048);
    ASSERT_TRUE(test::writeSparseTiff(path, {300000, 300000, white}));
    // Less than 8 MiB for 9 * 10^10 pixels, which is possible because the file is sparse. The test
    // needs hardly any disk space, although each coordinate is real.
    EXPECT_LT(QFileInfo(path).size(), 8 << 20);
    // The product of the sides does not fit into 32 bits, so this also covers the arithmetic on
    // sizes.
    EXPECT_EQ(DiskPyramid::imageSize(path), QSize(300000, 300000));

    const auto pyramid = DiskPyramid::open(path, cacheIn(dir));
    EXPECT_EQ(pyramid->file(), path);
    EXPECT_TRUE(cached(dir).isEmpty()) << "nothing is built for a file that holds its levels";
    ASSERT_EQ(pyramid->size(), QSize(300000, 300000));
    // 300000 / 2^9 is 586, still more than a tile of 512, and 300000 / 2^10 is 293, which fits:
    // levels 0 to 10.
    ASSERT_EQ(pyramid->levelCount(), 11);
    // One channel of 8 bits, as in the file; grey is not widened to colour.
    EXPECT_EQ(pyramid->nativeType(), CV_8UC1);

    // The whole image in one tile of the smallest level (293 pixels a side): the square is the
    // two pixels from (200, 100).
    const TileIndex whole {10, 0, 0};
    const QImage overview = pyramid->tile(whole);
    ASSERT_EQ(overview.size(), QSize(293, 293));
    // Level 10 divides by 1024: 204800 becomes 200, 102400 becomes 100, and the side of 2048
    // becomes 2. The pixel at 199 lies just outside.
    EXPECT_EQ(qGray(overview.pixel(200, 100)), 255);
    EXPECT_EQ(qGray(overview.pixel(201, 101)), 255);
    EXPECT_EQ(qGray(overview.pixel(199, 100)), 0);
    EXPECT_EQ(qGray(overview.pixel(10, 250)), 0);

    struct Case
    {
        TileIndex tile;
        QSize size;
        // The value -1 marks the tile that is only partly white and gets checks of its own below.
        double value; // every pixel's
    };
    // The square starts at tile 400, 200, as 400 * 512 = 204800 and 200 * 512 = 102400, and covers
    // four tiles each way: column 403 is the last white one and 404 is black. At level 3
    // everything is divided by 8, so the corner (25600, 12800) is that of tile 50, 25.
    const Case cases[] = {
        {{0, 400, 200}, {512, 512}, 255}, // (204800, 102400) on
        {{0, 403, 203}, {512, 512}, 255}, {{0, 404, 200}, {512, 512}, 0}, {{0, 0, 0}, {512, 512}, 0},
        // The last column and row: 300000 - 585 * 512 pixels.
        {{0, 585, 585}, {480, 480}, 0}, {{3, 50, 25}, {512, 512}, -1}, // the 256-pixel square at (25600, 12800) inside
    };
    for (const Case& c : cases) {
        const cv::Mat pixels = pyramid->nativeTile(c.tile);
        ASSERT_EQ(pixels.type(), CV_8UC1);
        ASSERT_EQ(QSize(pixels.cols, pixels.rows), c.size) << c.tile.column << "," << c.tile.row;
        double low = 0;
        double high = 0;
        // With the lowest and the highest value both equal to the expected one, every pixel of the
        // tile has it.
        cv::minMaxLoc(pixels, &low, &high);
        if (c.value >= 0) {
            EXPECT_EQ(low, c.value) << c.tile.level << ":" << c.tile.column << "," << c.tile.row;
            EXPECT_EQ(high, c.value) << c.tile.level << ":" << c.tile.column << "," << c.tile.row;
        } else {
            // The number of white pixels fits a square of 256, and the two points place it in the
            // top left corner of the tile: (0, 0) is inside and (256, 256) is the first pixel
            // diagonally beyond it.
            EXPECT_EQ(cv::countNonZero(pixels), 256 * 256);
            EXPECT_EQ(pixels.at<uchar>(0, 0), 255);
            EXPECT_EQ(pixels.at<uchar>(256, 256), 0);
        }
    }
    // The view reaches past the image, from 299990 to 300090. It is limited to the image, which
    // leaves the last tile alone.
    EXPECT_TRUE(pyramid->tilesInView(0, QRectF(299990, 299990, 100, 100)).size() == 1);
}

/// Pixels of each kind, saved by libvips as `name`; the pyramid of the file keeps them as they are.
class DiskPyramidDepth : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(VIPS_INIT("markora_core_tests"), 0); }

    // Writes the matrix as a PNG or TIFF, chosen by the ending of `name`, and returns the path.
    // The tests pass 8-bit, 16-bit and float pixels; the bands of the file are the channels of the
    // matrix.
    QString save(const char* name, const cv::Mat& pixels, VipsInterpretation interpretation)
    {
        const VipsBandFormat format = pixels.depth() == CV_8U ? VIPS_FORMAT_UCHAR
            : pixels.depth() == CV_16U                        ? VIPS_FORMAT_USHORT
                                                              : VIPS_FORMAT_FLOAT;
        // The pixels are copied, so the image does not depend on the matrix. The length is one
        // block of total() * elemSize() bytes, which requires a matrix without gaps between its
        // rows, as those created whole in the tests are.
        VipsImage* image = vips_image_new_from_memory_copy(
            pixels.data, pixels.total() * pixels.elemSize(), pixels.cols, pixels.rows, pixels.channels(), format);
        VipsImage* tagged = nullptr;
        // The bytes do not tell what the bands mean. The copy carries the interpretation as a tag,
        // for example 16-bit grey, and the savers go by it.
        EXPECT_EQ(vips_copy(image, &tagged, "interpretation", interpretation, nullptr), 0);
        g_object_unref(image);
        const QString path = dir.filePath(name);
        const QByteArray file = QFile::encodeName(path);
        const int saved = QString(name).endsWith(".png") ? vips_pngsave(tagged, file.constData(), nullptr)
                                                         : vips_tiffsave(tagged, file.constData(), nullptr);
        EXPECT_EQ(saved, 0) << vips_error_buffer();
        g_object_unref(tagged);
        return path;
    }

    QTemporaryDir dir;
};

/// Level 1 as the mean of each 2x2 block, computed plainly.
cv::Mat halvedByHand(const cv::Mat& source)
{
    cv::Mat wide;
    // Worked in doubles, so neither the sum of four 16-bit values nor the mean is cut or rounded.
    source.convertTo(wide, CV_64FC(source.channels()));
    // The sides are rounded up, so an odd last row or column gets a pixel of its own.
    cv::Mat half((source.rows + 1) / 2, (source.cols + 1) / 2, wide.type(), cv::Scalar::all(0));
    for (int y = 0; y < half.rows; ++y)
        for (int x = 0; x < half.cols; ++x)
            for (int c = 0; c < source.channels(); ++c) {
                // Sums the block for one channel. `std::min` holds the index at the last row and
                // column, so at an odd edge the last line is counted twice instead of reading past
                // the end.
                double sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += wide.ptr<double>(std::min(2 * y + dy,
                            source.rows - 1))[std::min(2 * x + dx, source.cols - 1) * source.channels() + c];
                // Not rounded, which is why the test allows a difference of 0.5 for integer
                // pixels.
                half.ptr<double>(y)[x * source.channels() + c] = sum / 4;
            }
    return half;
}

TEST_F(DiskPyramidDepth, GreyDeepAndFloatImagesKeepTheirChannelsAndDepthInTheCache)
{
    // Larger than one tile of 512, so there is a second level, and small enough that the second,
    // 350 x 300, fits into one tile.
    const int width = 700;
    const int height = 600;
    // A 12-bit ramp in 16 bits, as microscopes write; floats below zero; grey with alpha; and
    // five channels, one bit pattern each.
    cv::Mat grey8(height, width, CV_8UC1);
    // Runs from 0 at the left to 4095 at x = 699, the range of 12 bits, in a type that could hold
    // 65535.
    cv::Mat ramp12(height, width, CV_16UC1);
    cv::Mat signedFloat(height, width, CV_32FC1);
    cv::Mat rgb16(height, width, CV_16UC3);
    cv::Mat greyAlpha(height, width, CV_8UC2);
    cv::Mat five(height, width, CV_8UC(5));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Falls from 255 to 0 at each multiple of 256. JPEG blurs such hard edges, which
            // explains the wide tolerance of 40 for this picture at the reduced level.
            grey8.at<uchar>(y, x) = uchar((x + y) % 256);
            // Neighbouring columns differ by about 6, so a route through 8 bits would lose steps
            // and fail the exact comparison.
            ramp12.at<ushort>(y, x) = ushort((x * 4095) / (width - 1));
            signedFloat.at<float>(y, x) = float(x - 350) * 0.25f + float(y) / 1000.0f;
            // The largest values are 699 * 90 = 62910 and 599 * 100 = 59900, both within 16 bits,
            // so nothing wraps around.
            rgb16.at<cv::Vec3w>(y, x) = cv::Vec3w(ushort(x * 90), ushort(y * 100), ushort(30000));
            greyAlpha.at<cv::Vec2b>(y, x) = cv::Vec2b(uchar(x % 200), uchar(x < 350 ? 255 : 0));
            for (int c = 0; c < 5; ++c)
                five.ptr<uchar>(y)[x * 5 + c] = uchar(((x >> c) & 1) * 200);
        }
    struct Case
    {
        const char* name;
        cv::Mat pixels;
        VipsInterpretation interpretation;
        int bandsOnDisk; // in the cache's full-size level
        bool exact; // kept without loss (JPEG keeps 8-bit grey and colour only nearly)
    };
    const Case cases[] = {
        {"grey8.png", grey8, VIPS_INTERPRETATION_B_W, 1, false},
        {"ramp12.png", ramp12, VIPS_INTERPRETATION_GREY16, 1, true},
        {"float.tif", signedFloat, VIPS_INTERPRETATION_B_W, 1, true},
        {"rgb16.png", rgb16, VIPS_INTERPRETATION_RGB16, 3, true},
        {"grey-alpha.png", greyAlpha, VIPS_INTERPRETATION_B_W, 2, true},
        {"five.tif", five, VIPS_INTERPRETATION_MULTIBAND, 5, true},
    };
    for (const Case& c : cases) {
        const auto pyramid = DiskPyramid::open(save(c.name, c.pixels, c.interpretation), cacheIn(dir));
        // The type covers depth and number of channels at once, so neither may change between the
        // file and the tile.
        ASSERT_EQ(pyramid->nativeType(), c.pixels.type()) << c.name;
        // Read by libvips directly from the cache, so that it shows what was stored and not what
        // the pyramid made of it when reading.
        VipsImage* level0 = largestWrittenTile(pyramid->file());
        ASSERT_NE(level0, nullptr) << c.name;
        EXPECT_EQ(vips_image_get_bands(level0), c.bandsOnDisk) << c.name;
        g_object_unref(level0);

        // The first tile at full size, 512 x 512 of the 700 x 600 pixels; the expected part is cut
        // to the same size from the source.
        const cv::Mat full = pyramid->nativeTile({0, 0, 0});
        ASSERT_EQ(full.type(), c.pixels.type()) << c.name;
        const cv::Mat expected = c.pixels(cv::Rect(0, 0, full.cols, full.rows));
        // The largest single difference has to be 0 for the kinds stored without loss. The 8-bit
        // grey picture is judged by its mean difference per pixel, since JPEG may miss more at
        // single hard edges.
        if (c.exact)
            EXPECT_EQ(cv::norm(full, expected, cv::NORM_INF), 0) << c.name;
        else
            EXPECT_LT(cv::norm(full, expected, cv::NORM_L1) / double(full.total()), 3.0) << c.name;

        cv::Mat half;
        // Level 1 fits into one tile, so this is the whole level and can be compared with the
        // whole of `halvedByHand`.
        pyramid->nativeTile({1, 0, 0}).convertTo(half, CV_64FC(c.pixels.channels()));
        const cv::Mat byHand = halvedByHand(c.pixels);
        ASSERT_EQ(half.size(), byHand.size()) << c.name;
        // Rounded to the nearest integer for integer pixels; JPEG adds its own small error.
        EXPECT_LE(cv::norm(half, byHand, cv::NORM_INF), c.exact ? (c.pixels.depth() == CV_32F ? 1e-4 : 0.5) : 40)
            << c.name;
    }
}

TEST_F(DiskPyramidDepth, DeepPixelsShowStretchedFromTheirLowestToTheirHighestValue)
{
    // 12 bits in 16 would show nearly black if shown as 16 bits; floats have no 8-bit meaning.
    cv::Mat ramp12(600, 700, CV_16UC1);
    // Runs from -2 to 2, so half of the values are negative and would be lost if they were cut at
    // 0.
    cv::Mat signedFloat(600, 700, CV_32FC1);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 700; ++x) {
            // Starts at 100 and ends at 4095: with a lowest value other than 0, a scaling that
            // leaves out the offset is noticed.
            ramp12.at<ushort>(y, x) = ushort(100 + (x * 3995) / 699);
            signedFloat.at<float>(y, x) = -2.0f + 4.0f * float(x) / 699.0f;
        }
    struct Case
    {
        const char* name;
        cv::Mat pixels;
        VipsInterpretation interpretation;
    };
    for (const Case& c : {Case {"ramp.png", ramp12, VIPS_INTERPRETATION_GREY16},
             Case {"float.tif", signedFloat, VIPS_INTERPRETATION_B_W}}) {
        const char* name = c.name;
        const cv::Mat& pixels = c.pixels;
        const auto pyramid = DiskPyramid::open(save(name, pixels, c.interpretation), cacheIn(dir));
        // `tile` gives the picture for the screen, while `nativeTile` in the test above gives the
        // stored values. Only the former is stretched.
        const QImage shown = pyramid->tile({0, 0, 0});
        ASSERT_EQ(shown.format(), QImage::Format_RGB32) << name;
        // The reference: (value - lowest) * 255 / (highest - lowest), from the values written.
        double low = 0;
        double high = 0;
        // The range is that of the whole image and not of the tile, so that neighbouring tiles
        // match in brightness. The tile ends at x = 511, where the ramp is 3020: (3020 - 100) *
        // 255 / 3995 gives 186, while a range taken from this tile alone would give 255.
        cv::minMaxLoc(pixels, &low, &high);
        for (const int x : {0, 100, 350, 511}) {
            // The element type has to fit the matrix, as `at` does not convert; the values depend
            // on the column alone, so row 5 stands for any row.
            const double value = pixels.depth() == CV_16U ? pixels.at<ushort>(5, x) : pixels.at<float>(5, x);
            const int expected = int(std::lround((value - low) * 255.0 / (high - low)));
            // One step of tolerance covers a different way of rounding.
            EXPECT_NEAR(qGray(shown.pixel(x, 5)), expected, 1) << name << " x " << x;
            // Grey must stay grey: red and blue are equal in the picture shown.
            EXPECT_EQ(qRed(shown.pixel(x, 5)), qBlue(shown.pixel(x, 5))) << name;
        }
    }
}

} // namespace
} // namespace markora
