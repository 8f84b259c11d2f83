// markora-dataset labels stats|rename|merge|undo and lint, run as a real process on copies of
// the fixture folders.
#include "support/file_bytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

using markora::test::readFileIfAny;

namespace {

// Tests work on copies of these folders, since rename, merge and lint --fix rewrite files in
// place.
const QString FIXTURES = QStringLiteral(MARKORA_FIXTURES_DIR "/labelcare");
// Set on every copied file, so that a rewrite shows in the modification time.
const QDateTime OLD_TIME = QDateTime::fromSecsSinceEpoch(1600000000);

// A status of -1 means that the process did not exit normally, so a crash cannot pass for one of
// the exit codes the tests expect.
struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

// Both parts count: a file rewritten with identical bytes still differs in its modification time,
// which is how the tests tell "left alone" from "written again".
struct FileState
{
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState& o) const { return bytes == o.bytes && modified == o.modified; }
};

// GoogleTest builds a new fixture object for each test, so each test gets its own temporary
// folder, removed when the object is destroyed. The usual course is copy(), snapshot(), run(),
// then a second snapshot() compared through changedFiles().
class LabelsCliTest : public ::testing::Test
{
protected:
    /// Copies a fixture folder into the temporary folder as `name`, every file dated OLD_TIME.
    QString copy(const QString& fixture, const QString& name)
    {
        const QString target = path(name);
        QDirIterator it(FIXTURES + "/" + fixture, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = target + "/" + QDir(FIXTURES + "/" + fixture).relativeFilePath(from);
            // QFile::copy does not create parent folders, so they have to exist first.
            EXPECT_TRUE(QDir().mkpath(QFileInfo(to).path()));
            // QFile::copy refuses to overwrite. Copying to the same name a second time therefore
            // fails unless the old folder is removed before.
            EXPECT_TRUE(QFile::copy(from, to));
            QFile file(to);
            // setFileTime needs an open file, and ReadWrite opens it without emptying it as
            // WriteOnly would.
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(OLD_TIME, QFileDevice::FileModificationTime);
        }
        return target;
    }

    /// Bytes and modification time of every file below `folder`, by relative path.
    std::map<QString, FileState> snapshot(const QString& folder)
    {
        std::map<QString, FileState> files;
        // Hidden files are included, so that a manifest with a dotted name or a leftover temporary
        // file shows up as a change.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files[QDir(folder).relativeFilePath(file)] = {readFileIfAny(file), QFileInfo(file).lastModified()};
        }
        return files;
    }

    /// Runs the command in the temporary folder.
    CliRun run(const QStringList& arguments)
    {
        QProcess process;
        // Relative arguments such as "set" or "m.json" thus refer to the test's own folder, and a
        // manifest written under a default name lands there as well.
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(MARKORA_DATASET_EXE), arguments);
        // Gives the child an immediate end of input, so that it cannot hang waiting for a
        // terminal.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
        CliRun result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

/// The files whose state differs between two snapshots.
QStringList changedFiles(const std::map<QString, FileState>& before, const std::map<QString, FileState>& after)
{
    // The order is fixed: names found in `after` in sorted order, then those that are gone. Tests
    // compare the list with ==, so their expected lists must be sorted the same way.
    QStringList changed;
    for (const auto& [name, state] : after) {
        const auto it = before.find(name);
        // A file that was not there before counts as changed, which is how a newly written
        // manifest gets into the result.
        if (it == before.end() || !(it->second == state))
            changed.append(name);
    }
    for (const auto& [name, state] : before)
        if (!after.count(name))
            changed.append(name + " (gone)");
    return changed;
}

} // namespace

// Each case goes through a dry run, the real run, an undo and a second undo, all on one fresh
// copy, with snapshots of the whole temporary folder in between.
TEST_F(LabelsCliTest, renameAndMergeRewriteExactlyTheFilesThatUseTheLabels)
{
    struct Case
    {
        QStringList arguments; // the folder "set" is appended
        QString out;
        QStringList changed;
        std::map<QString, int> labelCounts; // in street_a.json and street_b.json together
    };
    // The two files start with car 2, Car 1, cars 1 and person 2. Renaming Car to car gives 2 + 1
    // = 3; merging cars as well gives 4. No shape is labelled bicycle, so the last case prints
    // nothing, changes nothing and leaves the counts as they were.
    const std::vector<Case> cases {
        {{"labels", "rename", "Car", "car", "--manifest", "m.json"}, "changed set/street_a.json: 1 shape\n",
            {"m.json", "set/street_a.json"}, {{"car", 3}, {"cars", 1}, {"person", 2}}},
        {{"labels", "merge", "Car", "cars", "car", "--into", "car", "--manifest", "m.json"},
            "changed set/street_a.json: 1 shape\nchanged set/street_b.json: 1 shape\n",
            {"m.json", "set/street_a.json", "set/street_b.json"}, {{"car", 4}, {"person", 2}}},
        {{"labels", "merge", "--jobs", "2", "car", "Car", "--into", "vehicle", "--manifest", "m.json"},
            "changed set/street_a.json: 3 shapes\n", {"m.json", "set/street_a.json"},
            {{"vehicle", 3}, {"cars", 1}, {"person", 2}}},
        {{"labels", "rename", "bicycle", "bike"}, "", {}, {{"car", 2}, {"Car", 1}, {"cars", 1}, {"person", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Both must go before the next case: copy() cannot overwrite, and a manifest name that is
        // already taken is refused with status 2.
        QDir(path("set")).removeRecursively();
        QFile::remove(path("m.json"));
        copy("set", "set");
        const auto before = snapshot(dir.path());

        const CliRun dry = run(QStringList(c.arguments) << "--dry-run"
                                                        << "set");
        EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
        // The dry run must announce the same lines in the same order, only worded differently. The
        // expected text is copied first because replace() edits the string in place.
        EXPECT_EQ(dry.out, QString(c.out).replace("changed", "would change"));
        EXPECT_TRUE(changedFiles(before, snapshot(dir.path())).isEmpty()) << "a dry run changes nothing";

        const CliRun r = run(QStringList(c.arguments) << "set");
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        const auto after = snapshot(dir.path());
        // The manifest is part of the expected list, since it lies in the same temporary folder as
        // the set.
        EXPECT_EQ(changedFiles(before, after), c.changed);

        // A label is entered only when it is seen, so equality also proves that the old labels are
        // gone: a leftover "Car" would be an extra key.
        std::map<QString, int> counts;
        for (const char* name : {"set/street_a.json", "set/street_b.json"}) {
            const auto doc = nlohmann::json::parse(after.at(name).bytes.toStdString());
            for (const auto& shape : doc["shapes"])
                ++counts[QString::fromStdString(shape["label"].get<std::string>())];
        }
        EXPECT_EQ(counts, c.labelCounts);

        // The changed files differ from before in label lines only.
        for (const QString& name : c.changed) {
            // The manifest has no earlier state, and before.at() would throw for it.
            if (!name.startsWith("set/"))
                continue;
            const QList<QByteArray> a = before.at(name).bytes.split('\n'), b = after.at(name).bytes.split('\n');
            // This has to stop the test, because the loop below indexes both lists with the same
            // i.
            ASSERT_EQ(a.size(), b.size()) << name.toStdString();
            for (int i = 0; i < a.size(); ++i) {
                if (a[i] != b[i]) {
                    EXPECT_TRUE(a[i].trimmed().startsWith("\"label\": ") && b[i].trimmed().startsWith("\"label\": "))
                        << name.toStdString() << ":" << i + 1 << ": " << b[i].toStdString();
                }
            }
        }
        // A run that changes nothing has no manifest to undo.
        if (c.changed.isEmpty())
            continue;

        // Undo puts every file back, modification time included; a second undo changes nothing.
        const CliRun undo = run({"labels", "undo", "m.json"});
        EXPECT_EQ(undo.status, 0) << undo.out.toStdString() << undo.err.toStdString();
        auto restored = snapshot(dir.path());
        // Undo leaves the manifest in place, but the first snapshot was taken before it existed,
        // so it is left out of the comparison.
        restored.erase("m.json");
        auto original = before;
        EXPECT_TRUE(changedFiles(original, restored).isEmpty())
            << changedFiles(original, restored).join(", ").toStdString();
        // The files already have their old contents, which undo reports as unchanged and counts as
        // success.
        const CliRun again = run({"labels", "undo", "m.json"});
        EXPECT_EQ(again.status, 0);
        EXPECT_TRUE(again.out.startsWith("unchanged ")) << again.out.toStdString();
    }
}

TEST_F(LabelsCliTest, undoRefusesAFileChangedSinceAndRestoresTheOthers)
{
    copy("set", "set");
    const auto before = snapshot(path("set"));
    // Without --manifest the manifest goes to the current folder under a dated name.
    const CliRun r = run({"labels", "merge", "car", "Car", "cars", "--into", "vehicle", "set"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The name starts with a dot, so the listing finds it only with the Hidden filter.
    const QStringList manifests = QDir(dir.path()).entryList({".markora-relabel-*.json"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(manifests.size(), 1);
    // Since the user did not choose the name, the run has to print the full undo command.
    EXPECT_TRUE(r.err.contains("labels undo " + path(manifests[0]))) << r.err.toStdString();

    // A later run over the same folder skips the manifest, which is no label file.
    EXPECT_EQ(run({"labels", "stats", "."}).status, 0);

    // A trailing newline keeps the JSON valid but makes the bytes differ from what the run wrote,
    // which is enough for undo to refuse the file.
    QFile edited(path("set/street_b.json"));
    ASSERT_TRUE(edited.open(QIODevice::Append));
    edited.write("\n");
    edited.close();
    const QByteArray editedBytes = readFileIfAny(path("set/street_b.json"));

    const CliRun undo = run({"labels", "undo", manifests[0]});
    EXPECT_EQ(undo.status, 1);
    // Undo prints canonical paths, which can differ from the temporary folder's path when that
    // goes through a symbolic link.
    EXPECT_TRUE(undo.out.contains("REFUSED " + QFileInfo(path("set/street_b.json")).canonicalFilePath()
        + ": changed since the run that the manifest records\n"))
        << undo.out.toStdString();
    EXPECT_TRUE(undo.out.contains("restored " + QFileInfo(path("set/street_a.json")).canonicalFilePath() + "\n"));
    // The later edit must survive the refusal, and one refused file must not keep street_a.json
    // from getting its bytes and time back.
    EXPECT_EQ(readFileIfAny(path("set/street_b.json")), editedBytes);
    EXPECT_TRUE(snapshot(path("set")).at("street_a.json") == before.at("street_a.json"));
}

TEST_F(LabelsCliTest, statsCountsTheSameWithAnyNumberOfJobs)
{
    copy("set", "set");
    const CliRun one = run({"labels", "stats", "--json", "--jobs", "1", "set"});
    // The outputs are compared as whole strings, so the order of the entries must not depend on
    // which job finishes first. This run also covers the short form -j.
    const CliRun two = run({"labels", "stats", "--json", "-j", "2", "set"});
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, two.out);
    const auto stats = nlohmann::json::parse(one.out.toStdString());
    EXPECT_EQ(stats["files"], 3);
    EXPECT_EQ(stats["shapes"], 7);
    EXPECT_EQ(stats["labels"][0]["label"], "car");
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(stats["labels"][0]["types"], (nlohmann::json {{"linestrip", 1}, {"rectangle", 1}}));
    // car has 2 of the 7 shapes, a share of about 0.2857, which the text table below shows as
    // 28.6%.
    EXPECT_DOUBLE_EQ(stats["labels"][0]["share"].get<double>(), 2.0 / 7.0);
    EXPECT_EQ(stats["image_flags"][0], (nlohmann::json {{"flag", "blurry"}, {"true", 0}, {"false", 1}}));

    const CliRun text = run({"labels", "stats", "set"});
    // The column widths are part of the expectation, so a new label or shape type in the fixture
    // can shift this text.
    EXPECT_TRUE(
        text.out.startsWith("3 label files, 7 shapes, 5 labels\n\n"
                            "label   shapes  share  images  polygon  rectangle  circle  line  point  linestrip\n"
                            "car          2  28.6%       1        0          1       0     0      0          1\n"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("\nshape flag  true  false\noccluded       1      1\n")) << text.out.toStdString();
}

TEST_F(LabelsCliTest, lintReportsEveryFindingAndFixRepairsOnceAndCanBeTakenBack)
{
    copy("lint", "lint");
    // A file without findings gives status 0 and no output at all, which lets scripts rely on
    // either.
    const CliRun clean = run({"lint", "--labels", "car,person", "lint/clean.json"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "");

    const CliRun all = run({"lint", "--labels", "car,person", "lint"});
    EXPECT_EQ(all.status, 1);
    for (const char* line : {"lint/outside.json: outside-image: shapes[0]: polygon \"car\": 2 of 4 points outside the "
                             "image (0..40, 0..30)\n",
             "lint/duplicate.json: duplicate-shape: shapes[2]: polygon \"car\" repeats shapes[0] (same "
             "type, label and points)\n",
             "lint/missing_image.json: missing-image: the image gone.png is missing\n",
             "lint/size_mismatch.json: size-mismatch: the image is 40x30 (width x height), the file "
             "says 40x31\n",
             "lint/unknown_label.json: unknown-label: shapes[0]: the label \"cars\" is not in the list "
             "of labels\n"})
        EXPECT_TRUE(all.out.contains(QString::fromUtf8(line))) << line << "\n" << all.out.toStdString();
    // Findings go to standard output, one per line, and the summary to standard error. Eleven
    // findings in ten files mean that one file has two; clean.json is the eleventh file.
    EXPECT_EQ(all.out.count('\n'), 11) << all.out.toStdString();
    EXPECT_TRUE(all.err.endsWith("11 findings in 10 of 11 files\n")) << all.err.toStdString();

    const auto before = snapshot(path("lint"));
    // The manifest is written beside the lint folder and not in it, so the snapshots of that
    // folder do not see it.
    const CliRun fix = run({"lint", "--fix", "--manifest", "fix.json", "lint"});
    EXPECT_EQ(fix.status, 1) << "findings that cannot be repaired remain";
    EXPECT_TRUE(fix.out.contains("lint/extra_points.json: extra-points: shapes[0]: rectangle \"car\" has 3 points; it "
                                 "takes 2 [fixed]\n"))
        << fix.out.toStdString();
    const auto fixed = snapshot(path("lint"));
    // Only these five files can be repaired from their own contents. Others, such as the one whose
    // image is missing, stay as they were, and that is why the status is still 1.
    EXPECT_EQ(changedFiles(before, fixed),
        (QStringList {"duplicate.json", "extra_points.json", "outside.json", "too_few.json", "zero_area.json"}));

    // Fixing again changes nothing: only the findings that need a person stay.
    const CliRun second = run({"lint", "--fix", "--manifest", "fix2.json", "lint"});
    EXPECT_EQ(second.status, 1);
    EXPECT_FALSE(second.out.contains("[fixed]")) << second.out.toStdString();
    EXPECT_TRUE(changedFiles(fixed, snapshot(path("lint"))).isEmpty());
    EXPECT_FALSE(QFile::exists(path("fix2.json"))) << "a run that changes nothing leaves no manifest";

    // Repairs are recorded in the same kind of manifest as renames, so the same undo command takes
    // them back. The second run wrote nothing, so the files still match what fix.json records.
    const CliRun undo = run({"labels", "undo", "fix.json"});
    EXPECT_EQ(undo.status, 0) << undo.out.toStdString();
    EXPECT_TRUE(changedFiles(before, snapshot(path("lint"))).isEmpty());
}

TEST_F(LabelsCliTest, badCommandLinesExitWithTwoBeforeTouchingAnyFile)
{
    copy("set", "set");
    // This empty file is made before the snapshot, so the final comparison also shows that a
    // refused --manifest did not overwrite it.
    QFile existing(path("taken.json"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const auto before = snapshot(dir.path());
    // The rows include too few arguments, a rename to the same label, a folder that does not
    // exist, a merge without --into, zero jobs, an undo given a label file instead of a manifest,
    // and a label list that is empty once split at the comma.
    const std::vector<QStringList> bad {
        {"labels"},
        {"labels", "rename", "car"},
        {"labels", "rename", "car", "car", "set"},
        {"labels", "rename", "car", "auto", "absent"},
        {"labels", "rename", "car", "auto", "set", "--manifest", "taken.json"},
        {"labels", "merge", "car", "Car", "set"},
        {"labels", "merge", "--into", "auto", "set"},
        {"labels", "merge", "car", "--into", "auto"},
        {"labels", "stats", "--jobs", "0", "set"},
        {"labels", "undo", "absent.json"},
        {"labels", "undo", "set/street_a.json"},
        {"lint", "--labels", ",", "set"},
    };
    for (const QStringList& arguments : bad) {
        const CliRun r = run(arguments);
        EXPECT_EQ(r.status, 2) << arguments.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << arguments.join(' ').toStdString();
    }
    // One check after the loop is enough: a change made by one of the commands would still be
    // there.
    EXPECT_TRUE(changedFiles(before, snapshot(dir.path())).isEmpty());
}

namespace {

// Stands in for a file left by an interrupted run. The parent folder must already exist, because
// opening a file does not create it.
void plant(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("left by a killed run");
}

TEST_F(LabelsCliTest, aRerunAndUndoRemoveWhatAKilledRunLeftAndNothingElse)
{
    const QString set = copy("set", "set");
    // These names come close to the temporary pattern, which is a dot, the label file's name,
    // another dot and six characters. They miss it by a three-letter ending, by seven characters,
    // by having no label file name, and by lacking the leading dot, so they must stay.
    const QStringList theirs {".street_a.json.swp", ".street_a.json.Ab12Cd7", ".hidden", "street_a.json.Ab12Cd"};
    for (const QString& name : theirs)
        plant(set + "/" + name);

    plant(set + "/.street_a.json.Ab12Cd");
    const CliRun rename = run({"labels", "rename", "Car", "car", "--manifest", "m.json", "set"});
    EXPECT_EQ(rename.status, 0) << rename.err.toStdString();
    EXPECT_FALSE(QFile::exists(set + "/.street_a.json.Ab12Cd"));

    // The rename touched only street_a.json, so this leftover belongs to a file that the manifest
    // does not list. Undo still has to clear it, because it lies in the same folder as a file that
    // is listed.
    plant(set + "/.street_b.json.Zz99Yy");
    const CliRun undo = run({"labels", "undo", "m.json"});
    EXPECT_EQ(undo.status, 0) << undo.err.toStdString();
    EXPECT_FALSE(QFile::exists(set + "/.street_b.json.Zz99Yy")) << "a file beside one the manifest records";
    // Checked last, so that it covers both the rename and the undo.
    for (const QString& name : theirs)
        EXPECT_TRUE(QFile::exists(set + "/" + name)) << name.toStdString();
}

// The temporary link name carries a process id after ".part". The export uses it to tell links
// nobody will finish from those that another shard, writing to the same folder, is still working
// on.
TEST_F(LabelsCliTest, anExportRemovesTheImageLinksAKilledRunLeftButNotThoseOfARunningShard)
{
    const QString set = copy("set", "set");
    QDir().mkpath(path("out/images"));
    // The number stands for a process that is not running, so the export may remove this one.
    const QString dead = path("out/images/street_a.png.part2147483646-1");
    // The test's own process id is used because this process is certain to be alive while the
    // export runs.
    const QString live
        = path(QStringLiteral("out/images/street_a.png.part%1-1").arg(QCoreApplication::applicationPid()));
    plant(dead);
    plant(live);
    const CliRun exported = run({"export", "--format", "coco", set + "/street_a.json", "--out", "out"});
    // Whether shapes were dropped does not matter here, so both 0 and 3 are acceptable; 1 would
    // mean that the export failed.
    EXPECT_NE(exported.status, 1) << exported.out.toStdString() << exported.err.toStdString();
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(live));
}

} // namespace
