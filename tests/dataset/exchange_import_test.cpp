// Imports of datasets written by other tools: COCO run-length masks, attributes, sub-folders, VOC
// parts and members, the YOLO layouts Ultralytics accepts, and hostile values refused per entry.
#include "dataset/coco_rle.h"
#include "dataset/dataset.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>

using namespace markora;

namespace {

using Reason = ExchangeReport::Reason;

// Builds small datasets in a temporary folder, imports them and reads the resulting label files
// back to compare shapes, members and report. Folder is the shared base: it writes the input files
// and images, turns relative names into paths and opens the output. The COCO part first checks the
// run-length coding by itself, then uses the same encoder to make import input. VOC and YOLO
// follow the same pattern, mixing good entries with broken ones to see that only the broken ones
// are lost. The last test sends imported labels through the exporters to see which members survive
// the round trip.
class Folder
{
public:
    QString path(const QString& relative) const { return QDir(_dir.path()).filePath(relative); }

    QString write(const QString& relative, const QByteArray& bytes) const
    {
        // Neither QFile nor QImage::save creates folders, so the parents have to exist first.
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
        // The file closes when this function returns, so its bytes are written out before the
        // caller uses the path.
        return path(relative);
    }
    QString image(const QString& relative, int width, int height) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::gray);
        EXPECT_TRUE(image.save(path(relative)));
        return path(relative);
    }
    // Reads the file anew on each call, so a test sees what the import left on disk.
    LabelFile label_file(const QString& relative) const { return LabelFile(path(relative)); }

private:
    QTemporaryDir _dir;
};

QString report_of(const ExchangeReport& report)
{
    return report.text();
}

// ---- COCO run-length masks ----

TEST(CocoRle, countsReadAndWriteTheCompressedTextAsTheFormatDefinesIt)
{
    // Worked by hand from the definition: 5 bits a character from 48, 0x20 for "more", the
    // counts after the third written as differences to the count two places back.
    const struct
    {
        std::vector<std::uint32_t> counts;
        std::string text;
    } table[] = {
        {{3, 2}, "32"}, {{0, 40}, "0X1"}, // 40 = 8 + 1·32: '0'+8+0x20, then '0'+1
        {{1, 1, 1, 1}, "1110"}, // the fourth is 1 − 1 = 0
        {{1, 10, 1, 2}, "1:1H"}, // 2 − 10 = −8: one group 24 whose 0x10 bit carries the sign
        {{16}, "`0"}, // 16 alone would read as negative, so a 0 group follows
    };
    // Each row is checked both ways, since an encoder and a decoder with the same mistake would
    // still agree with each other.
    for (const auto& c : table) {
        EXPECT_EQ(rle_counts_to_string(c.counts), c.text);
        EXPECT_EQ(rle_counts_from_string(c.text), c.counts) << c.text;
    }
    // A space lies below 48, the lowest character. X is 40 above it, so it has the 0x20 bit set
    // and promises a group that does not come. 0x7f is 79 above it, more than six bits can hold.
    for (const char* broken : {"1 ", "X", "0\x7f"})
        EXPECT_THROW(rle_counts_from_string(broken), std::runtime_error) << broken;
}

TEST(CocoRle, masksRoundTripColumnByColumn)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // Rows and columns are drawn separately and go down to 1, so mixing up row and column
        // order shows, and so do masks of a single line.
        cv::Mat mask(1 + random() % 17, 1 + random() % 13, CV_8UC1);
        for (int y = 0; y < mask.rows; ++y)
            for (int x = 0; x < mask.cols; ++x)
                mask.at<uchar>(y, x) = random() % 3 == 0;
        const std::vector<std::uint32_t> counts = rle_encode(mask);
        // The comparison marks each differing pixel, so zero marked pixels means equal masks. Set
        // pixels must come back as 1, as they went in, not as 255.
        EXPECT_EQ(cv::countNonZero(rle_decode(counts, mask.rows, mask.cols) != mask), 0);
        EXPECT_EQ(rle_counts_from_string(rle_counts_to_string(counts)), counts);
    }
    // Column-major: a 2x2 mask with only its top-right pixel set is background, background, set.
    EXPECT_EQ(rle_decode({2, 1, 1}, 2, 2).at<uchar>(0, 1), 1);
    // The runs add up to 3, but the mask has 4 pixels.
    EXPECT_THROW(rle_decode({2, 1}, 2, 2), std::runtime_error) << "runs must cover the mask";
    // 100000 * 40000 is exactly the 4000000000 of the run, so the lengths agree and the size alone
    // is the reason to refuse.
    EXPECT_THROW(rle_decode({0, 4000000000u}, 100000, 40000), std::exception) << "above the pixel limit";
}

/// A COCO file of one 40x30 image a.png with the given annotations (JSON text of the list).
QString coco_file(const Folder& folder, const QByteArray& annotations, const QByteArray& images = {})
{
    // Written even when the caller passes an image list of its own, so entries there may name
    // a.png and find a real 40x30 image.
    folder.image("coco/images/a.png", 40, 30);
    // An empty list stands for the default of one image with id 1, which the annotations refer to
    // by image_id.
    const QByteArray image_list
        = images.isEmpty() ? R"([{"id": 1, "file_name": "a.png", "width": 40, "height": 30}])" : images;
    return folder.write("coco/annotations.json",
        R"({"images": )" + image_list + R"(, "annotations": )" + annotations
            + R"(, "categories": [{"id": 1, "name": "cat"}]})");
}

TEST(CocoImport, aRunLengthMaskBecomesAMaskShapeOfExactlyItsPixels)
{
    // Two squares, the second with a hole: 6x6 at (2,3) and 8x8 at (20,10) without its 2x2 middle.
    cv::Mat mask = cv::Mat::zeros(30, 40, CV_8UC1);
    mask(cv::Rect(2, 3, 6, 6)).setTo(1);
    mask(cv::Rect(20, 10, 8, 8)).setTo(1);
    mask(cv::Rect(23, 13, 2, 2)).setTo(0);
    // The expected pixels are the mask drawn above, not a decoded copy, so the import is measured
    // against the drawing itself.
    const std::vector<std::uint32_t> counts = rle_encode(mask);
    QByteArray list;
    for (std::uint32_t c : counts)
        list += (list.isEmpty() ? "" : ",") + QByteArray::number(c);
    // Dumped as JSON because the compressed text may contain a backslash, which has to be escaped
    // inside a JSON string.
    const QByteArray text = QByteArray::fromStdString(Json(rle_counts_to_string(counts)).dump());
    // The same counts as a plain list of numbers and as compressed text; both must give the same
    // shape.
    for (const QByteArray& form : {"[" + list + "]", text}) {
        for (const char* crowd : {"1", "0"}) {
            SCOPED_TRACE(form.toStdString() + " iscrowd " + crowd);
            // A new folder for each combination, so no label file from an earlier round can pass
            // for this one's output.
            Folder folder;
            const ExchangeReport report = import_coco(
                coco_file(folder,
                    R"([{"id": 1, "image_id": 1, "category_id": 1, "iscrowd": )" + QByteArray(crowd)
                        + R"(, "bbox": [2, 3, 26, 15], "segmentation": {"size": [30, 40], "counts": )" + form + "}}]"),
                folder.path("out"));
            ASSERT_FALSE(report.any_failed()) << report_of(report).toStdString();
            const LabelFile file = folder.label_file("out/a.json");
            ASSERT_EQ(file.shapes.size(), 1);
            const ShapeRecord& shape = file.shapes[0];
            EXPECT_EQ(shape.shape_type, "mask");
            EXPECT_EQ(shape.label, "cat");
            // The box around both squares: x from 2 to 20 + 8 = 28, y from 3 to 10 + 8 = 18.
            EXPECT_EQ(shape.points, (QVector<QPointF> {{2, 3}, {28, 18}}));
            // Laid out over the whole image, so pixels set by mistake outside the box count as
            // differences too.
            EXPECT_EQ(cv::countNonZero(shape.mask.toMat(QRect(0, 0, 40, 30)) != mask), 0) << "holes and all";
            // The default of 0 lets a shape without the member pass for iscrowd 0, while for 1 the
            // member has to be there.
            EXPECT_EQ(shape.other_data.value("iscrowd", Json(0)), Json(std::atoi(crowd)))
                << "iscrowd is kept on the shape";
        }
    }
}

TEST(CocoImport, segmentationsWithoutOutlinesBecomeTheirBoxReported)
{
    // An outline without points, no outline at all, a text in place of a list, and run lengths
    // whose characters lie below the allowed range.
    for (const char* segmentation : {"[[]]", "[]", "\"not a mask\"", R"({"size": [30, 40], "counts": "!!"})"}) {
        SCOPED_TRACE(segmentation);
        Folder folder;
        const ExchangeReport report
            = import_coco(coco_file(folder,
                              QByteArray(R"([{"id": 1, "image_id": 1, "category_id": 1, "bbox": [4, 5, 10, 6],
                                           "segmentation": )")
                                  + segmentation + "}]"),
                folder.path("out"));
        const LabelFile file = folder.label_file("out/a.json");
        ASSERT_EQ(file.shapes.size(), 1) << report_of(report).toStdString();
        EXPECT_EQ(file.shapes[0].shape_type, "rectangle");
        // COCO gives corner and size, the shape two corners: 4 + 10 = 14 and 5 + 6 = 11.
        EXPECT_EQ(file.shapes[0].points, (QVector<QPointF> {{4, 5}, {14, 11}}));
        EXPECT_EQ(report.count(Reason::BoxOnly, "annotation"), 1) << report_of(report).toStdString();
    }
}

TEST(CocoImport, attributesSubFoldersAndHostileEntriesEachOnTheirOwn)
{
    Folder folder;
    // The same file name in two sub-folders: the label files must keep the sub-folder, or the
    // second would overwrite the first.
    folder.image("coco/images/v1/f.png", 40, 30);
    folder.image("coco/images/v2/f.png", 40, 30);
    // The image does exist where ../../outside.png leads from coco/images, so the entry is refused
    // for its place and not for a missing file.
    folder.image("outside.png", 40, 30);
    // The second polygon has a text among its numbers. 1e300 fits no integer type, and 4294967336
    // is 2^32 + 40, which would pass as the true width of 40 if it were cut to 32 bits.
    const QString coco = coco_file(folder,
        R"([{"id": 1, "image_id": 1, "category_id": 1, "bbox": [1, 1, 2, 2], "attributes": {"colour": "red"},
             "segmentation": [[1, 1, 3, 1, 3, 3]]},
            {"id": 2, "image_id": 2, "category_id": 1, "bbox": [1, 1, 2, 2], "segmentation": [[1, 1, "3", 1, 3, 3]]}])",
        R"([{"id": 1, "file_name": "v1/f.png", "width": 40, "height": 30},
            {"id": 2, "file_name": "v2/f.png", "width": 40, "height": 30},
            {"id": 3, "file_name": "../../outside.png", "width": 40, "height": 30},
            {"id": 4, "file_name": "a.png", "width": 1e300, "height": 30},
            {"id": 5, "file_name": "a.png", "width": 4294967336, "height": 30}])");
    const ExchangeReport report = import_coco(coco, folder.path("out"), {true, {}});
    const QString text = report_of(report);
    // Images 1 and 2 each get a label file, although the only annotation of image 2 is dropped.
    EXPECT_EQ(report.files_written(), 2) << text.toStdString();
    const LabelFile first = folder.label_file("out/v1/f.json");
    ASSERT_EQ(first.shapes.size(), 1);
    EXPECT_EQ(first.shapes[0].other_data.value("attributes", Json()), Json({{"colour", "red"}}));
    EXPECT_TRUE(text.contains("kept: annotation: 1 shape in 1 file (attributes as a member of the shape)"))
        << text.toStdString();
    // Unlike a segmentation without outlines, this one does not fall back to its bbox.
    EXPECT_TRUE(folder.label_file("out/v2/f.json").shapes.isEmpty()) << "the unreadable polygon is dropped";
    EXPECT_TRUE(text.contains("dropped: annotation: 1 shape in 1 file (a coordinate is not a number)"))
        << text.toStdString();
    // The failures come in the order of the image entries 3, 4 and 5, which the checks by index
    // rely on.
    ASSERT_EQ(report.failures().size(), 3u) << text.toStdString();
    EXPECT_TRUE(report.failures()[0].second.contains("leads outside the dataset folder"));
    EXPECT_TRUE(report.failures()[1].second.contains("is no whole number of pixels"));
    EXPECT_TRUE(report.failures()[2].second.contains("is no whole number of pixels"));
    EXPECT_FALSE(QFile::exists(folder.path("out/outside.json")));
}

// ---- VOC ----

TEST(VocImport, partsAreRectanglesOfTheirOwnAndMembersAreKept)
{
    Folder folder;
    folder.image("voc/JPEGImages/a.jpg", 60, 50);
    folder.write("voc/Annotations/a.xml", R"(<annotation><filename>a.jpg</filename>
        <object><name>person</name><pose>Left</pose><truncated>0</truncated><difficult>1</difficult>
          <bndbox><xmin>11</xmin><ymin>6</ymin><xmax>40</xmax><ymax>45</ymax></bndbox>
          <part><name>hand</name><bndbox><xmin>12</xmin><ymin>21</ymin><xmax>16</xmax><ymax>25</ymax></bndbox></part>
          <part><name>head</name><bndbox><xmin>20</xmin><ymin>7</ymin><xmax>30</xmax><ymax>17</ymax></bndbox></part>
        </object>
        <object><name>dog</name><bndbox><xmin>nan</xmin><ymin>1</ymin><xmax>5</xmax><ymax>5</ymax></bndbox></object>
        <object><name>cat</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>inf</xmax><ymax>5</ymax></bndbox></object>
        <object><name>bird</name><bndbox><xmin>2</xmin><ymin>2</ymin><xmax>4</xmax><ymax>4</ymax></bndbox></object>
        </annotation>)");
    // An absolute file name must not be followed out of the dataset, and its failure must not stop
    // a.xml from being imported.
    folder.write("voc/Annotations/b.xml", "<annotation><filename>/etc/passwd</filename></annotation>");
    const ExchangeReport report = import_voc(folder.path("voc"), folder.path("out"));
    const QString text = report_of(report);
    const LabelFile file = folder.label_file("out/a.json");
    // The person, its two parts and the bird; dog and cat have a corner that is not a finite
    // number.
    ASSERT_EQ(file.shapes.size(), 4) << text.toStdString();
    const QStringList labels {file.shapes[0].label, file.shapes[1].label, file.shapes[2].label, file.shapes[3].label};
    // The parts come right after their object and carry its label in front of their own.
    EXPECT_EQ(labels, (QStringList {"person", "person-hand", "person-head", "bird"}));
    // VOC counts pixels from 1, so each coordinate drops by one: 12, 21, 16, 25 become 11, 20, 15,
    // 24.
    EXPECT_EQ(file.shapes[1].points, (QVector<QPointF> {{11, 20}, {15, 24}}));
    // The group id ties the parts to their object. The bird has no parts and therefore gets no
    // group.
    ASSERT_TRUE(file.shapes[0].group_id);
    EXPECT_EQ(file.shapes[1].group_id, file.shapes[0].group_id);
    EXPECT_EQ(file.shapes[2].group_id, file.shapes[0].group_id);
    EXPECT_FALSE(file.shapes[3].group_id);
    EXPECT_EQ(file.shapes[0].other_data.value("pose", Json()), Json("Left"));
    EXPECT_EQ(file.shapes[0].other_data.value("difficult", Json()), Json(1));
    EXPECT_FALSE(file.shapes[0].other_data.contains("truncated")) << "0 means nothing and is not kept";
    EXPECT_EQ(report.count(Reason::Dropped, "object"), 2) << text.toStdString();
    ASSERT_EQ(report.failures().size(), 1u);
    EXPECT_TRUE(report.failures()[0].second.contains("leads outside the dataset folder"));
}

// ---- YOLO ----

TEST(YoloImport, aRelativeFolderAndTheLayoutsUltralyticsAccepts)
{
    Folder folder;
    // Split first, names as a map with a far key, data.yaml naming the folders.
    folder.image("ds/train/images/a.png", 20, 10);
    folder.image("ds/valid/images/b.png", 20, 10);
    // On the 20x10 image the first line spans 10 ± 5 by 5 ± 2.5. The others are dropped: class 7
    // has no name, nan is no position, and the width 1e308 * 20 exceeds the range of a double
    // although its class is named.
    folder.write("ds/train/labels/a.txt",
        "0 0.5 0.5 0.5 0.5\n7 0.5 0.5 0.1 0.1\n0 nan 0.5 0.1 0.1\n"
        "2000000000 0.1 0.1 1e308 0.1\n");
    // Has no image beside it, so there is no size to scale its shape by.
    folder.write("ds/train/labels/lost.txt", "0 0.5 0.5 0.1 0.1\n");
    folder.write("ds/data.yaml", "train: train/images\nval: valid/images\nnames: {0: cat, 2000000000: far}\n");
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path(".")));
    const ExchangeReport report = import_yolo("ds", "out");
    // The working folder belongs to the whole process, so it is put back before any check can end
    // the test early.
    QDir::setCurrent(saved);
    const QString text = report_of(report);
    ASSERT_FALSE(report.any_failed()) << text.toStdString();
    // An image without a label file still gets its own, with no shapes in it.
    EXPECT_EQ(report.files_written(), 2);
    const LabelFile a = folder.label_file("out/train/a.json");
    ASSERT_EQ(a.shapes.size(), 1) << text.toStdString();
    EXPECT_EQ(a.shapes[0].points, (QVector<QPointF> {{5, 2.5}, {15, 7.5}}));
    EXPECT_TRUE(folder.label_file("out/valid/b.json").shapes.isEmpty());
    EXPECT_TRUE(text.contains("(a class index that data.yaml does not name)")) << text.toStdString();
    // The three bad lines of a.txt; the shape in lost.txt is reported under its label file
    // instead.
    EXPECT_EQ(report.count(Reason::Dropped, "object"), 3) << text.toStdString();
    EXPECT_TRUE(text.contains("dropped: label file: 1 shape in 1 file (no image of its name): train/labels/lost.txt"))
        << text.toStdString();
}

TEST(YoloImport, theFlatLayoutFromADotFolderSaysEveryShapeWasCarriedOver)
{
    Folder folder;
    folder.image("ds/images/a.png", 20, 10);
    folder.write("ds/data.yaml", "names: [cat]\n");
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path("ds")));
    // Both paths are relative to ds, so the output lands next to the dataset folder and not inside
    // it.
    const ExchangeReport report = import_yolo(".", "../out");
    QDir::setCurrent(saved);
    EXPECT_EQ(exit_status(report), 0);
    EXPECT_TRUE(report_of(report).contains("Every shape was carried over as it was"))
        << report_of(report).toStdString();
    // Without splits there is no sub-folder for one in the output.
    EXPECT_TRUE(QFile::exists(folder.path("out/a.json")));
}

} // namespace

namespace {

// A file that cannot be opened reads as empty, which then fails in the JSON parser or in the
// search for elements.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ExchangeMembers, attributesAndVocMembersComeBackInTheExports)
{
    Folder folder;
    // Leaves a.json in the labels folder, which the export below takes as its input; the VOC half
    // adds b.json beside it.
    import_coco(coco_file(folder, R"([{"id": 1, "image_id": 1, "category_id": 1, "bbox": [1, 1, 2, 2], "iscrowd": 1,
                                       "attributes": {"colour": "red"}, "segmentation": [[1, 1, 3, 1, 3, 3]]}])"),
        folder.path("labels"));
    export_coco({folder.path("labels/a.json")}, folder.path("coco"));
    const Json coco = Json::parse(read_all(folder.path("coco/annotations.json")).toStdString());
    ASSERT_EQ(coco["annotations"].size(), 1u);
    EXPECT_EQ(coco["annotations"][0]["attributes"], Json({{"colour", "red"}}));
    // Comes from the member kept on the shape, as the polygon itself says nothing about crowds.
    EXPECT_EQ(coco["annotations"][0]["iscrowd"], Json(1));

    folder.image("voc/JPEGImages/b.jpg", 60, 50);
    folder.write("voc/Annotations/b.xml", R"(<annotation><filename>b.jpg</filename>
        <object><name>person</name><pose>Left</pose><difficult>1</difficult><occluded>1</occluded>
          <bndbox><xmin>11</xmin><ymin>6</ymin><xmax>40</xmax><ymax>45</ymax></bndbox></object></annotation>)");
    import_voc(folder.path("voc"), folder.path("labels"));
    export_voc({folder.path("labels/b.json")}, folder.path("voc2"));
    const QByteArray xml = read_all(folder.path("voc2/Annotations/b.xml"));
    // The source has no truncated element, yet the export is expected to write one with 0.
    for (const char* element :
        {"<pose>Left</pose>", "<difficult>1</difficult>", "<occluded>1</occluded>", "<truncated>0</truncated>"})
        EXPECT_TRUE(xml.contains(element)) << element << "\n" << xml.toStdString();
}

} // namespace
