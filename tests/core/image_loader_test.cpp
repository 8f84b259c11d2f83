// Loading off the calling thread: preview before the full image, abandoned loads stay silent,
// the caller's event loop runs while a slow decode waits.
#include "core/image.h"
#include "core/image_limit.h"
#include "core/image_loader.h"
#include "core/image_pyramid.h"
#include "core/label_file.h"

#include "support/image_bytes.h"
#include "support/sparse_tiff.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

using namespace markora;

namespace {

using test::writeFile;

/// Waits in load() until the test lets it go; counts what it was asked.
class HeldDecoder final : public ImageDecoder
{
public:
    // A null preview means there is nothing to show early, which leaves load() as the one step the
    // tests have to steer.
    QImage preview(const QString&, QSize*) override { return QImage(); }
    LoadedImage load(const QString& path) override
    {
        // Signalling first tells the test that the call is really inside the decoder before it
        // blocks. Each permit on `release` lets one call return, and a permit given early is kept
        // by the semaphore.
        started.release();
        release.acquire();
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        LoadedImage loaded;
        loaded.imageData = path.toUtf8();
        loaded.image = image;
        return loaded;
    }
    QSemaphore started;
    QSemaphore release;
};

/// What a loader reports, in the order it reports it.
struct LoadEvents
{
    // The lambdas capture `this`, so the object has to stay where it is while the loader can still
    // report. The signals share one list because separate spies would not show which came first.
    explicit LoadEvents(ImageLoader& loader)
        : finished(&loader, &ImageLoader::finished)
    {
        QObject::connect(
            &loader, &ImageLoader::previewReady, [this](const QString&, const QImage& preview, const QSize& full) {
                order << "preview";
                previewSize = preview.size();
                announced = full;
            });
        QObject::connect(&loader, &ImageLoader::finished, [this] { order << "finished"; });
    }
    QSignalSpy finished;
    QStringList order;
    QSize previewSize;
    QSize announced;
};

} // namespace

// The stored picture is 2400 by 1600. Orientation 6 makes it 1600 by 2400, and decoding at half
// size gives the 800 by 1200 preview. The preview signal carries the full size along with the
// small image.
TEST(ImageLoader, PreviewComesFirstThenTheFullImageBothUpright)
{
    QTemporaryDir dir;
    const QString path = writeFile(
        dir, "photo.jpg", test::withOrientation(test::encoded(test::noiseImage(2400, 1600), "JPEG", 90), 6));
    ImageLoader loader;
    LoadEvents events(loader);
    QSignalSpy& finished = events.finished;
    loader.load(path);
    // busy() is true as soon as load() returns, before the event loop has run.
    EXPECT_TRUE(loader.busy());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(loader.busy());
    EXPECT_EQ(events.order, QStringList({"preview", "finished"}));
    // 1/2 keeps the longer side above 1024 pixels; turned a quarter like the full image.
    EXPECT_EQ(events.previewSize, QSize(800, 1200));
    EXPECT_EQ(events.announced, QSize(1600, 2400));
    const LoadedImage result = finished.at(0).at(1).value<LoadedImage>();
    EXPECT_EQ(result.image.size(), QSize(1600, 2400));
    // The image data is decoded again here and must come out upright as well, like the image
    // delivered beside it.
    EXPECT_EQ(img_data_to_pil(result.imageData).size(), QSize(1600, 2400));
}

TEST(ImageLoader, FailuresArriveWithTheReason)
{
    QTemporaryDir dir;
    ImageLoader loader;
    QSignalSpy failed(&loader, &ImageLoader::failed);
    // This spy is not cleared between the two loads, so its last check covers both.
    QSignalSpy previews(&loader, &ImageLoader::previewReady);
    // Too big for its pyramid to be built on disk (a flat PNG above 2^36 pixels): refused from its header.
    loader.load(writeFile(dir, "bomb.png", test::pngDeclaring(300000, 300000)));
    ASSERT_TRUE(failed.wait(60000));
    // The failed signal carries the message as its second argument and the kind of failure as its
    // third. 300000 x 300000 is 9 * 10^10 pixels, above 2^36, which is about 6.9 * 10^10.
    EXPECT_TRUE(failed.at(0).at(1).toString().contains("300000x300000")) << failed.at(0).at(1).toString().toStdString();
    EXPECT_EQ(failed.at(0).at(2).value<LoadFailure>(), LoadFailure::TooLarge);
    EXPECT_EQ(previews.count(), 0);
    EXPECT_FALSE(loader.busy());

    // Shown from disk by its size, but its data ends after the header: refused as it is read.
    failed.clear();
    // 60000 x 60000 is 3.6 * 10^9 pixels, below 2^36, so the size alone does not refuse it. The
    // failure is therefore Unreadable and not TooLarge.
    loader.load(writeFile(dir, "declaring.jpg", test::jpegDeclaring(60000, 60000)));
    ASSERT_TRUE(failed.wait(60000));
    EXPECT_EQ(failed.at(0).at(2).value<LoadFailure>(), LoadFailure::Unreadable)
        << failed.at(0).at(1).toString().toStdString();
    EXPECT_EQ(previews.count(), 0);
}

/// Lowers the pixel limit for one test, so small images take the path of huge ones.
struct SmallLimit
{
    // The old limit is stored before the new one is set. Test mode moves Qt's standard paths to
    // test locations, away from the user's own folders, and it stays on for the rest of the
    // process.
    explicit SmallLimit(std::int64_t pixels)
        : before(max_image_pixels())
    {
        set_max_image_pixels(pixels);
        QStandardPaths::setTestModeEnabled(true);
    }
    // The limit is shared by the whole program. Restoring it in a destructor also covers a test
    // that returns early from a failed ASSERT.
    ~SmallLimit() { set_max_image_pixels(before); }
    std::int64_t before;
};

// 60 x 40 is 2400 pixels, above the limit of 1000, so this small image is handled like a huge one.
TEST(ImageLoader, ImagesAboveTheLimitAreShownFromDiskWithoutImageData)
{
    const SmallLimit limit(1000);
    QTemporaryDir dir;
    const QString image = writeFile(dir, "big.png", test::encoded(test::noiseImage(60, 40), "PNG", -1));
    const QString label = writeFile(dir, "big.json",
        R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "big.png",
                                        "imageData": null, "imageHeight": 40, "imageWidth": 60})");
    ImageLoader loader;
    QSignalSpy finished(&loader, &ImageLoader::finished);
    // The empty string stands for loading the image without a label file. Both ways must give the
    // same result, apart from the label file itself.
    for (const QString& labelPath : {QString(), label}) {
        finished.clear();
        loader.load(image, labelPath);
        ASSERT_TRUE(finished.wait(60000));
        const LoadedImage result = finished.at(0).at(1).value<LoadedImage>();
        // A null image and empty data beside a pyramid are how a result shown from disk looks, so
        // code that uses a result must not count on pixels being there.
        EXPECT_TRUE(result.image.isNull());
        EXPECT_TRUE(result.imageData.isEmpty());
        ASSERT_TRUE(result.pyramid);
        EXPECT_EQ(result.pyramid->size(), QSize(60, 40));
        // The whole image fits into the first tile of level 0, and that tile is as small as the
        // image instead of being padded.
        EXPECT_EQ(result.pyramid->tile({0, 0, 0}).size(), QSize(60, 40));
        EXPECT_EQ(result.labelFile != nullptr, !labelPath.isEmpty());
        if (result.labelFile) {
            EXPECT_FALSE(result.labelFile->imageData.has_value());
        }
    }
}

TEST(ImageLoader, ATiffInJpegTilesShownFromDiskIsPreviewedBeforeItsPyramidIsBuilt)
{
    // Above the limit as a whole, each of its tiles within it.
    const SmallLimit limit(100000);
    QTemporaryDir dir;
    const QString png = writeFile(dir, "tiles.png", test::encoded(test::noiseImage(2048, 1024), "PNG", -1));
    const QString tiff = dir.filePath("tiles.tif");
    ASSERT_EQ(VIPS_INIT("markora_core_tests"), 0);
    // The vips calls take a variable list of options that must end with a null pointer. File names
    // are passed as encoded bytes.
    VipsImage* image = vips_image_new_from_file(QFile::encodeName(png).constData(), nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(vips_tiffsave(image, QFile::encodeName(tiff).constData(), "tile", TRUE, "tile_width", 256, "tile_height",
                  256, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_JPEG, nullptr),
        0);
    // The object belongs to the caller, so it is released here once the TIFF is written.
    g_object_unref(image);

    ImageLoader loader;
    LoadEvents events(loader);
    QSignalSpy& finished = events.finished;
    loader.load(tiff);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(events.order, QStringList({"preview", "finished"}));
    // Tiles decoded at 1/2 keep the longer side at 1024 pixels.
    EXPECT_EQ(events.previewSize, QSize(1024, 512));
    EXPECT_EQ(events.announced, QSize(2048, 1024));
    EXPECT_EQ(finished.at(0).at(1).value<LoadedImage>().pyramid->size(), QSize(2048, 1024));
}

TEST(ImageLoader, APyramidalTiffFarAboveEveryLimitIsPreviewedAndShownFromItsOwnLevels)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString tiff = dir.filePath("slide.tif");
    ASSERT_TRUE(test::writeSparseTiff(tiff, {300000, 200000, QRect(150000, 100000, 4096, 4096)}));
    ImageLoader loader;
    LoadEvents events(loader);
    QSignalSpy failed(&loader, &ImageLoader::failed);
    loader.load(tiff);
    // Waiting for either signal lets a failure end the wait at once, instead of after the full
    // minute. The message of the next check reads failed.at(0) just when the list is not empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.finished.isEmpty() || !failed.isEmpty(); }, 60000));
    ASSERT_TRUE(failed.isEmpty()) << failed.at(0).at(1).toString().toStdString();
    EXPECT_EQ(events.order, QStringList({"preview", "finished"}));
    EXPECT_EQ(events.announced, QSize(300000, 200000));
    // The pyramid is copied out because the LoadedImage it comes from is a temporary that is gone
    // after this statement.
    const auto pyramid = events.finished.at(0).at(1).value<LoadedImage>().pyramid;
    ASSERT_EQ(pyramid->size(), QSize(300000, 200000));
    // 150000 / 512 + 1 is 293 and 100000 / 512 + 1 is 196, so the tile starts at (150016, 100352).
    // Its pixel (100, 100) is (150116, 100452), inside the given rectangle. Without the + 1 the
    // tile would start at 149504 and the pixel would fall outside.
    const QImage middle = pyramid->tile({0, 150000 / 512 + 1, 100000 / 512 + 1});
    EXPECT_EQ(qGray(middle.pixel(100, 100)), 255);
}

TEST(ImageLoader, EventsRunWhileASlowDecodeWaitsAndAbandonedLoadsStaySilent)
{
    const auto decoder = std::make_shared<HeldDecoder>();
    ImageLoader loader(decoder);
    QSignalSpy finished(&loader, &ImageLoader::finished);
    loader.load("first");
    // Taking the permit proves that "first" is already held inside the decoder; otherwise the
    // timer might fire before any decode had started.
    ASSERT_TRUE(decoder->started.tryAcquire(1, 60000));

    // The caller's loop goes on: a timer fires while the decode is held.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    // qWaitFor runs the event loop while it waits, so the timer can fire only if load() did not
    // block this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 60000));
    EXPECT_TRUE(loader.busy());

    // The user moves on: the first result must never arrive.
    loader.load("second");
    // Two permits are needed: the abandoned "first" is still held in the decoder and has to return
    // as well as "second".
    decoder->release.release(2);
    ASSERT_TRUE(finished.wait(60000));
    // Waiting for idle gives the abandoned load time to end, so a late result would be counted by
    // the next check.
    ASSERT_TRUE(loader.waitForIdle(60000));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), "second");

    loader.load("third");
    // One of the two permits was left by "second", whose start was never taken; the other shows
    // that "third" has begun.
    ASSERT_TRUE(decoder->started.tryAcquire(2, 60000));
    loader.cancel();
    // After cancel() the loader is no longer busy, although the decoder is still held.
    // waitForIdle() is what waits for the work itself, once a permit lets it end.
    EXPECT_FALSE(loader.busy());
    decoder->release.release();
    ASSERT_TRUE(loader.waitForIdle(60000));
    EXPECT_EQ(finished.count(), 1);
}

TEST(ImageLoader, LabelFileDocumentsArriveWithTheFileReadAndBrokenOnesSayWhich)
{
    QTemporaryDir dir;
    const QString image = writeFile(dir, "a.png", test::encoded(test::noiseImage(40, 30), "PNG", -1));
    const QString good = writeFile(dir, "a.json",
        R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "a.png",
                                       "imageData": null, "imageHeight": 30, "imageWidth": 40})");
    ImageLoader loader;
    QSignalSpy finished(&loader, &ImageLoader::finished);
    QSignalSpy failed(&loader, &ImageLoader::failed);
    loader.load(image, good);
    ASSERT_TRUE(finished.wait(60000));
    const LoadedImage result = finished.at(0).at(1).value<LoadedImage>();
    ASSERT_TRUE(result.labelFile);
    EXPECT_EQ(result.labelFile->imagePath, std::optional<QString>("a.png"));
    EXPECT_EQ(result.image.size(), QSize(40, 30));
    // An image within the limit arrives with its pixels and a pyramid too, unlike a huge one,
    // which has the pyramid alone.
    ASSERT_TRUE(result.pyramid);
    EXPECT_EQ(result.pyramid->size(), QSize(40, 30));

    struct Case
    {
        const char* json;
        LoadFailure kind;
    };
    // The JSON breaks off, names a missing image, or embeds data that is not an image. The image
    // path given to load() is good each time, so the blame must fall on the label file.
    for (const Case& c : {Case {R"({"shapes": [)", LoadFailure::LabelFile},
             Case {R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "gone.png",
                                   "imageData": null})",
                 LoadFailure::LabelFile},
             Case {R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "a.png",
                                   "imageData": "bm90IGFuIGltYWdl"})",
                 LoadFailure::LabelFile}}) {
        // Clearing the spy keeps at(0) on the failure of this round.
        failed.clear();
        loader.load(image, writeFile(dir, "broken.json", c.json));
        ASSERT_TRUE(failed.wait(60000)) << c.json;
        EXPECT_EQ(failed.at(0).at(2).value<LoadFailure>(), c.kind) << c.json;
    }
}

TEST(ImageDecoder, TheImageALabelFileNamesIsTheOneItsReadFinds)
{
    // The image is decoded while the file is read when the file's end names it; the read has
    // the last word when the end misleads or names nothing that opens.
    QTemporaryDir dir;
    // The two images differ in both sides, so the size of the result tells which one was read.
    writeFile(dir, "wide.png", test::encoded(test::noiseImage(40, 30), "PNG", -1));
    writeFile(dir, "tall.png", test::encoded(test::noiseImage(20, 50), "PNG", -1));
    struct Case
    {
        const char* name;
        const char* json;
        QSize size; ///< empty: the load fails with the label file to blame
    };
    // The second case ends with an imagePath nested under another key, which must not count. In
    // the third the key appears twice at the top level and the last one wins.
    const Case cases[] = {
        {"as saved", R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "wide.png",
                         "imageData": null, "imageHeight": 30, "imageWidth": 40})",
            {40, 30}},
        {"an unknown key last names another image",
            R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "wide.png", "imageHeight": 30,
             "imageWidth": 40, "imageData": null, "x": {"imagePath": "tall.png", "imageData": null}})",
            {40, 30}},
        {"a later key overrides", R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "tall.png",
                                    "imageData": null, "imagePath": "wide.png"})",
            {40, 30}},
        {"the named image is missing", R"({"version": "5.1.1", "flags": {}, "shapes": [], "imagePath": "gone.png",
                                         "imageData": null, "imageHeight": 30, "imageWidth": 40})",
            {}},
    };
    ImageDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString label = writeFile(dir, "label.json", c.json);
        // A default QSize is -1 by -1, which counts as empty, so {} marks the case that must fail.
        if (c.size.isEmpty()) {
            try {
                // The decoder is called directly on this thread, so the failure comes as an
                // exception here and not as a signal.
                decoder.loadDocument(label, label);
                ADD_FAILURE() << "loaded";
            } catch (const ImageLoadError& error) {
                EXPECT_EQ(error.kind, LoadFailure::LabelFile);
                EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Failed opening image file: ")) << error.what();
            }
            continue;
        }
        const LoadedImage loaded = decoder.loadDocument(label, label);
        EXPECT_EQ(loaded.image.size(), c.size);
    }
}

TEST(ImageDecoder, AnImageNotKeptAsJpegIsDecodedOnceAndEncodedOnlyWhenAsked)
{
    // The pixels decoded without the round trip through PNG are those of the PNG the image data
    // would have been, and that PNG is what encoding them gives, byte for byte.
    QTemporaryDir dir;
    const QImage noise = test::noiseImage(30, 20);
    // The last file holds JPEG bytes under a .png name, and it is expected to be treated as an
    // image not kept as JPEG, turned upright.
    const QString files[] = {
        writeFile(dir, "plain.png", test::encoded(noise, "PNG", -1)),
        writeFile(dir, "photo.bmp", test::encoded(noise, "BMP", -1)),
        writeFile(dir, "turned.png", test::withOrientation(test::encoded(noise, "JPEG", 90), 6)),
    };
    ImageDecoder decoder;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const std::optional<QByteArray> data = LabelFile::load_image_file(file);
        ASSERT_TRUE(data);
        const LoadedImage loaded = decoder.load(file);
        // The flag tells a caller that imageData was left empty on purpose and can be made from
        // the pixels.
        EXPECT_TRUE(loaded.imageDataFromPixels);
        EXPECT_TRUE(loaded.imageData.isEmpty());
        EXPECT_EQ(img_pil_to_data(loaded.image), *data);
        // Both sides are brought to one format first, so a difference in pixel layout alone does
        // not fail the comparison.
        EXPECT_EQ(loaded.image.convertToFormat(QImage::Format_ARGB32),
            img_data_to_pil(*data).convertToFormat(QImage::Format_ARGB32));
    }
    // A JPEG keeps its bytes, and what fails fails as before.
    const LoadedImage jpeg = decoder.load(writeFile(dir, "kept.jpg", test::encoded(noise, "JPEG", 90)));
    // For a kept JPEG the flag is off and the bytes are there at once, so nothing has to be
    // encoded from the pixels.
    EXPECT_FALSE(jpeg.imageDataFromPixels);
    EXPECT_FALSE(jpeg.imageData.isEmpty());
    LabelFile::ImageFileFailure failure;
    // An empty result comes with its reason through the pointer, instead of an exception.
    EXPECT_FALSE(LabelFile::load_image_pixels(writeFile(dir, "not.png", "not an image"), &failure));
    EXPECT_TRUE(failure.reason.startsWith("cannot identify image data")) << failure.reason.toStdString();
}
