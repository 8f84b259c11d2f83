// The markora-dataset command, run as a real process on the fixture label files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/image_bytes.h"
#include "support/label_files.h"
#include "support/native_fixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const QString FIXTURES = QStringLiteral(MARKORA_FIXTURES_DIR "/dataset");

// Result of one run. A crash is recorded as status -1, so it cannot be mistaken for the exit codes
// 0, 1 and 2 that the tests expect.
struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

/// Runs the command in the fixture folder, so that file names stay as short as given.
CliRun run(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(FIXTURES);
    process.start(QStringLiteral(MARKORA_DATASET_EXE), arguments);
    // Ends the child's standard input at once, so a read from it would return end of file and not
    // wait for the time limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
    CliRun result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Returns an empty text when the file cannot be opened, so a missing output file shows up as a
// failed comparison with the expected text.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class DatasetCliTest : public ::testing::Test
{
protected:
    // Path of `name` inside the test's temporary folder; without a name, the folder itself. The
    // tests need absolute paths here because the command runs in the fixture folder.
    QString out(const QString& name = QString()) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(DatasetCliTest, checkPrintsOneLinePerFileInFileOrderAndFailsWhenOneFails)
{
    const CliRun good = run({"check", "street.json", "embedded.json"});
    EXPECT_EQ(good.status, 0) << good.err.toStdString();
    EXPECT_EQ(good.out, "ok street.json\nok embedded.json\n");

    // More files than jobs, failures among them: the lines keep the order of the files.
    const QStringList files {"street.json", "broken_size.json", "absent.json", "embedded.json", "street.json",
        "absent.json", "embedded.json"};
    const QString mismatch = "FAIL broken_size.json: image size mismatch: the image is 40x30 (width x height), the "
                             "file says 40x31\n";
    // One line per argument, seven in all: a file named twice is reported twice, and the three
    // failures sit between the good files where the command line put them.
    const QString expected = "ok street.json\n" + mismatch
        + "FAIL absent.json: file not found\nok embedded.json\n"
          "ok street.json\nFAIL absent.json: file not found\nok embedded.json\n";
    // The same text is expected for the default number of jobs, for one and for three, so lines
    // may not be printed in the order in which parallel jobs finish.
    for (const QStringList& jobs : {QStringList {}, QStringList {"--jobs", "1"}, QStringList {"-j", "3"}}) {
        const CliRun bad = run(QStringList {"check"} + files + jobs);
        EXPECT_EQ(bad.status, 1) << jobs.join(' ').toStdString();
        EXPECT_EQ(bad.out, expected) << jobs.join(' ').toStdString();
        EXPECT_FALSE(bad.err.contains('\r')) << "no progress line off a terminal";
    }
    // Zero jobs is a bad command line (2), not a failed file (1).
    EXPECT_EQ(run({"check", "street.json", "--jobs", "0"}).status, 2);
}

TEST_F(DatasetCliTest, badCommandLinesExitWithTwoAndHelpWithZero)
{
    // In turn: no subcommand, an unknown one, check without files, export without --out, export
    // without files, and an unknown option.
    const std::vector<QStringList> bad {
        {},
        {"frobnicate"},
        {"check"},
        {"export", "street.json"},
        {"export", "--out", out()},
        {"check", "--bogus", "a.json"},
    };
    for (const QStringList& arguments : bad) {
        const CliRun r = run(arguments);
        EXPECT_EQ(r.status, 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << arguments.join(' ').toStdString();
    }
    for (const QStringList& arguments : {QStringList {"--help"}, QStringList {"export", "--help"}}) {
        const CliRun help = run(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.contains("Usage")) << help.out.toStdString();
    }
    // A labels file that cannot be read or names a class twice stops the run before any file.
    QFile twice(out("twice.txt"));
    ASSERT_TRUE(twice.open(QIODevice::WriteOnly));
    twice.write("_background_\ncar\ncar\n");
    // Closed by hand because the object lives on to the end of the test, and the runs below must
    // find the bytes on disk.
    twice.close();
    // absent.txt is never written, so it stands for the unreadable file; twice.txt names car two
    // times.
    for (const QString& labels : {out("absent.txt"), out("twice.txt")}) {
        const CliRun r = run({"export", "street.json", "--out", out("x"), "--labels", labels});
        EXPECT_EQ(r.status, 2) << labels.toStdString();
        EXPECT_FALSE(QDir(out("x/street")).exists());
    }
}

TEST_F(DatasetCliTest, exportWritesImageClassInstanceAndOneClassMapForTheRun)
{
    const CliRun r = run({"export", "street.json", "embedded.json", "--out", out()});
    ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, "ok street.json\nok embedded.json\n");

    // Classes in order of first appearance over the whole run, in every folder.
    const QString classes = "0 _background_\n1 car\n2 person\n3 tree\n";
    // street.json has no tree, yet its folder lists one: the map is built from the whole run,
    // which gives a class the same value in the images of both folders.
    EXPECT_EQ(readText(out("street/labels.txt")), classes);
    EXPECT_EQ(readText(out("embedded/labels.txt")), classes);

    const QImage image(out("street/image.png"));
    // Both sides are brought to one format, since QImage also compares formats and the test is
    // about the pixels.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
        QImage(FIXTURES + "/street.png").convertToFormat(QImage::Format_RGB32));
    // With an indexed format pixelIndex() returns the stored class or instance number itself and
    // not a colour, which is what the checks below rely on.
    const QImage cls(out("street/class.png"));
    const QImage ins(out("street/instance.png"));
    ASSERT_EQ(cls.format(), QImage::Format_Indexed8);
    ASSERT_EQ(ins.format(), QImage::Format_Indexed8);
    ASSERT_EQ(cls.size(), QSize(40, 30));
    // car rectangle, person polygon + circle in group 1, car line strip: three instances.
    EXPECT_EQ(cls.pixelIndex(10, 20), 1);
    EXPECT_EQ(ins.pixelIndex(10, 20), 1);
    EXPECT_EQ(cls.pixelIndex(30, 15), 2);
    EXPECT_EQ(ins.pixelIndex(30, 15), 2);
    // Lies in the other shape of group 1: two shapes with a common group share instance 2.
    EXPECT_EQ(ins.pixelIndex(30, 2), 2);
    // Class and instance part here: the line strip is a car like the rectangle, so class 1 again,
    // but an object of its own, so instance 3.
    EXPECT_EQ(cls.pixelIndex(8, 2), 1);
    EXPECT_EQ(ins.pixelIndex(8, 2), 3);
    EXPECT_EQ(cls.pixelIndex(39, 29), 0);
    // Palette entry 1 of the label colours is dark red.
    EXPECT_EQ(cls.color(1), qRgb(128, 0, 0));

    const QImage small(out("embedded/class.png"));
    ASSERT_EQ(small.size(), QSize(20, 10));
    // Class values do not restart with the second file: its tree is 3 and its person 2, as in the
    // common list.
    EXPECT_EQ(small.pixelIndex(14, 5), 3);
    EXPECT_EQ(small.pixelIndex(4, 4), 2);
}

TEST_F(DatasetCliTest, exportTakesClassValuesFromALabelsFile)
{
    // The labels file puts person before car, so the car pixel that was 1 in the previous test is
    // now 2 and the person pixel 1. The files are also given in reverse order, which no longer has
    // a say in the numbering.
    const CliRun r = run({"export", "embedded.json", "street.json", "--out", out(), "--labels", "labels.txt"});
    ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(readText(out("street/labels.txt")), "0 _background_\n1 person\n2 car\n3 tree\n");
    EXPECT_EQ(QImage(out("street/class.png")).pixelIndex(10, 20), 2);
    EXPECT_EQ(QImage(out("street/class.png")).pixelIndex(30, 15), 1);
}

TEST_F(DatasetCliTest, aFailingFileWritesNothingAndTheOthersGoOn)
{
    // The failing file comes first, so the good one after it shows that the run goes on. The
    // status is still 1.
    const CliRun missing
        = run({"export", "embedded.json", "street.json", "--out", out(), "--labels", "labels_without_tree.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out,
        "FAIL embedded.json: the label \"tree\" is not listed in labels_without_tree.txt\n"
        "ok street.json\n");
    EXPECT_FALSE(QDir(out("embedded")).exists());
    EXPECT_TRUE(QFile::exists(out("street/instance.png")));

    const CliRun broken = run({"export", "bad_polygon.json", "absent.json", "--out", out("second")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(broken.out.startsWith("FAIL bad_polygon.json: Polygon must have points more than 2\n"))
        << broken.out.toStdString();
    EXPECT_TRUE(broken.out.contains("FAIL absent.json: ")) << broken.out.toStdString();
    // Not even an empty folder may remain for a failed file. The check also holds when the output
    // folder itself was never created, since the list is empty then too.
    EXPECT_TRUE(QDir(out("second")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DatasetCliTest, twoFilesOfTheSameNameDoNotOverwriteEachOther)
{
    ASSERT_TRUE(QDir(out()).mkdir("other"));
    // A copy of the 20x10 picture's label file under the name street.json, so both inputs ask for
    // the output folder "street".
    ASSERT_TRUE(QFile::copy(FIXTURES + "/embedded.json", out("other/street.json")));
    const CliRun r = run({"export", "street.json", out("other/street.json"), "--out", out("result")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains("is already taken by street.json")) << r.out.toStdString();
    // 40x30 is the size of the first file's picture; 20x10 here would mean that the second had
    // replaced it.
    EXPECT_EQ(QImage(out("result/street/class.png")).size(), QSize(40, 30));
}

TEST_F(DatasetCliTest, moreInstancesThanAPaletteHoldsGoToASixteenBitInstanceImage)
{
    // 300 one-pixel rectangles, each its own instance; the last one lies at (39, 29).
    QFile file(out("many.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(markora::test::manyOnePixelCars(FIXTURES + "/street.png"));
    file.close();

    const CliRun r = run({"export", out("many.json"), "--out", out("result")});
    ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QImage ins(out("result/many/instance.png"));
    // An 8-bit index ends at 255, so instance 300 needs 16 bits. The scan lines are cast to
    // quint16 below to step by pixel and not by byte.
    ASSERT_EQ(ins.format(), QImage::Format_Grayscale16);
    // The expected places fit rectangles laid out 40 to a row from row 20 on: number 300 has 299
    // before it, 299 = 7 * 40 + 19, hence column 19 of row 27. Number 1 is column 0 of row 20.
    const auto* last = reinterpret_cast<const quint16*>(ins.constScanLine(27));
    EXPECT_EQ(last[19], 300);
    EXPECT_EQ(reinterpret_cast<const quint16*>(ins.constScanLine(20))[0], 1);
    // There is one class however many instances there are, so the class image stays indexed.
    EXPECT_EQ(QImage(out("result/many/class.png")).pixelIndex(19, 27), 1);
}

TEST_F(DatasetCliTest, pngLevelTakesZeroToNineAndTheSamePixelsComeOut)
{
    // A level outside 0-9, or no number, stops the run with one line before any file.
    for (const QString level : {"10", "-1", "x", "1.5", "", "01"}) {
        // "01" is refused although its value would be in range, so the text itself must be a
        // single digit. The empty text counts as a wrong value and not as an option left out.
        const CliRun r = run({"export", "street.json", "--out", out("bad"), "--png-level", level});
        EXPECT_EQ(r.status, 2) << level.toStdString();
        // One line break means the bare error without the usage text.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--png-level")) << r.err.toStdString();
        EXPECT_FALSE(QDir(out("bad")).exists()) << level.toStdString();
    }
    // Together with the coco format the option is refused, even with a valid level, and not
    // silently ignored.
    const CliRun exchange
        = run({"export", "street.json", "--out", out("coco"), "--format", "coco", "--png-level", "3"});
    EXPECT_EQ(exchange.status, 2);
    EXPECT_TRUE(exchange.err.contains("--png-level")) << exchange.err.toStdString();

    // PNG compression is lossless: level 0 stores the data uncompressed and 9 packs it hardest, so
    // the two runs must differ in file size and in nothing else.
    const CliRun fastest = run({"export", "street.json", "embedded.json", "--out", out("0"), "--png-level", "0"});
    const CliRun smallest = run({"export", "street.json", "embedded.json", "--out", out("9"), "--png-level", "9"});
    ASSERT_EQ(fastest.status, 0) << fastest.out.toStdString() << fastest.err.toStdString();
    ASSERT_EQ(smallest.status, 0) << smallest.out.toStdString() << smallest.err.toStdString();
    for (const char* file :
        {"street/class.png", "street/instance.png", "embedded/class.png", "embedded/instance.png"}) {
        const QImage a(out("0/") + file), b(out("9/") + file);
        ASSERT_FALSE(a.isNull()) << file;
        EXPECT_EQ(a, b) << file;
        // Shows that the level reaches the encoder; equal pixels alone would also come from an
        // option without effect.
        EXPECT_GT(QFileInfo(out("0/") + file).size(), QFileInfo(out("9/") + file).size()) << file;
    }
    EXPECT_EQ(readText(out("0/street/labels.txt")), readText(out("9/street/labels.txt")));
}

TEST_F(DatasetCliTest, anyNumberOfJobsWritesTheSameFilesAndLines)
{
    // A file that fails, one whose folder an earlier file took, and classes first met late.
    ASSERT_TRUE(QDir(out()).mkdir("other"));
    ASSERT_TRUE(QFile::copy(FIXTURES + "/embedded.json", out("other/street.json")));
    // street.json appears twice and other/street.json wants the same folder, so two of the three
    // failures are name conflicts that must be settled by file order, whichever job gets there
    // first.
    const QStringList files {
        "bad_polygon.json", "street.json", out("other/street.json"), "embedded.json", "street.json"};
    // The result with one job, kept as the measure for the run with three.
    std::map<QString, QByteArray> first;
    QString first_lines;
    for (const QString jobs : {"1", "3"}) {
        const CliRun r
            = run(QStringList {"export"} + files + QStringList {"--out", out("jobs" + jobs), "--jobs", jobs});
        EXPECT_EQ(r.status, 1) << jobs.toStdString();
        std::map<QString, QByteArray> written;
        const QDir root(out("jobs" + jobs));
        for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& file : QDir(root.filePath(name)).entryList(QDir::Files)) {
                QFile f(root.filePath(name + "/" + file));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                // The key leaves out the output folder, which differs between the runs, so the two
                // maps can be compared directly.
                written[name + "/" + file] = f.readAll();
            }
        }
        // The lines name the output folder of their run.
        const QString lines = QString(r.out).replace(out("jobs" + jobs), "OUT");
        if (jobs == "1") {
            first = written;
            first_lines = lines;
            // Two files succeed, street and embedded, with four outputs each: image, class,
            // instance and labels.
            EXPECT_EQ(written.size(), 8u);
            EXPECT_EQ(lines.count("FAIL"), 3) << lines.toStdString();
            EXPECT_TRUE(lines.contains("OUT/street is already taken by street.json")) << lines.toStdString();
        } else {
            EXPECT_EQ(lines, first_lines);
            EXPECT_TRUE(written == first) << "outputs differ between 1 and 3 jobs";
        }
    }
    EXPECT_EQ(first["street/labels.txt"], "0 _background_\n1 car\n2 person\n3 tree\n");
}

TEST_F(DatasetCliTest, imagesAboveThePixelLimitOrCutShortFailWithTheReason)
{
    // Writes a file into the temporary folder and returns its path. The file is closed when the
    // lambda returns, before the command runs.
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(out(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return out(name);
    };
    // Announces 50000x50000 pixels, 2.5 billion, which has to be turned down by the pixel limit
    // named in the message.
    write("bomb.png", markora::test::pngDeclaring(50000, 50000));
    const QString bomb = write("bomb.json", R"({"imagePath": "bomb.png", "imageData": null, "shapes": []})");
    const QByteArray jpeg = markora::test::encoded(markora::test::noiseImage(64, 48), "JPEG", 90);
    // Half of a JPEG with the end-of-image marker FF D9 put back on. The data ends as a complete
    // file would, so looking for the marker is not enough to notice the loss.
    const QString cut = write("cut.json",
        R"({"imagePath": "cut.jpg", "shapes": [], "imageData": ")"
            + (jpeg.left(jpeg.size() / 2) + "\xFF\xD9").toBase64() + "\"}");

    for (const QStringList& arguments :
        {QStringList {"check", bomb, cut}, QStringList {"export", bomb, cut, "--out", out("result")}}) {
        const CliRun r = run(arguments);
        EXPECT_EQ(r.status, 1) << arguments[0].toStdString();
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith("FAIL " + bomb) && lines[0].contains("50000x50000")
            && lines[0].contains("max_image_pixels"))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[1].startsWith("FAIL " + cut) && lines[1].contains("truncated")) << lines[1].toStdString();
    }
    // Covers the export run of the loop: neither file may leave a folder behind.
    EXPECT_TRUE(QDir(out("result")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // street.png is 40x30: 1200 pixels. The option goes before or after the subcommand.
    const CliRun under = run({"--max-image-pixels", "1199", "check", "street.json"});
    EXPECT_EQ(under.status, 1);
    EXPECT_TRUE(under.out.contains("40x30 pixels, more than the limit of 1199")) << under.out.toStdString();
    // The limit is inclusive: 1200 pixels pass at 1200 and fail at 1199. Zero is no limit at all
    // but a bad command line.
    EXPECT_EQ(run({"check", "street.json", "--max-image-pixels", "1200"}).status, 0);
    EXPECT_EQ(run({"--max-image-pixels", "0", "check", "street.json"}).status, 2);
}

TEST_F(DatasetCliTest, aPageLabelFileIsCheckedAndExportedAsThatPage)
{
    // The pages are filled with 10000, 20000 and 30000, so a single pixel tells which page was
    // read. cv::Mat takes rows before columns: 30 high, 40 wide.
    std::vector<cv::Mat> pages;
    for (int page = 0; page < 3; ++page)
        pages.emplace_back(30, 40, CV_16UC1, cv::Scalar(10000 * (page + 1)));
    markora::test::writePages(pages, out("stack.tif"));
    // Writes a label file for one page of the stack. Its imagePath is a bare name, found beside
    // the label file and not in the fixture folder where the command runs.
    const auto labelFile = [this](const QString& name, int page) {
        QFile file(out(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"version": "5.1.1", "flags": {}, "shapes": [{"label": "cell", )"
                                  R"("points": [[2.0, 2.0], [20.0, 12.0]], "shape_type": "rectangle"}], )"
                                  R"("imagePath": "stack.tif", "page": %1, "imageData": null, )"
                                  R"("imageHeight": 30, "imageWidth": 40})")
                       .arg(page)
                       .toUtf8());
        return out(name);
    };
    const QString second = labelFile("stack_p0002.json", 2);
    const QString fifth = labelFile("stack_p0005.json", 5);
    // The stack has three pages, so page 2 passes and page 5 fails with the page count in the
    // message.
    const CliRun checked = run({"check", second, fifth});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out,
        "ok " + second + "\nFAIL " + fifth + ": page 5 is out of range: " + out("stack.tif") + " has 3 pages\n");

    const CliRun exported = run({"export", second, "--out", out("labels")});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    const QImage image(out("labels/stack_p0002/image.png"));
    ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
    // 20000 is the fill of the second page, so pages count from 1; counting from 0 would give
    // 30000. The exact value also shows that 16-bit samples are exported without scaling.
    EXPECT_EQ(reinterpret_cast<const quint16*>(image.constScanLine(5))[5], 20000);
}
