// Mask shapes through the exchange formats: COCO's compressed run-length form read by a decoder
// written here from the format's description, VOC's class image, YOLO's traced rows, and the
// import of the COCO file back to the same pixels.
#include "core/shape_record.h"
#include "dataset/dataset.h"

#include "support/masks.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;
using markora::test::blobs;

namespace {

constexpr int W = 64, H = 48;

/// Run lengths from COCO's compressed text, as the format's description gives it.
std::vector<long long> referenceCounts(const std::string& text)
{
    // Each number spans one or more characters of five bits, lowest first, and 0x20 tells that
    // more follow. In "X1", 'X' is 40 after taking off 48, which gives 8 and the flag; '1' then
    // adds 1 << 5, so the number is 40.
    std::vector<long long> counts;
    std::size_t at = 0;
    while (at < text.size()) {
        long long value = 0;
        int shift = 0;
        bool more = true;
        char c = 0;
        while (more) {
            c = char(text[at++] - 48);
            value |= (long long)(c & 0x1f) << shift;
            more = c & 0x20;
            shift += 5;
        }
        // 'O' is 31 after taking off 48, so 0x10 is set with shift at 5, and 31 - 32 gives -1.
        // Without this step a run shorter than its predecessor would read as a long one.
        if (c & 0x10)
            value -= 1LL << shift; // sign-extended from bit 0x10 of the last character
        // From the fourth number on, the text holds the difference from the run two places
        // earlier. After 5, 3, 7 a stored -1 means 3 - 1 = 2.
        if (counts.size() > 2)
            value += counts[counts.size() - 2];
        counts.push_back(value);
    }
    return counts;
}

/// The mask the counts give, read column by column.
cv::Mat referenceDecode(const std::vector<long long>& counts, int height, int width)
{
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
    long long at = 0;
    // Runs alternate between background and mask, background first, so a mask that covers the
    // first pixel needs a leading run of 0. Positions go down the columns: at height 48, position
    // 50 is row 2 of column 1.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        for (long long k = 0; k < counts[i]; ++k, ++at)
            if (i % 2)
                mask.at<std::uint8_t>(int(at % height), int(at / height)) = 1;
    }
    EXPECT_EQ(at, (long long)height * width);
    return mask;
}

class ExchangeMask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pixels = blobs(40, 30, 21);
        // The hole lies inside this filled block and both are drawn over the blobs, so mask pixels
        // surround it whatever the blobs look like.
        cv::rectangle(pixels, cv::Rect(5, 5, 20, 12), 1, cv::FILLED);
        cv::rectangle(pixels, cv::Rect(10, 8, 4, 4), 0, cv::FILLED); // a hole
        QImage image(W, H, QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        ASSERT_TRUE(image.save(dir.filePath("a.png")));
        ShapeRecord mask;
        mask.label = "tree";
        mask.shape_type = "mask";
        mask.mask = PixelMask::fromMat(pixels, {10, 12});
        // The far corner is the offset plus the size of the crop: 10 + 40 and 12 + 30.
        mask.points = {{10, 12}, {50, 42}};
        mask.other_data = Json {{"iscrowd", 1}};
        LabelFile().save(dir.filePath("a.json"), Json::array({toEntry(mask)}), "a.png", H, W);
        // The expected mask in image coordinates, which both tests compare against. The region
        // copied into must have the size of the crop.
        image_pixels = cv::Mat::zeros(H, W, CV_8UC1);
        pixels.copyTo(image_pixels(cv::Rect(10, 12, 40, 30)));
    }

    QTemporaryDir dir;
    cv::Mat pixels, image_pixels;
};

} // namespace

TEST_F(ExchangeMask, CocoWritesCompressedRunLengthsAndImportsTheSamePixels)
{
    const ExchangeReport report = export_coco({dir.filePath("a.json")}, dir.filePath("coco"), {});
    ASSERT_FALSE(report.any_failed());
    QFile file(dir.filePath("coco/annotations.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json coco = Json::parse(file.readAll().toStdString());
    ASSERT_EQ(coco["annotations"].size(), 1u);
    const Json& annotation = coco["annotations"][0];
    EXPECT_EQ(annotation["segmentation"]["size"], Json::parse("[48, 64]"));
    ASSERT_TRUE(annotation["segmentation"]["counts"].is_string());
    const cv::Mat decoded
        = referenceDecode(referenceCounts(annotation["segmentation"]["counts"].get<std::string>()), H, W);
    EXPECT_EQ(cv::countNonZero(decoded != image_pixels), 0);
    EXPECT_EQ(annotation["area"], cv::countNonZero(image_pixels));
    const cv::Rect box = cv::boundingRect(image_pixels);
    EXPECT_EQ(annotation["bbox"], Json::array({box.x, box.y, box.width, box.height}));
    EXPECT_EQ(annotation["iscrowd"], 1);

    const ExchangeReport back = import_coco(dir.filePath("coco/annotations.json"), dir.filePath("back"));
    ASSERT_FALSE(back.any_failed());
    const LabelFile imported(dir.filePath("back/a.json"));
    ASSERT_EQ(imported.shapes.size(), 1);
    EXPECT_EQ(imported.shapes[0].shape_type, "mask");
    EXPECT_EQ(imported.shapes[0].other_data.value("iscrowd", Json()), 1);
    // Both sides are laid out over the whole image, so a mask of the right shape at the wrong
    // offset fails too.
    EXPECT_EQ(cv::countNonZero(imported.shapes[0].mask.toMat(QRect(0, 0, W, H)) != image_pixels), 0);
}

TEST_F(ExchangeMask, VocTakesThePixelsAndYoloTracesTheOuterBoundaries)
{
    ASSERT_FALSE(export_voc({dir.filePath("a.json")}, dir.filePath("voc"), {}).any_failed());
    const QImage cls(dir.filePath("voc/SegmentationClass/a.png"));
    ASSERT_FALSE(cls.isNull());
    // The file has a single label, so its pixels carry class index 1. ASSERT stops at the first
    // wrong pixel instead of reporting up to 3072 of them.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(cls.pixelIndex(x, y) == 1, image_pixels.at<std::uint8_t>(y, x) != 0) << x << "," << y;

    ExchangeOptions options;
    options.yolo_task = YoloTask::Segment;
    const ExchangeReport report = export_yolo({dir.filePath("a.json")}, dir.filePath("yolo"), options);
    ASSERT_FALSE(report.any_failed());
    EXPECT_EQ(report.count(ExchangeReport::Reason::Dropped, "hole"), 1);
    QFile rows(dir.filePath("yolo/labels/a.txt"));
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = rows.readAll().trimmed().split('\n');
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(image_pixels.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    // A contour of one or two points encloses no area, so it gets no row and must appear in the
    // report as a dropped mask.
    const auto outlined = std::count_if(contours.begin(), contours.end(), [](const auto& c) { return c.size() >= 3; });
    EXPECT_EQ(lines.size(), int(outlined));
    EXPECT_EQ(report.count(ExchangeReport::Reason::Dropped, "mask") > 0, outlined < long(contours.size()));
    for (const QByteArray& line : lines) {
        const QList<QByteArray> numbers = line.split(' ');
        EXPECT_EQ(numbers[0], "0");
        // The class index and at least three x, y pairs.
        EXPECT_GE(numbers.size(), 7);
        for (int k = 1; k < numbers.size(); ++k) {
            const double v = numbers[k].toDouble();
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    }
}
