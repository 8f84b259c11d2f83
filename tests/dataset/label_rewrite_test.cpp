/*
 * Rewrites label files on disk and checks that nothing but the intended labels changes, and that a
 * change can be taken back. The path runs from LabelDocument::read through relabel_shapes on a
 * copy of the data to rewrite_label_document, which also records the change in a ChangeManifest.
 * Undo then works from a record read out of that manifest. The comparisons are made on bytes, not
 * on parsed JSON, because formatting must survive too.
 */
#include "core/label_file.h"
#include "dataset/label_rewrite.h"
#include "dataset/relabel.h"
#include "support/file_bytes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;

using markora::test::readFileIfAny;
using markora::test::writeFile;

namespace {

// A 6 by 4 image, matching the height of 4 and width of 6 that markoraFile passes to save.
QByteArray pngBytes()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(200, 10, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The extra keys are taken first and the standard ones set over them, so an extra key of the same
// name would be overwritten.
Json entry(const std::string& label, const Json& points, const char* type, Json other = Json::object())
{
    Json e = std::move(other);
    e["label"] = label;
    e["points"] = points;
    e["group_id"] = nullptr;
    e["shape_type"] = type;
    e["flags"] = Json {{"occluded", false}};
    return e;
}

class LabelRewriteTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    /// A label file written by Markora's own writer: embedded image, unknown keys at both levels,
    /// awkward numbers and texts.
    QString markoraFile()
    {
        const QString file = path("scene.json");
        const Json shapes = Json::array({
            entry("car", Json::parse("[[1.5, 2.25], [4.000001, 3.5]]"), "rectangle", Json {{"score", 0.1 + 0.2}}),
            entry("猫 \"cat\"", Json::parse("[[0.5, 0.5], [5.5, 0.5], [3.0, 3.75]]"), "polygon"),
            entry("car", Json::parse("[[1e-05, 1e+16]]"), "point"),
        });
        LabelFile().save(file, shapes, "scene.png", 4, 6, pngBytes(), Json {{"reviewer", "Ana"}, {"n", 12345678901234}},
            Json {{"night", true}});
        return file;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(LabelRewriteTest, aFileWrittenByMarkoraComesBackIdenticalButForTheChangedLabels)
{
    const QString file = markoraFile();
    const QByteArray before = readFileIfAny(file);
    const LabelDocument doc = LabelDocument::read(file);
    Json changed = doc.data;
    // Edits the JSON in place and returns one note for each shape it changed. No shape is called
    // tree, so that rule leaves no note.
    const std::vector<std::string> notes = relabel_shapes(changed, {{"car", "vehicle"}, {"tree", "plant"}});
    EXPECT_EQ(notes, (std::vector<std::string> {"shapes[0]: car -> vehicle", "shapes[2]: car -> vehicle"}));

    ChangeManifest manifest(path("changes.json"), "test");
    rewrite_label_document(doc, changed, notes, &manifest, false, false);
    // Closes the manifest before it is read back below.
    manifest.finish();

    // Comparing line by line shows where a change landed. Equal line counts come first, since one
    // added line would shift all that follow.
    const QList<QByteArray> a = before.split('\n'), b = readFileIfAny(file).split('\n');
    ASSERT_EQ(a.size(), b.size());
    int changedLines = 0;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        ++changedLines;
        EXPECT_EQ(a[i].trimmed(), "\"label\": \"car\",");
        EXPECT_EQ(b[i], QByteArray(a[i]).replace("\"car\"", "\"vehicle\""));
    }
    // One line each for shapes 0 and 2; shape 1 has another label.
    EXPECT_EQ(changedLines, 2);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"changes.json", "scene.json"}))
        << "no temporary file stays behind";

    // The manifest takes it back, modification time included.
    const Json record = read_change_manifest(path("changes.json"))["files"][0];
    EXPECT_EQ(record["changes"], Json(notes));
    EXPECT_EQ(undo_change(record, false).kind, UndoOutcome::Restored);
    EXPECT_EQ(readFileIfAny(file), before);
    // doc.modified was taken before the rewrite, so equality here means that undo also put the old
    // time back.
    EXPECT_EQ(QFileInfo(file).lastModified(), doc.modified);
    // A repeated undo recognises the restored content and reports that instead of refusing the
    // file as changed.
    EXPECT_EQ(undo_change(record, false).kind, UndoOutcome::AlreadyRestored);
}

TEST_F(LabelRewriteTest, aFileNotInTheWrittenFormIsRefusedUnlessReformatIsAsked)
{
    const QString file = path("compact.json");
    const QByteArray compact = R"({"version": "5.1.1", "flags": {}, "shapes": [{"label": "car", "points": [[1, 2]], )"
                               R"("group_id": null, "shape_type": "point", "flags": {}}], "imagePath": "x.png", )"
                               R"("imageData": null, "imageHeight": 4, "imageWidth": 6})";
    writeFile(file, compact);
    const LabelDocument doc = LabelDocument::read(file);
    Json changed = doc.data;
    relabel_shapes(changed, {{"car", "vehicle"}});

    // A dry run has to fail just as the real run does, or it would promise a rewrite that is then
    // refused. Neither may touch the file.
    for (bool dryRun : {true, false}) {
        try {
            rewrite_label_document(doc, changed, {}, nullptr, false, dryRun);
            ADD_FAILURE() << "accepted a file that is not in the written form";
        } catch (const LabelDocumentError& e) {
            EXPECT_NE(std::string(e.what()).find("line 1 would change too"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFileIfAny(file), compact);
    }
    rewrite_label_document(doc, changed, {}, nullptr, true, false);
    const Json written = Json::parse(readFileIfAny(file).toStdString());
    EXPECT_EQ(written["shapes"][0]["label"], "vehicle");
    EXPECT_EQ(written["imageData"], nullptr);
    EXPECT_EQ(written["imageWidth"], 6);
    // After reformatting, each coordinate has its own line and the whole number 1 is written as
    // 1.0.
    EXPECT_TRUE(readFileIfAny(file).contains("\n          1.0,\n"));
}

TEST_F(LabelRewriteTest, theVersionLineMayDifferAndNothingElse)
{
    const QByteArray ours = "{\n  \"version\": \"5.1.1\",\n  \"flags\": {}\n}";
    EXPECT_EQ(first_difference_beyond_version(ours, ours), 0);
    EXPECT_EQ(first_difference_beyond_version(QByteArray(ours).replace("5.1.1", "4.6.0"), ours), 0);
    EXPECT_EQ(first_difference_beyond_version(QByteArray(ours).replace("{}", "{ }"), ours), 3);
    EXPECT_EQ(first_difference_beyond_version(ours + "\n", ours), 5);
    EXPECT_EQ(first_difference_beyond_version(QByteArray(ours).replace("\n", "\r\n"), ours), 1);
}

TEST_F(LabelRewriteTest, undoRefusesAFileChangedSinceAndReadsAnInterruptedManifest)
{
    const QString file = markoraFile();
    const QByteArray before = readFileIfAny(file);
    {
        ChangeManifest manifest(path("run.json"), "test");
        const LabelDocument doc = LabelDocument::read(file);
        Json changed = doc.data;
        rewrite_label_document(doc, changed, relabel_shapes(changed, {{"car", "auto"}}), &manifest, false, false);
        EXPECT_TRUE(manifest.used());
        // A second manifest never replaces the first.
        ChangeManifest clash(path("run.json"), "test");
        // The path is already taken by the first manifest, and the refusal comes when an entry is
        // added, not at construction.
        EXPECT_THROW(clash.add(Json::object()), LabelDocumentError);
        // Left unfinished, as by a run that was stopped: the destructor closes it, so cut it by hand.
    }
    QByteArray text = readFileIfAny(path("run.json"));
    // Removes the closing brackets but leaves the record whole. It can then still be read and used
    // for undo, while complete becomes false.
    text.chop(QByteArray("\n  ]\n}\n").size());
    writeFile(path("run.json"), text);
    bool complete = true;
    const Json record = read_change_manifest(path("run.json"), &complete)["files"][0];
    EXPECT_FALSE(complete);

    // One trailing space leaves the JSON meaning the same, yet undo must refuse, since restoring
    // would discard a later edit.
    const QByteArray edited = readFileIfAny(file) + " ";
    writeFile(file, edited);
    const UndoOutcome refused = undo_change(record, false);
    EXPECT_EQ(refused.kind, UndoOutcome::Refused);
    EXPECT_EQ(refused.reason, "changed since the run that the manifest records");
    EXPECT_EQ(readFileIfAny(file), edited);

    // Valid JSON alone is not enough to be accepted as a manifest.
    writeFile(path("other.json"), "{}");
    EXPECT_THROW(read_change_manifest(path("other.json")), LabelDocumentError);
    (void)before;
}
