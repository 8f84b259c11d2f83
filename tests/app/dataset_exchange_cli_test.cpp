// markora-dataset export --format, import and merge-coco, run as a real process.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The tests start the real program with this folder as its working directory, so bare names such
// as street.json and the argument "." resolve here, while output goes to a temporary folder. The
// folder's own name matters too: the mot export names its sequence "exchange" after it.
const QString FIXTURES = QStringLiteral(MARKORA_FIXTURES_DIR "/exchange");

// The status stays -1 for a process that crashed, a value that none of the expected exit codes
// match.
struct CliResult
{
    int status = -1;
    QString out;
    QString err;
};

CliResult run(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(FIXTURES);
    process.start(QStringLiteral(MARKORA_DATASET_EXE), arguments);
    // Closes the child's standard input, so a command that reads it sees the end at once instead
    // of waiting until the timeout.
    process.closeWriteChannel();
    // This is also false when the program could not be started. EXPECT is used because ASSERT
    // returns without a value, which a function returning CliResult does not allow.
    EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

const QStringList FILES {"street.json", "park.json", "embedded.json"};

TEST(DatasetExchangeCli, exportPrintsAndWritesTheReportAndExitsThreeWhenShapesWereDropped)
{
    QTemporaryDir dir;
    // Status 3 means that the files were written but some shapes could not be expressed in the
    // format; here it is the one line in street.json.
    const CliResult dropped
        = run(QStringList {"export"} + FILES + QStringList {"--format", "coco", "--out", dir.path()});
    EXPECT_EQ(dropped.status, 3) << dropped.err.toStdString();
    EXPECT_TRUE(dropped.out.startsWith("coco export: 3 files written, 0 failed")) << dropped.out.toStdString();
    EXPECT_TRUE(dropped.out.contains("dropped: line: 1 shape in 1 file (has no area; --line-width turns it into a "
                                     "polygon): street.json\n"))
        << dropped.out.toStdString();
    // The report file must hold exactly what was printed. It is opened without the Text flag, so
    // line endings are compared as written.
    QFile report(dir.filePath("export-report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(report.readAll()), dropped.out);

    // With a width the line becomes a polygon, nothing is dropped and the status falls from 3 to
    // 0. The subfolder keeps this output apart from the first run's.
    const CliResult wide
        = run(QStringList {"export", ".", "--format", "coco", "--line-width", "2", "--out", dir.filePath("w")});
    EXPECT_EQ(wide.status, 0) << wide.out.toStdString() << wide.err.toStdString();
    EXPECT_TRUE(wide.out.contains("3 files written")) << "a folder stands for its label files";
}

TEST(DatasetExchangeCli, badExchangeCommandLinesExitWithTwo)
{
    QTemporaryDir dir;
    const QString out = dir.path();
    // Shards count from 1 to the total, so 0/2 and 3/2 both fall outside. Other rows pair an
    // option with a format that does not take it, or leave out a required one: --format for
    // import, --out for merge-coco.
    const std::vector<QStringList> bad {
        {"export", "street.json", "--out", out, "--format", "csv"},
        {"export", "street.json", "--out", out, "--format", "coco", "--shard", "0/2"},
        {"export", "street.json", "--out", out, "--format", "coco", "--shard", "3/2"},
        {"export", "street.json", "--out", out, "--format", "coco", "--shard", "x"},
        {"export", "street.json", "--out", out, "--format", "yolo", "--shard", "1/2"},
        {"export", "street.json", "--out", out, "--format", "yolo", "--task", "classify"},
        {"export", "street.json", "--out", out, "--format", "coco", "--line-width", "0"},
        {"export", "street.json", "--out", out, "--format", "mot", "--shard", "1/2"},
        {"export", "street.json", "--out", out, "--format", "mot", "--frame-rate", "0"},
        {"export", "street.json", "--out", out, "--frame-rate", "25"},
        {"import", "street.json", "--out", out},
        {"merge-coco", "a.json"},
    };
    for (const QStringList& arguments : bad) {
        const CliResult r = run(arguments);
        EXPECT_EQ(r.status, 2) << arguments.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << arguments.join(' ').toStdString();
    }
}

TEST(DatasetExchangeCli, motExportOfAPlainFolderNumbersItsFilesAsFrames)
{
    QTemporaryDir dir;
    const CliResult r = run(
        QStringList {"export"} + FILES + QStringList {"--format", "mot", "--frame-rate", "10", "--out", dir.path()});
    EXPECT_EQ(r.status, 3) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("mot export: 3 files written")) << r.out.toStdString();
    // Three input files give seqLength=3 and a last frame named 000003.png; the frame rate is the
    // one passed on the command line.
    QFile info(dir.filePath("exchange/seqinfo.ini"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("name=exchange\nimDir=img1\nframeRate=10\nseqLength=3\n"));
    EXPECT_TRUE(QFile::exists(dir.filePath("exchange/gt/gt.txt")));
    EXPECT_TRUE(QFile::exists(dir.filePath("exchange/img1/000003.png")));
}

TEST(DatasetExchangeCli, importWritesLabelFilesAndMergeJoinsShards)
{
    QTemporaryDir dir;
    // Sorted: embedded.json alone, then park.json and street.json with the lines and points.
    for (const auto& [shard, status] : {std::pair {"1/2", 0}, std::pair {"2/2", 3}}) {
        // Three files over two shards split as one and two. Only the second shard holds shapes
        // that coco drops, hence status 0 and then 3. Both write to the same folder under
        // different annotation names.
        const CliResult r = run(QStringList {"export"} + FILES
            + QStringList {"--format", "coco", "--shard", shard, "--out", dir.filePath("shards")});
        EXPECT_EQ(r.status, status) << shard << r.out.toStdString() << r.err.toStdString();
    }
    // The merged file is put beside the shards, so that image paths relative to that folder still
    // lead to shards/images.
    const CliResult merged = run({"merge-coco", dir.filePath("shards/annotations-1-of-2.json"),
        dir.filePath("shards/annotations-2-of-2.json"), "--out", dir.filePath("shards/annotations.json")});
    EXPECT_EQ(merged.status, 0) << merged.err.toStdString();

    const CliResult imported = run({"import", "--format", "coco", dir.filePath("shards/annotations.json"), "--out",
        dir.filePath("back"), "--with-image-data"});
    EXPECT_EQ(imported.status, 0) << imported.out.toStdString() << imported.err.toStdString();
    // The 10 shapes are those that survived the export; dropped ones cannot come back.
    EXPECT_TRUE(imported.out.startsWith("coco import: 3 files written, 0 failed, 10 shapes written"))
        << imported.out.toStdString();
    QFile street(dir.filePath("back/street.json"));
    ASSERT_TRUE(street.open(QIODevice::ReadOnly));
    const QByteArray text = street.readAll();
    EXPECT_TRUE(text.startsWith("{\n  \"version\": ")) << "the label file's written form";
    // The path is relative to the label file: from back/, ../shards/images/street.png leads to the
    // image that the export placed there.
    EXPECT_TRUE(text.contains("\"imagePath\": \"../shards/images/street.png\""));
    EXPECT_FALSE(text.contains("\"imageData\": null")) << "--with-image-data embeds the image";

    // An unreadable input is a failure at run time, status 1, as opposed to the 2 of a bad command
    // line, and is reported in a single line.
    const CliResult missing = run({"merge-coco", dir.filePath("absent.json"), "--out", dir.filePath("x.json")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.count('\n'), 1) << missing.err.toStdString();
}

} // namespace
