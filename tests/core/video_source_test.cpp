// The frame source: every frame asked for, in any order, is the frame a plain sequential decode
// gives; stepping decodes one frame; broken files are refused with an error, never a crash.
#include "core/video_source.h"
#include "support/test_videos.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace markora {
namespace {

// Compares random access to video frames with a plain decode from start to end. For each codec the
// fixture writes a 60-frame clip, reads it once in order with OpenCV and keeps those frames as the
// reference. The tests then ask VideoSource for frames in mixed order, count how many decodes its
// steps cost, and try numbers outside the clip. Frame numbers start at 1 while the reference is
// indexed from 0. Separate tests without the fixture open files that are no video and clips cut in
// half.
struct Codec
{
    const char* name;
    const char* file;
    int (*fourcc)();
};

class VideoSourceTest : public ::testing::TestWithParam<Codec>
{
protected:
    void SetUp() override
    {
        path = dir.filePath(QString::fromLatin1(GetParam().file));
        scene.frames = 60;
        scene.size = {320, 240};
        scene.outline = {{40, 40}, {120, 40}, {120, 100}, {40, 100}};
        scene.motion.dx = 2;
        // A skip in SetUp also keeps the test body from running, so a machine without this encoder
        // reports no failure.
        if (!scene.write(path, GetParam().fourcc()))
            GTEST_SKIP() << GetParam().name << " encoder not available";
        cv::VideoCapture plain(path.toStdString(), cv::CAP_FFMPEG);
        // Copies of a cv::Mat share their pixels, so without the clone the stored frames could all
        // show whatever the next read writes into the buffer.
        for (cv::Mat f; plain.read(f);)
            reference.push_back(f.clone());
    }
    QTemporaryDir dir;
    QString path;
    test::Scene scene;
    std::vector<cv::Mat> reference;
};

// Size and type are compared first because cv::norm throws when they differ. The infinity norm is
// the largest single difference, so 0 means equal in every pixel.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST_P(VideoSourceTest, FramesInAnyOrderAreTheSequentialDecode)
{
    VideoSource source(path);
    ASSERT_EQ(reference.size(), 60u);
    EXPECT_EQ(source.frameCount(), 60);
    EXPECT_DOUBLE_EQ(source.frameRate(), 25.0);
    EXPECT_EQ(source.frameSize(), QSize(320, 240));

    std::vector<int> order(60);
    for (int i = 0; i < 60; ++i)
        order[i] = i + 1;
    // The fixed seed repeats the same order on each run, so a failing frame number can be
    // reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    // Backward single steps and forward jumps mixed in with the random seeks.
    order.insert(order.end(), {30, 29, 28, 27, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 40, 45, 60});
    for (int number : order)
        ASSERT_TRUE(same(source.frame(number), reference[number - 1])) << "frame " << number;
}

TEST_P(VideoSourceTest, SteppingDecodesOneFrameAndSteppingBackDecodesNone)
{
    VideoSource source(path);
    // Done before counting starts, as the first access may decode more than one frame.
    source.frame(10);
    for (int number = 11; number <= 20; ++number) {
        const long before = source.decodes();
        source.frame(number);
        EXPECT_EQ(source.decodes() - before, 1) << "forward to " << number;
    }
    // Going back from 20 to 10 without a decode means that at least these eleven frames are held.
    const long before_back = source.decodes();
    for (int number = 19; number >= 10; --number)
        source.frame(number);
    EXPECT_EQ(source.decodes(), before_back) << "the frames just shown are kept";

    // Far back, then step by step further back: one refill serves the following steps.
    source.frame(50);
    source.frame(40);
    const long refill = source.decodes();
    // Covers BACK_FILL - 1 frames below 40; together with 40 itself that is one full refill.
    for (int number = 39; number > 40 - VideoSource::BACK_FILL; --number)
        source.frame(number);
    EXPECT_EQ(source.decodes(), refill);
}

TEST_P(VideoSourceTest, OutOfRangeFramesAreRefused)
{
    VideoSource source(path);
    // Just below the first frame, negative, just past the last, and far beyond the end.
    for (int number : {0, -1, 61, 1 << 30})
        EXPECT_THROW(source.frame(number), VideoError) << number;
    // A refused number must leave the source usable, and the last frame is still inside the range.
    EXPECT_TRUE(same(source.frame(60), reference[59]));
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoSourceTest,
    ::testing::Values(Codec {"mjpg", "clip.avi", test::mjpg}, Codec {"h264", "clip.mp4", test::h264}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoSourceBroken, FilesThatAreNoVideoAreRefused)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    QByteArray noise(64 * 1024, '\0');
    std::mt19937 rng(5);
    for (char& c : noise)
        c = static_cast<char>(rng());
    const Case cases[] = {
        {"empty.mp4", {}},
        {"text.avi", "this is not a video\n"},
        {"noise.mp4", noise},
        {"noise.mkv", noise},
        {"header_only.mp4", QByteArray::fromHex("0000002066747970") + noise.left(100)},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Closed before the source opens the path, so that the buffered bytes are in the file by
        // then.
        file.write(c.bytes);
        file.close();
        EXPECT_THROW(VideoSource {path}, VideoError) << c.name;
    }
    EXPECT_THROW(VideoSource {dir.filePath(QStringLiteral("missing.mp4"))}, VideoError);
    EXPECT_THROW(VideoSource {dir.path()}, VideoError);
}

TEST(VideoSourceBroken, TruncatedVideoEndsWhereItsFramesEnd)
{
    QTemporaryDir dir;
    test::Scene scene;
    scene.frames = 60;
    scene.size = {320, 240};
    scene.outline = {{40, 40}, {120, 40}, {120, 100}, {40, 100}};
    for (const auto& [name, fourcc] : {std::pair {"cut.avi", test::mjpg()}, std::pair {"cut.mp4", test::h264()}}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!scene.write(path, fourcc))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
        file.close();
        // Two outcomes pass: the file is refused at opening, or it opens and its count ends up
        // matching the frames that decode.
        try {
            VideoSource source(path);
            int decoded = 0;
            // The count is asked for again on each round and once more after the loop, so a source
            // may lower it when it meets the real end.
            for (int n = 1; n <= source.frameCount(); ++n) {
                try {
                    source.frame(n);
                    ++decoded;
                } catch (const VideoError&) {
                    break;
                }
            }
            EXPECT_LT(decoded, 60) << name;
            EXPECT_EQ(source.frameCount(), decoded) << name;
        } catch (const VideoError&) {
            SUCCEED() << name << " refused at opening";
        }
    }
}

} // namespace
} // namespace markora
