// Keypoints in COCO and YOLO pose: exports of a known scene against files computed by hand, and
// import -> export round trips that give the same files back.
#include "core/config.h"
#include "core/pixel_mask.h"
#include "core/shape_record.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"
#include "dataset/dataset.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

using namespace markora;

using markora::test::readFile;

namespace {

/// A 40 x 20 image with a hand boxed and keypointed (group 1) and a hand of keypoints alone.
const char* const kScene = R"({"version": "5.1.1", "flags": {}, "shapes": [
    {"label": "hand", "points": [[2, 2], [12, 10]], "group_id": 1, "shape_type": "rectangle", "flags": {}},
    {"label": "hand", "points": [[4, 4], [0, 0], [10, 8]], "group_id": 1, "shape_type": "keypoints", "flags": {},
     "visibility": [2, 0, 1]},
    {"label": "hand", "points": [[20, 5], [30, 15], [25, 10]], "group_id": null, "shape_type": "keypoints",
     "flags": {}, "visibility": [2, 2, 2]}],
    "imagePath": "pose.png", "imageData": null, "imageHeight": 20, "imageWidth": 40})";

// Keypoints are x, y, visibility triples, and num_keypoints leaves out those with visibility 0.
// The first hand takes its box from the rectangle of its group: 12 - 2 = 10 wide, 10 - 2 = 8 high,
// area 80. The second has no box, so the bounds of its points serve: x 20 to 30 and y 5 to 15 give
// [20, 5, 10, 10], area 100, with no outline.
const char* const kCocoAnnotations = R"([
    {"id": 1, "image_id": 1, "category_id": 1, "segmentation": [[2, 2, 12, 2, 12, 10, 2, 10]], "area": 80,
     "bbox": [2, 2, 10, 8], "iscrowd": 0, "keypoints": [4, 4, 2, 0, 0, 0, 10, 8, 1], "num_keypoints": 2},
    {"id": 2, "image_id": 1, "category_id": 1, "segmentation": [], "area": 100,
     "bbox": [20, 5, 10, 10], "iscrowd": 0, "keypoints": [20, 5, 2, 30, 15, 2, 25, 10, 2], "num_keypoints": 3}])";

// COCO counts the ends of skeleton edges from 1, so the template's edges [0, 1] and [0, 2] become
// [1, 2] and [1, 3].
const char* const kCocoCategories = R"([
    {"id": 1, "name": "hand", "supercategory": "", "keypoints": ["wrist", "thumb", "index"],
     "skeleton": [[1, 2], [1, 3]]}])";

// Class, box centre and size, then x, y, visibility per keypoint, with x divided by 40 and y by
// 20. The first box spans 2 to 12 by 2 to 10: centre 7 / 40 = 0.175 and 6 / 20 = 0.3, size 10 / 40
// = 0.25 and 8 / 20 = 0.4. Its wrist at (4, 4) becomes 0.1, 0.2.
const char* const kYoloRows
    = "0 0.175000 0.300000 0.250000 0.400000 0.100000 0.200000 2 0.000000 0.000000 0 0.250000 0.400000 1\n"
      "0 0.625000 0.500000 0.250000 0.500000 0.500000 0.250000 2 0.750000 0.750000 2 0.625000 0.500000 2\n";

// Json::parse throws on empty or broken text, so a bad export ends the test here instead of
// failing in some later comparison.
Json readJson(const QString& path)
{
    return Json::parse(readFile(path).toStdString());
}

class KeypointsExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Edges and flip pairs count keypoints from 0. Both are needed: the COCO test expects the
        // edges as the skeleton, the YOLO test the flip pair as flip_idx.
        Skeletons::install(Skeletons::fromConfig(
            yaml_to_json("{hand: {keypoints: [wrist, thumb, index], edges: [[0, 1], [0, 2]], flip: [[1, 2]]}}")));
        ASSERT_TRUE(dir.isValid());
        // The folder must exist before the image and the label file are saved into it.
        QDir().mkpath(path("scene"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(path("scene/pose.png")));
        QFile file(path("scene/pose.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kScene);
    }
    // The templates are global to the process, so the shipped set is restored for the tests that
    // follow.
    void TearDown() override { Skeletons::install(Skeletons::fromConfig(shipped_default_config()["skeletons"])); }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

ExchangeOptions pose()
{
    ExchangeOptions options;
    options.yolo_task = YoloTask::Pose;
    return options;
}

} // namespace

TEST_F(KeypointsExchangeTest, CocoExportWritesKeypointsBoxesFromTheirGroupOrTheirBoundsAndTheSkeleton)
{
    export_coco({path("scene/pose.json")}, path("coco"));
    const Json coco = readJson(path("coco/annotations.json"));
    // Compared as parsed JSON, so the spacing of the file does not matter; the YOLO rows are
    // compared as exact text.
    EXPECT_EQ(coco["annotations"], Json::parse(kCocoAnnotations));
    EXPECT_EQ(coco["categories"], Json::parse(kCocoCategories));
}

TEST_F(KeypointsExchangeTest, CocoImportThenExportGivesTheSameFile)
{
    export_coco({path("scene/pose.json")}, path("coco"));
    const ExchangeReport back = import_coco(path("coco/annotations.json"), path("back"));
    EXPECT_FALSE(back.any_failed()) << back.text().toStdString();
    const Json imported = readJson(path("back/pose.json"));
    // The first annotation comes back as a box and its keypoints, the second as keypoints alone,
    // since its empty segmentation marks it as having no shape besides them.
    ASSERT_EQ(imported["shapes"].size(), 3u);
    EXPECT_EQ(imported["shapes"][1]["visibility"], Json::parse("[2, 0, 1]"));
    // Only equality is asked for, as the import may number groups its own way. The second export
    // relies on the pair to write one annotation for both shapes.
    EXPECT_EQ(imported["shapes"][0]["group_id"], imported["shapes"][1]["group_id"]);

    export_coco({path("back/pose.json")}, path("again"));
    EXPECT_EQ(readJson(path("again/annotations.json"))["annotations"], Json::parse(kCocoAnnotations));
    EXPECT_EQ(readJson(path("again/annotations.json"))["categories"], Json::parse(kCocoCategories));
}

TEST_F(KeypointsExchangeTest, YoloPoseExportWritesNormalisedRowsKptShapeAndFlipIndex)
{
    export_yolo({path("scene/pose.json")}, path("yolo"), pose());
    EXPECT_EQ(readFile(path("yolo/labels/pose.txt")).toStdString(), kYoloRows);
    const Json data = yaml_to_json(readFile(path("yolo/data.yaml")).toStdString());
    // Three keypoints with three values each: x, y and visibility.
    EXPECT_EQ(data["kpt_shape"], Json::parse("[3, 3]"));
    // Entry i names the keypoint that takes place i in a mirrored image. The flip pair [1, 2]
    // swaps thumb and index while the wrist stays, giving [0, 2, 1].
    EXPECT_EQ(data["flip_idx"], Json::parse("[0, 2, 1]"));
    // Class numbers are keys of a map, which become strings in JSON, so the lookup needs the text
    // "0" and not an index.
    EXPECT_EQ(data["names"][std::string("0")], "hand");
}

TEST_F(KeypointsExchangeTest, YoloPoseImportThenExportGivesTheSameRows)
{
    export_yolo({path("scene/pose.json")}, path("yolo"), pose());
    const ExchangeReport back = import_yolo(path("yolo"), path("back"));
    EXPECT_FALSE(back.any_failed()) << back.text().toStdString();
    const Json imported = readJson(path("back/pose.json"));
    ASSERT_EQ(imported["shapes"].size(), 4u); // each row is a box and its keypoints
    EXPECT_EQ(imported["shapes"][1]["shape_type"], "keypoints");
    // An unlabelled point must come back as exactly 0, 0, not as a position within the box.
    EXPECT_EQ(imported["shapes"][1]["points"][1], Json::parse("[0.0, 0.0]"));

    // The second hand now has a box it lacked before. That box equals the bounds of its keypoints,
    // so the row stays the same.
    export_yolo({path("back/pose.json")}, path("again"), pose());
    EXPECT_EQ(readFile(path("again/labels/pose.txt")).toStdString(), kYoloRows);
}

TEST_F(KeypointsExchangeTest, FormatsWithoutKeypointsDropThemUnlessALineWidthDrawsDiscs)
{
    ExchangeOptions segment;
    segment.yolo_task = YoloTask::Segment;
    export_yolo({path("scene/pose.json")}, path("segment"), segment);
    // Only the rectangle is an object with an outline.
    EXPECT_EQ(readFile(path("segment/labels/pose.txt")).count('\n'), 1);

    segment.line_width = 2;
    export_yolo({path("scene/pose.json")}, path("discs"), segment);
    // The rectangle, then a disc per labelled keypoint: two of the grouped hand, three of the other.
    EXPECT_EQ(readFile(path("discs/labels/pose.txt")).count('\n'), 6);
}

TEST_F(KeypointsExchangeTest, KeypointsGroupedWithAMaskGoWithItsRunLengthsBothWays)
{
    ShapeRecord mask;
    mask.label = "hand";
    mask.shape_type = "mask";
    mask.group_id = 1;
    // Eight rows by ten columns placed at (2, 2) cover x 2 to 12 and y 2 to 10, the same area as
    // the rectangle of the scene.
    mask.mask = PixelMask::fromMat(cv::Mat::ones(8, 10, CV_8UC1), {2, 2});
    mask.points = {{2, 2}, {12, 10}};
    ShapeRecord hand;
    hand.label = "hand";
    hand.shape_type = "keypoints";
    hand.group_id = 1;
    hand.points = {{4, 4}, {0, 0}, {10, 8}};
    hand.visibility = {2, 0, 1};
    // Overwrites the label file from SetUp but keeps its image; the last two arguments are the
    // height and then the width.
    LabelFile().save(path("scene/pose.json"), Json::array({toEntry(mask), toEntry(hand)}), "pose.png", 20, 40);

    const ExchangeReport report = export_coco({path("scene/pose.json")}, path("coco"));
    EXPECT_FALSE(report.any_failed()) << report.text().toStdString();
    const Json coco = readJson(path("coco/annotations.json"));
    // Mask and keypoints share group 1 and so must merge into a single annotation.
    ASSERT_EQ(coco["annotations"].size(), 1u);
    const Json& annotation = coco["annotations"][0];
    EXPECT_TRUE(annotation["segmentation"].is_object()); // run lengths
    // This is the box of the mask. The labelled keypoints alone, (4, 4) and (10, 8), would give
    // [4, 4, 6, 4].
    EXPECT_EQ(annotation["bbox"], Json::parse("[2, 2, 10, 8]"));
    EXPECT_EQ(annotation["keypoints"], Json::parse("[4, 4, 2, 0, 0, 0, 10, 8, 1]"));
    EXPECT_EQ(annotation["num_keypoints"], 2);

    const ExchangeReport back = import_coco(path("coco/annotations.json"), path("back"));
    EXPECT_FALSE(back.any_failed()) << back.text().toStdString();
    const Json imported = readJson(path("back/pose.json"));
    // The single annotation splits again into its mask and its keypoints, in that order.
    ASSERT_EQ(imported["shapes"].size(), 2u);
    EXPECT_EQ(imported["shapes"][0]["shape_type"], "mask");
    EXPECT_EQ(imported["shapes"][1]["shape_type"], "keypoints");
    EXPECT_EQ(imported["shapes"][1]["visibility"], Json::parse("[2, 0, 1]"));
    EXPECT_EQ(imported["shapes"][0]["group_id"], imported["shapes"][1]["group_id"]);
}
