// Mask shapes in label files: the written form ("mask" after "flags", whole-number box corners,
// one line of Base64 of a 1-bit grey PNG), the round trip of the pixels, and every refusal
// naming its shape.
#include "core/image.h"
#include "core/label_file.h"
#include "core/shape_record.h"

#include "support/masks.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;
using markora::test::blobs;
using markora::test::sameMat;

namespace {

// Each test gets its own directory with a grey 640×480 image, the frame that mask boxes must lie
// within. Files are written through saved(), which puts the mask after a plain polygon.
class LabelFileMask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(path("x.png")));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    /// A 640×480 file of one polygon and then `mask`, written as the window writes it.
    Json saved(const ShapeRecord& mask)
    {
        // The polygon comes first so that the mask has index 1. The tests read shapes[1], and the
        // refusals must name that index rather than the first shape.
        ShapeRecord polygon;
        polygon.label = "road";
        polygon.points = {{1, 1}, {5, 1}, {5, 5}};
        const Json shapes = Json::array({toEntry(polygon), toEntry(mask)});
        // Height is passed before width, and both must match the image made in SetUp.
        LabelFile().save(path("x.json"), shapes, "x.png", 480, 640);
        return shapes;
    }

    QTemporaryDir dir;
};

ShapeRecord maskRecord(const cv::Mat& pixels, QPoint at)
{
    ShapeRecord r;
    r.label = "tree";
    r.shape_type = "mask";
    r.flags = Json {{"leafy", true}};
    r.group_id = 3;
    r.mask = PixelMask::fromMat(pixels, at);
    // The second corner lies just past the last pixel: 300×270 pixels at (17, 40) give (317, 310).
    // The corners must agree with the size of the pixels, or loading refuses the shape.
    r.points = {QPointF(at), QPointF(at + QPoint(pixels.cols, pixels.rows))};
    return r;
}

QByteArray fileText(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST_F(LabelFileMask, WrittenFormPutsTheMaskLastAndReadsBackTheSamePixels)
{
    // A width of 300 is not a multiple of 8, so each row of the 1-bit PNG ends in a partly used
    // byte.
    const cv::Mat pixels = blobs(300, 270, 11);
    saved(maskRecord(pixels, {17, 40}));
    const Json written = Json::parse(fileText(path("x.json")).toStdString());
    const Json& entry = written["shapes"][1];
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it)
        keys.push_back(it.key());
    // Comparing the keys as a list fixes their order as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string> {"label", "points", "group_id", "shape_type", "flags", "mask"}));
    EXPECT_EQ(entry["points"], Json::parse("[[17.0, 40.0], [317.0, 310.0]]"));
    EXPECT_EQ(written["shapes"][0].size(), 5u); // the other types are written as before
    const std::string text = entry["mask"].get<std::string>();
    EXPECT_EQ(text.find('\n'), std::string::npos);

    // An independent decoder: Qt's PNG reader over the Base64.
    const QImage image = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(text)), "PNG");
    // Fatal on purpose: the loop below reads pixels by position and needs an image of this size.
    ASSERT_EQ(image.size(), QSize(300, 270));
    EXPECT_EQ(image.depth(), 1);
    // A sample of 39 rows by 100 columns; the full comparison follows once the file is read back.
    // OpenCV takes the row first, Qt the column.
    for (int y = 0; y < 270; y += 7)
        for (int x = 0; x < 300; x += 3)
            ASSERT_EQ(qGray(image.pixel(x, y)) != 0, pixels.at<std::uint8_t>(y, x) != 0);

    LabelFile read(path("x.json"));
    ASSERT_EQ(read.shapes.size(), 2);
    const ShapeRecord& back = read.shapes[1];
    EXPECT_EQ(back.shape_type, "mask");
    EXPECT_EQ(back.label, "tree");
    EXPECT_EQ(back.group_id, 3);
    EXPECT_EQ(back.flags, Json({{"leafy", true}}));
    // "mask" has its own field in the record and must not also be kept as a further member.
    EXPECT_TRUE(back.other_data.empty());
    EXPECT_EQ(back.mask.box(), QRect(17, 40, 300, 270));
    EXPECT_TRUE(sameMat(back.mask.toMat(), pixels));

    // Read and written again: the same bytes.
    const QByteArray first = fileText(path("x.json"));
    Json again = Json::array();
    for (const ShapeRecord& r : read.shapes)
        again.push_back(toEntry(r));
    // Overwrites the file that was just read, which is why its bytes were taken beforehand.
    LabelFile().save(path("x.json"), again, "x.png", 480, 640);
    EXPECT_EQ(fileText(path("x.json")), first);
}

TEST_F(LabelFileMask, ShapeAndRecordCarryTheMask)
{
    // The box ends at (640, 480), exactly the lower right corner of the image.
    const ShapeRecord record = maskRecord(blobs(40, 30, 5), {600, 450});
    const ShapePtr shape = toShape(record);
    EXPECT_TRUE(shape->isMask());
    EXPECT_EQ(shape->points, record.points);
    // The point is the centre of pixel (600, 450), and the mask is asked in image coordinates, not
    // relative to its box.
    EXPECT_TRUE(shape->containsPoint(QPointF(600, 450) + QPointF(0.5, 0.5)) == record.mask.at(600, 450));
    shape->moveBy({-0.4, 0.3});
    EXPECT_EQ(shape->mask.box().topLeft(), QPoint(600, 450)); // not yet half a pixel
    // The moves add up to (-0.8, 0.6), which rounds to (-1, 1). Rounding each move by itself would
    // leave the mask where it was, so the remainder has to be carried over.
    shape->moveBy({-0.4, 0.3});
    EXPECT_EQ(shape->mask.box().topLeft(), QPoint(599, 451));
    const ShapeRecord back = toRecord(*shape);
    // The corners follow the whole-pixel box, not the fractional moves: 599 + 40 = 639 and 451 +
    // 30 = 481.
    EXPECT_EQ(back.points, (QVector<QPointF> {{599, 451}, {639, 481}}));
    EXPECT_TRUE(sameMat(back.mask.toMat(), record.mask.toMat()));
    EXPECT_TRUE(shape->identical(*shape->copy()));
    ShapePtr changed = shape->copy();
    // Only the copy is painted. If it shared its pixels with the original, the two would still be
    // identical.
    changed->mask.paintSegment({610, 460}, {610, 460}, 3, false);
    EXPECT_FALSE(shape->identical(*changed));
}

TEST_F(LabelFileMask, EveryRefusalNamesTheShape)
{
    const ShapeRecord good = maskRecord(blobs(20, 10, 2), {30, 40});
    // Writes the good file anew before changing its mask entry, so no case inherits the damage of
    // the one before.
    const auto with = [&](const std::function<void(Json&)>& change) {
        Json shapes = saved(good);
        Json doc = Json::parse(fileText(path("x.json")).toStdString());
        change(doc["shapes"][1]);
        // The file closes when the lambda returns, so the changed text is on disk before the load.
        QFile file(path("x.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(doc.dump()));
    };
    // It has the same 20×10 size as the mask's box, so only its colour format is wrong.
    QImage rgb(20, 10, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    QByteArray rgbPng;
    QBuffer buffer(&rgbPng);
    buffer.open(QIODevice::WriteOnly);
    rgb.save(&buffer, "PNG");
    struct Case
    {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    };
    // The messages are fragments to be found in the full text. Moving the right edge from 50 to 51
    // makes the box 51 - 30 = 21 wide against 20 pixels, while the two boxes off the image stay
    // 20×10, so that only their position is at fault.
    const Case cases[] = {
        {"not an image", [](Json& s) { s["mask"] = QByteArray("hello, world").toBase64().toStdString(); }, "not a PNG"},
        {"colour PNG", [&](Json& s) { s["mask"] = rgbPng.toBase64().toStdString(); }, "grey"},
        {"size differs from box", [](Json& s) { s["points"][1][0] = 51; }, "20×10 pixels but its box is 21×10"},
        {"box outside the image", [](Json& s) { s["points"] = Json::parse("[[630, 40], [650, 50]]"); },
            "outside the 640×480 image"},
        {"box left of the image", [](Json& s) { s["points"] = Json::parse("[[-1, 40], [19, 50]]"); }, "outside"},
        {"fractional corner", [](Json& s) { s["points"][0][0] = 30.5; }, "whole-number corners"},
        {"three points",
            [](Json& s) {
                // The first two corners stay correct, so the number of points is the only defect.
                s["points"].push_back(Json::array({1, 1}));
            },
            "whole-number corners"},
        {"no mask member", [](Json& s) { s.erase("mask"); }, "missing key 'mask'"},
        {"mask not text", [](Json& s) { s["mask"] = 5; }, "'mask' must be Base64"},
    };
    for (const Case& c : cases) {
        with(c.change);
        const QByteArray before = fileText(path("x.json"));
        LabelFile file;
        try {
            file.load(path("x.json"));
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const LabelFileError& e) {
            const std::string message = e.what();
            // Searching backwards from position 0 can match only at the start, so this checks the
            // prefix.
            EXPECT_EQ(message.rfind("shapes[1]: ", 0), 0u) << c.name << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
        // The polygon before the mask is valid, yet it must not be kept either: a refused load
        // leaves nothing half read.
        EXPECT_TRUE(file.shapes.isEmpty());
        EXPECT_EQ(fileText(path("x.json")), before);
    }
}
