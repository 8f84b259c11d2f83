// Mask shapes in the dataset utilities: exact pixels in masks and label images, the check, the
// linter's findings and repairs, statistics and renaming.
#include "core/label_file.h"
#include "core/shape_record.h"
#include "dataset/check_failed.h"
#include "dataset/label_lint.h"
#include "dataset/label_stats.h"
#include "dataset/labelfile_check.h"
#include "dataset/relabel.h"
#include "dataset/shape_raster.h"

#include "support/masks.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;
using markora::test::blobs;
using markora::test::sameMat;

namespace {

// Unequal sides expose a mix-up of rows and columns; the calls below pass the shape as {H, W}.
constexpr int W = 120, H = 90;

// `at` is the mask's top-left pixel, and the two points span its box with the far corner
// exclusive: 20 × 10 pixels at (5, 5) give (5, 5) and (25, 15).
ShapeRecord maskRecord(const QString& label, const cv::Mat& pixels, QPoint at)
{
    ShapeRecord r;
    r.label = label;
    r.shape_type = "mask";
    r.mask = PixelMask::fromMat(pixels, at);
    r.points = {QPointF(at), QPointF(at + QPoint(pixels.cols, pixels.rows))};
    return r;
}

/// The pixels of `pixels` placed at `at` in an H × W image, cut to it.
cv::Mat placed(const cv::Mat& pixels, QPoint at)
{
    cv::Mat image = cv::Mat::zeros(H, W, CV_8UC1);
    // Intersects the mask's box with the image, then shifts the result back into the mask's own
    // coordinates to choose the source pixels. For 30 × 30 at (100, 70) the box becomes 20 × 20,
    // taken from the mask's top-left.
    const cv::Rect inside = cv::Rect(at.x(), at.y(), pixels.cols, pixels.rows) & cv::Rect(0, 0, W, H);
    pixels(inside - cv::Point(at.x(), at.y())).copyTo(image(inside));
    return image;
}

// The size fields match the W × H image used by the tests, so a failure can only come from the
// shapes passed in.
Json document(const Json& shapes)
{
    return Json {{"version", "5.1.1"}, {"flags", Json::object()}, {"shapes", shapes}, {"imagePath", "a.png"},
        {"imageData", nullptr}, {"imageHeight", H}, {"imageWidth", W}};
}

} // namespace

TEST(MaskShapes, MasksAndLabelImagesTakeTheMasksOwnPixels)
{
    const cv::Mat tree = blobs(50, 40, 1), bush = blobs(30, 30, 2);
    ShapeRecord polygon;
    polygon.label = "road";
    // With its outline drawn, this polygon reaches the last column, 119, and the last row, 89. It
    // covers the whole image, so the expected label images can start out filled with 1.
    polygon.points = {{0, 0}, {119, 0}, {119, 89}, {0, 89}};
    const QVector<ShapeRecord> records {
        polygon, maskRecord("tree", tree, {10, 20}), maskRecord("bush", bush, {100, 70})};

    EXPECT_TRUE(sameMat(shape_to_mask({H, W}, records[1]), placed(tree, {10, 20})));
    // Cut where it leaves the image.
    EXPECT_TRUE(sameMat(shape_to_mask({H, W}, records[2]), placed(bush, {100, 70})));
    // The overload that takes only points has no pixels to draw for a mask, so it must refuse
    // instead of filling the box.
    EXPECT_THROW(shape_to_mask({H, W}, records[1].points, "mask"), CheckFailed);

    const LabelNameToValue values {{"_background_", 0}, {"road", 1}, {"tree", 2}, {"bush", 3}};
    Json entries = Json::array();
    for (const ShapeRecord& r : records)
        entries.push_back(toEntry(r));
    // The record and JSON overloads must agree, so both results go through the same expectations.
    for (const auto& [cls, ins] :
        {shapes_to_label({H, W}, records, values), shapes_to_label({H, W}, entries, values)}) {
        // Later shapes paint over earlier ones: tree and bush replace the road beneath them.
        cv::Mat expectedClass(H, W, CV_32SC1, cv::Scalar(1));
        expectedClass.setTo(2, placed(tree, {10, 20}));
        expectedClass.setTo(3, placed(bush, {100, 70}));
        EXPECT_TRUE(sameMat(cls, expectedClass));
        // Instances are numbered from 1 as they appear. The three labels occur once each, in the
        // order of their values, so the instance image equals the class image here.
        cv::Mat expectedInstance(H, W, CV_32SC1, cv::Scalar(1));
        expectedInstance.setTo(2, placed(tree, {10, 20}));
        expectedInstance.setTo(3, placed(bush, {100, 70}));
        EXPECT_TRUE(sameMat(ins, expectedInstance));
    }
    entries[1]["mask"] = "broken";
    EXPECT_THROW(shapes_to_label({H, W}, entries, values), std::invalid_argument);
}

TEST(MaskShapes, TheCheckRefusesAMaskThatIsNoPngOfItsBox)
{
    QTemporaryDir dir;
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(dir.filePath("a.png")));
    const Json good = toEntry(maskRecord("tree", blobs(20, 10, 3), {5, 5}));
    // Rewrites the same a.json each time. The file closes when the lambda returns, before the
    // check opens it.
    const auto write = [&](const Json& entry) {
        QFile file(dir.filePath("a.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(document(Json::array({entry})).dump()));
    };
    write(good);
    EXPECT_NO_THROW(assert_labelfile_sanity(dir.filePath("a.json")));
    Json wrongSize = good;
    // The box ran from x = 5 to 25, matching the 20 pixel wide mask. At 26 it is 21 wide and no
    // longer fits.
    wrongSize["points"][1][0] = 26.0;
    Json noMask = good;
    noMask.erase("mask");
    for (const Json& bad : {wrongSize, noMask}) {
        write(bad);
        try {
            assert_labelfile_sanity(dir.filePath("a.json"));
            ADD_FAILURE() << "passed: " << bad.dump();
        } catch (const CheckFailed& e) {
            // Only the prefix is pinned: both failures must name the shape, whatever the rest of
            // the reason says.
            EXPECT_EQ(e.reason().rfind("shape 0: ", 0), 0u) << e.reason();
        }
    }
}

TEST(MaskShapes, LintFindsEmptyOutsideAndRepeatedMasksAndCutsThemToTheImage)
{
    const cv::Mat pixels = blobs(40, 30, 4);
    const Json inside = toEntry(maskRecord("tree", pixels, {0, 0}));
    const Json other = toEntry(maskRecord("tree", blobs(40, 30, 5), {0, 0})); // same box, other pixels
    const Json empty = toEntry(maskRecord("tree", cv::Mat::zeros(5, 5, CV_8UC1), {50, 50}));
    const Json over = toEntry(maskRecord("tree", pixels, {100, 70}));
    Json broken = inside;
    broken["mask"] = "AAAA";
    // The order fixes the index in each finding: 2 repeats 0, 3 has no pixels, 4 leaves the image
    // and 5 cannot be decoded. Shape 1 must stay unreported although it shares the box of 0.
    const Json data = document(Json::array({inside, other, inside, empty, over, broken}));

    LintOptions options;
    options.fix = true;
    const LintResult result = lint_label_data(data, QSize(W, H), options);
    // A multiset ignores the order of the findings but still catches one reported twice.
    std::multiset<std::pair<std::string, long>> codes;
    for (const LintFinding& f : result.findings)
        codes.insert({f.code, f.shape});
    const std::multiset<std::pair<std::string, long>> expected {{lint_code::DUPLICATE_SHAPE, 2},
        {lint_code::ZERO_AREA, 3}, {lint_code::OUTSIDE_IMAGE, 4}, {lint_code::INVALID_SHAPE, 5}};
    EXPECT_EQ(codes, expected);

    ASSERT_TRUE(result.fixed);
    const Json& kept = (*result.fixed)["shapes"];
    // The repair drops the repeat and the empty mask, which moves the cut one from index 4 to 2.
    // The broken one is reported but kept.
    ASSERT_EQ(kept.size(), 4u); // inside, other, the cut one, broken
    const Json& cut = kept[2];
    // The 40 × 30 box at (100, 70) reached (140, 100) and now ends at the image's corner, (120,
    // 90).
    EXPECT_EQ(cut["points"], Json::parse("[[100.0, 70.0], [120.0, 90.0]]"));
    // Decoding with the new box proves that the stored pixels were cropped along with the points.
    const PixelMask back = mask_of_member({{100, 70}, {120, 90}}, cut["mask"].get<std::string>());
    EXPECT_TRUE(sameMat(back.toMat(), pixels(cv::Rect(0, 0, 20, 20))));
}

TEST(MaskShapes, StatsCountMasksAndRenamingKeepsTheirPixels)
{
    const Json mask = toEntry(maskRecord("tree", blobs(20, 20, 6), {1, 1}));
    Json data = document(Json::array({mask, mask}));
    LabelDocument doc;
    doc.data = data;
    LabelStats stats;
    stats.add(doc);
    // Two identical entries count as 2: the statistics do not merge repeats.
    EXPECT_EQ(stats.labels["tree"].by_type["mask"], 2);

    // Works on `data` in place and returns a note for each of the two renamed shapes. The encoded
    // mask must come through unchanged.
    const std::vector<std::string> notes = relabel_shapes(data, {{"tree", "oak"}});
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_EQ(data["shapes"][0]["label"], "oak");
    EXPECT_EQ(data["shapes"][0]["mask"], mask["mask"]);
}
