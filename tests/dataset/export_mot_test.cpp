// MOT ground truth of video frame label files: the gt.txt and seqinfo.ini of a known scene, byte
// for byte, with the frame rate taken from the video beside the frames folder.
#include "dataset/dataset.h"
#include "support/file_bytes.h"
#include "support/test_videos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;

using markora::test::readFile;
using markora::test::writeFile;

namespace {

/// A frame label file of a 64x48 frame whose image sits beside it.
void writeFrame(const QString& dir, const QString& stem, const QByteArray& shapes)
{
    // QImage::save does not create folders, so the path must exist first. mkpath also succeeds
    // when the folder is already there, as on every later frame of the same clip.
    QDir().mkpath(dir);
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    // ASSERT_TRUE compiles only in a function returning void. On failure it leaves this helper
    // alone, before the label file is written, and the calling test carries on.
    ASSERT_TRUE(image.save(dir + "/" + stem + ".png"));
    // The shapes text is spliced in as it stands: "" gives an empty list, and several shapes need
    // their own ", " between them. The height and width must agree with the image saved above.
    writeFile(dir + "/" + stem + ".json",
        "{\"version\": \"5.1.1\", \"flags\": {}, \"shapes\": [" + shapes + "], \"imagePath\": \"" + stem.toUtf8()
            + ".png\", \"imageData\": null, \"imageHeight\": 48, \"imageWidth\": 64}");
}

// The ID is pasted without quotes, so "3" becomes the JSON number 3. The corners are written in
// the order given, which lets a caller pass them the wrong way round.
QByteArray rect(const char* label, const char* id, double x1, double y1, double x2, double y2)
{
    // Each arg() call fills the lowest-numbered marker still left, so the calls must follow the
    // numbering: label, four coordinates, then the ID as %6.
    return QStringLiteral("{\"label\": \"%1\", \"points\": [[%2, %3], [%4, %5]], \"group_id\": %6, "
                          "\"shape_type\": \"rectangle\", \"flags\": {}}")
        .arg(label)
        .arg(x1)
        .arg(y1)
        .arg(x2)
        .arg(y2)
        .arg(id)
        .toUtf8();
}

TEST(ExportMot, KnownSceneGivesExactGroundTruthAndSequenceInfo)
{
    QTemporaryDir dir;
    const QString frames = dir.filePath("clip_frames");
    QDir().mkpath(frames);
    // The video only lends its frame rate.
    test::Scene scene;
    // One frame fewer than the label files below, so the expected seqLength=4 cannot have come
    // from the video.
    scene.frames = 3;
    // A fractional rate shows that seqinfo.ini keeps 12.5 instead of rounding it.
    scene.fps = 12.5;
    scene.size = {64, 48};
    scene.outline = {{10, 10}, {20, 10}, {20, 20}};
    // The export has to pair clip.avi with the folder clip_frames next to it; both give the
    // sequence name clip.
    ASSERT_TRUE(scene.write(dir.filePath("clip.avi"), test::mjpg()));

    // The car's corners run from bottom right to top left. The export must order them: left is
    // min(30.5, 10) = 10, top is 2, width 20.5 and height 10. The polygon is reduced to its
    // bounds, 1 to 5 by 1 to 9, hence 1,1,4,8.
    writeFrame(frames, "clip_000001",
        rect("car", "3", 30.5, 12, 10, 2)
            + ", {\"label\": \"person\", \"points\": [[1, 1], [5, 1], [3, 9]], "
              "\"group_id\": null, \"shape_type\": \"polygon\", \"flags\": {}}");
    writeFrame(frames, "clip_000002", rect("car", "3", 11, 3, 31.5, 13) + ", " + rect("person", "7", 40, 20, 50, 40));
    // A frame without shapes writes no line but counts in the sequence length.
    writeFrame(frames, "clip_000004", "");
    // Car 3 is only a point here, which has no box, so the expected text has no line for track 3
    // in frame 3.
    writeFrame(frames, "clip_000003",
        rect("person", "7", 41, 21, 51, 41)
            + ", {\"label\": \"car\", \"points\": [[12, 4]], \"group_id\": 3, "
              "\"shape_type\": \"point\", \"flags\": {}}");

    const QString out = dir.filePath("mot");
    // The paths are passed out of order on purpose: the sorted gt.txt must come from the frame
    // numbers in the names.
    const ExchangeReport report = export_mot({frames + "/clip_000003.json", frames + "/clip_000001.json",
                                                 frames + "/clip_000002.json", frames + "/clip_000004.json"},
        out);
    // Counts one per label file, including the frame without shapes and the one that lost its
    // point.
    EXPECT_EQ(report.files_written(), 4);
    EXPECT_EQ(report.count(ExchangeReport::Reason::Dropped, "point"), 1) << report.text().toStdString();

    // Sorted by frame, then track; the untracked person gets the ID after the highest (7).
    EXPECT_EQ(readFile(out + "/clip/gt/gt.txt"),
        QByteArray("1,3,10,2,20.5,10,1,1,1\n"
                   "1,8,1,1,4,8,1,2,1\n"
                   "2,3,11,3,20.5,10,1,1,1\n"
                   "2,7,40,20,10,20,1,2,1\n"
                   "3,7,41,21,10,20,1,2,1\n"));
    // Sizes and extension match the PNG files written by writeFrame.
    EXPECT_EQ(readFile(out + "/clip/seqinfo.ini"),
        QByteArray("[Sequence]\nname=clip\nimDir=img1\nframeRate=12.5\n"
                   "seqLength=4\nimWidth=64\nimHeight=48\nimExt=.png\n"));
    // The images are renamed to their bare six-digit frame number; loading each one proves that it
    // is readable and not just present.
    for (const char* image : {"000001.png", "000002.png", "000003.png", "000004.png"})
        EXPECT_EQ(QImage(out + "/clip/img1/" + image).size(), QSize(64, 48)) << image;
}

// For a numbered name the digits are the frame number, so a_000010 is frame 10. The names in shots
// hold no number, so they count from 1 in name order: left is 1 and right is 2, although right is
// passed first.
TEST(ExportMot, SequencesSplitByVideoAndPlainFoldersNumberTheirFramesInOrder)
{
    QTemporaryDir dir;
    writeFrame(dir.filePath("a_frames"), "a_000010", rect("car", "1", 0, 0, 4, 4));
    writeFrame(dir.filePath("b_frames"), "b_000002", rect("car", "1", 1, 1, 5, 5));
    writeFrame(dir.filePath("shots"), "left", rect("car", "2", 2, 2, 6, 6));
    writeFrame(dir.filePath("shots"), "right", rect("car", "2", 3, 3, 7, 7));

    ExchangeOptions options;
    // No video lies beside these folders, so the rate in seqinfo.ini can only be this one.
    options.frame_rate = 30;
    const QString out = dir.filePath("mot");
    export_mot({dir.filePath("a_frames/a_000010.json"), dir.filePath("b_frames/b_000002.json"),
                   dir.filePath("shots/right.json"), dir.filePath("shots/left.json")},
        out, options);
    EXPECT_EQ(readFile(out + "/a/gt/gt.txt"), QByteArray("10,1,0,0,4,4,1,1,1\n"));
    EXPECT_EQ(readFile(out + "/b/gt/gt.txt"), QByteArray("2,1,1,1,4,4,1,1,1\n"));
    EXPECT_EQ(readFile(out + "/shots/gt/gt.txt"), QByteArray("1,2,2,2,4,4,1,1,1\n2,2,3,3,4,4,1,1,1\n"));
    // Sequence a has a single label file, yet its length is 10: the highest frame number counts,
    // not the number of files.
    EXPECT_TRUE(readFile(out + "/a/seqinfo.ini").contains("frameRate=30\nseqLength=10\n"));

    // Nothing but the shard count differs from the options that just worked for this file, so the
    // exception is due to it.
    options.shard_count = 2;
    EXPECT_THROW(export_mot({dir.filePath("a_frames/a_000010.json")}, out, options), std::invalid_argument);
}

TEST(ExportMot, ImageLinksAKilledRunLeftInImg1GoButThoseOfARunningProcessStay)
{
    QTemporaryDir dir;
    const QString frames = dir.filePath("clip_frames");
    writeFrame(frames, "clip_000001", rect("car", "1", 0, 0, 4, 4));
    writeFrame(frames, "clip_000002", rect("car", "1", 1, 1, 5, 5));
    const QString out = dir.filePath("mot");
    // The number after ".part" is a process ID, as the next path shows. The test relies on no
    // process having this one.
    const QString dead = out + "/clip/img1/000002.png.part2147483646-1";
    // The test's own ID belongs to a process that is certainly running during the export.
    const QString live = out + QStringLiteral("/clip/img1/000001.png.part%1-1").arg(QCoreApplication::applicationPid());
    // Without the ".part" ending this is a user's file, which the clean-up must not touch.
    const QString theirs = out + "/clip/img1/notes.txt";
    for (const QString& path : {dead, live, theirs})
        writeFile(path, "partial");

    ExchangeOptions options;
    options.frame_rate = 25;
    const ExchangeReport report
        = export_mot({frames + "/clip_000001.json", frames + "/clip_000002.json"}, out, options);
    EXPECT_EQ(report.files_written(), 2) << report.text().toStdString();
    EXPECT_FALSE(QFile::exists(dead)) << "left by a run that was killed";
    EXPECT_TRUE(QFile::exists(live)) << "another shard of a job that still runs";
    EXPECT_TRUE(QFile::exists(theirs));
    // The leftover for this same image did not keep the real one from being put in place.
    EXPECT_EQ(QImage(out + "/clip/img1/000002.png").size(), QSize(64, 48));
}

} // namespace
