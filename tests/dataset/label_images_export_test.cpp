// The per-file label-image export: what it writes at every PNG level, and that buffers kept from
// one file give the same outputs for the next file whatever its size.
#include "core/colormap.h"
#include "core/image.h"
#include "core/label_file.h"
#include "dataset/label_images_export.h"
#include "dataset/shape_raster.h"
#include "support/file_bytes.h"

#include "support/label_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;

using markora::test::readFileIfAny;

namespace {

const QString FIXTURES = QStringLiteral(MARKORA_FIXTURES_DIR "/dataset");

/// The palette indices (or 16-bit grey values) of a written label image as an int array.
cv::Mat values_of(const QImage& image)
{
    cv::Mat values(image.height(), image.width(), CV_32SC1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            values.at<int>(y, x) = image.format() == QImage::Format_Grayscale16
                ? reinterpret_cast<const quint16*>(image.constScanLine(y))[x]
                : image.pixelIndex(x, y);
        }
    }
    return values;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

/// A label file of 300 one-pixel cars, each its own instance: more than a palette holds.
QString many_instances(const QDir& dir)
{
    const QString path = dir.filePath("many.json");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::manyOnePixelCars(FIXTURES + "/street.png"));
    return path;
}

/// A label file naming a JPEG that its EXIF orientation turns upright (stored 32x48).
QString turned_jpeg(const QDir& dir)
{
    const QString path = dir.filePath("turned.json");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"shapes\": [{\"label\": \"tree\", \"points\": [[2, 3], [20, 9]], \"shape_type\": \"rectangle\"}], "
               "\"imagePath\": \""
        + (FIXTURES + "/turned_orientation6.jpg").toUtf8()
        + "\", \"imageData\": null, \"imageHeight\": 32, \"imageWidth\": 48}");
    return path;
}

/// What an export of `file` must hold, worked out with the public functions one by one.
struct Expected
{
    QImage image;
    cv::Mat cls, ins;
};

Expected expected(const QString& file, const LabelNameToValue& labels)
{
    const LabelFile label_file(file);
    Expected e;
    if (QFileInfo(file).fileName() == QLatin1String("turned.json")) {
        // The image as its file holds it, turned upright: not a copy encoded again and decoded.
        const QByteArray bytes = readFileIfAny(FIXTURES + "/turned_orientation6.jpg");
        e.image = apply_exif_orientation(img_data_to_pil(bytes), bytes);
    } else {
        e.image = img_data_to_pil(*label_file.imageData);
    }
    std::tie(e.cls, e.ins) = shapes_to_label({e.image.height(), e.image.width()}, label_file.shapes, labels);
    return e;
}

void expect_export(const QDir& out, const QString& stem, const Expected& e, const QByteArray& labels_txt)
{
    const QDir dir(out.filePath(stem));
    const QImage image(dir.filePath("image.png"));
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), e.image.convertToFormat(QImage::Format_ARGB32))
        << stem.toStdString();
    const QImage cls(dir.filePath("class.png"));
    const QImage ins(dir.filePath("instance.png"));
    ASSERT_EQ(cls.format(), QImage::Format_Indexed8) << stem.toStdString();
    EXPECT_EQ(cls.colorTable(), label_color_table());
    EXPECT_TRUE(same(values_of(cls), e.cls)) << stem.toStdString();
    EXPECT_TRUE(same(values_of(ins), e.ins)) << stem.toStdString();
    EXPECT_EQ(readFileIfAny(dir.filePath("labels.txt")), labels_txt) << stem.toStdString();
}

class LabelImagesExportTest : public ::testing::Test
{
protected:
    QDir out(const QString& name) const { return QDir(QDir(dir.path()).filePath(name)); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(LabelImagesExportTest, everyPngLevelWritesTheSamePixelsAndLabels)
{
    const QDir here(dir.path());
    const QStringList files {FIXTURES + "/street.json", FIXTURES + "/embedded.json", turned_jpeg(here)};
    const LabelNameToValue start {{"_background_", 0}};
    QMap<int, qint64> sizes;
    for (int level = MIN_PNG_LEVEL; level <= MAX_PNG_LEVEL; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const QDir target = out(QString::number(level));
        LabelImageOptions options;
        options.png_level = level;
        LabelNameToValue labels = start;
        for (const QString& file : files)
            labels = export_label_images(file, target, labels, {}, options);
        EXPECT_EQ(labels_text(labels), "0 _background_\n1 car\n2 person\n3 tree\n");

        // The class map grows file by file; each labels.txt lists it as it stood after its file.
        expect_export(target, "street", expected(files[0], labels), "0 _background_\n1 car\n2 person\n");
        expect_export(target, "embedded", expected(files[1], labels), "0 _background_\n1 car\n2 person\n3 tree\n");
        expect_export(target, "turned", expected(files[2], labels), "0 _background_\n1 car\n2 person\n3 tree\n");
        // The embedded PNG is written as it is, whatever the level.
        EXPECT_EQ(
            readFileIfAny(target.filePath("embedded/image.png")), *LabelFile(FIXTURES + "/embedded.json").imageData);
        sizes[level] = QFileInfo(target.filePath("turned/image.png")).size();
    }
    // The level is really used: stored blocks are larger than the best compression.
    EXPECT_GT(sizes[0], sizes[9]);
}

TEST_F(LabelImagesExportTest, aLevelOutsideZeroToNineIsRefusedBeforeAnythingIsWritten)
{
    for (const int level : {-1, 10}) {
        LabelImageOptions options;
        options.png_level = level;
        EXPECT_THROW(export_label_images(FIXTURES + "/street.json", out("bad"), {{"_background_", 0}}, {}, options),
            std::invalid_argument)
            << level;
    }
    EXPECT_FALSE(out("bad").exists());
}

TEST_F(LabelImagesExportTest, buffersKeptFromAnotherSizeOrFormatGiveTheSameOutputs)
{
    const QDir here(dir.path());
    // 40x30, 20x10, 40x30 with a 16-bit instance image, 32x48 turned, 40x30 again with a palette.
    const QStringList files {FIXTURES + "/street.json", FIXTURES + "/embedded.json", many_instances(here),
        turned_jpeg(here), FIXTURES + "/street.json"};
    LabelImageBuffers shared;
    LabelNameToValue with_shared {{"_background_", 0}}, with_fresh = with_shared;
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        LabelImageOptions kept;
        kept.buffers = &shared;
        const QDir a = out(QStringLiteral("shared%1").arg(i));
        const QDir b = out(QStringLiteral("fresh%1").arg(i));
        with_shared = export_label_images(files[i], a, with_shared, {}, kept);
        with_fresh = export_label_images(files[i], b, with_fresh, {}, {});
        const QString stem = QFileInfo(files[i]).completeBaseName();
        for (const char* name : {"image.png", "class.png", "instance.png"}) {
            const QImage from_shared(a.filePath(stem + "/" + name));
            const QImage from_fresh(b.filePath(stem + "/" + name));
            ASSERT_FALSE(from_shared.isNull()) << name;
            EXPECT_EQ(from_shared.format(), from_fresh.format()) << name;
            EXPECT_EQ(from_shared, from_fresh) << name;
        }
        EXPECT_EQ(readFileIfAny(a.filePath(stem + "/labels.txt")), readFileIfAny(b.filePath(stem + "/labels.txt")));
    }
    EXPECT_EQ(QImage(out("shared2").filePath("many/instance.png")).format(), QImage::Format_Grayscale16);
    EXPECT_EQ(QImage(out("shared4").filePath("street/instance.png")).format(), QImage::Format_Indexed8);
    EXPECT_EQ(shared.cls.size(), cv::Size(40, 30));
}

TEST_F(LabelImagesExportTest, thePoolLendsEachSetToOneExportAtATime)
{
    LabelImageBufferPool pool;
    LabelImageBuffers* first = nullptr;
    {
        const LabelImageBufferPool::Lease a = pool.take();
        const LabelImageBufferPool::Lease b = pool.take();
        EXPECT_NE(a.get(), b.get());
        first = a.get();
    }
    const LabelImageBufferPool::Lease again = pool.take();
    const LabelImageBufferPool::Lease other = pool.take();
    EXPECT_TRUE(again.get() == first || other.get() == first) << "sets given back are lent again";
}
