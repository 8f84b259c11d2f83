// LabelFile: the exact written form, reading into records, refusing broken files, image loading.
#include "core/image.h"
#include "core/label_file.h"
#include "support/file_bytes.h"

#include "support/image_bytes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

using namespace markora;

using markora::test::readFile;
using markora::test::writeFile;

namespace {

// The tests read from here but write into their own temporary directory, so the fixtures stay
// unchanged between runs.
const QString kFixtures = QStringLiteral(MARKORA_FIXTURES_DIR "/label_files");

// Comparing std::string rather than QByteArray lets gtest print both sides as text when a
// comparison fails.
std::string toStd(const QByteArray& bytes)
{
    return bytes.toStdString();
}

/// The shape entries the window builds from records when saving.
Json entriesFromRecords(const QVector<ShapeRecord>& records)
{
    Json entries = Json::array();
    for (const ShapeRecord& r : records) {
        // The entry starts as a copy of the further keys and the known members are added after
        // them. Json keeps the order of insertion, so the further keys come first in the entry,
        // and the byte-for-byte round trips depend on that order.
        Json entry = r.other_data;
        entry["label"] = r.label.toStdString();
        Json points = Json::array();
        for (const QPointF& p : r.points)
            points.push_back(Json::array({p.x(), p.y()}));
        entry["points"] = points;
        // A shape without a group gets an explicit null, so the member is present in the entry
        // either way.
        entry["group_id"] = r.group_id ? Json(*r.group_id) : Json(nullptr);
        entry["shape_type"] = r.shape_type.toStdString();
        entry["flags"] = r.flags;
        entries.push_back(entry);
    }
    return entries;
}

/// Collects what the program logs on standard error while `body` runs.
template <typename F> std::string logged(F body)
{
    ::testing::internal::CaptureStderr();
    // gtest allows one stderr capture at a time, so a capture left open by an exception would
    // break the next call. The catch block closes it, drops the text and rethrows, which lets
    // callers wrap logged() in EXPECT_THROW. To get the log of a failing load, the EXPECT_THROW
    // must be inside `body` instead.
    try {
        body();
    } catch (...) {
        ::testing::internal::GetCapturedStderr();
        throw;
    }
    return ::testing::internal::GetCapturedStderr();
}

// The search goes on one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Gives each test its own directory with red_3x2.png in it, an image 3 wide and 2 high. A relative
// imagePath is looked up beside the label file, so label files written here can name the image
// without a directory.
class LabelFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::copy(kFixtures + "/red_3x2.png", path("red_3x2.png"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

// ---- Written form ----

TEST_F(LabelFileTest, ReadAndWrittenBackIsByteIdentical)
{
    for (const char* name : {"canonical.json", "external.json"}) {
        QFile::copy(kFixtures + "/" + name, path(name));
        LabelFile read(path(name));
        LabelFile written;
        const QString out = path(QStringLiteral("out_") + name);
        // A load fills imageData even when the file holds null there, by reading the image beside
        // it. Passing that on would embed the image in the copy of external.json, so the bytes are
        // handed over for canonical.json alone. The 2 and 3 are height and width.
        written.save(out, entriesFromRecords(read.shapes), *read.imagePath, 2, 3,
            read.imagePath == "red_3x2.png" && QString(name) == "canonical.json" ? read.imageData : std::nullopt,
            read.otherData, read.flags);
        EXPECT_EQ(toStd(readFile(out)), toStd(readFile(kFixtures + "/" + name))) << name;
        EXPECT_EQ(written.filename, out);
    }
}

TEST_F(LabelFileTest, WrittenFormTable)
{
    struct Case
    {
        const char* name;
        Json shapes;
        Json flags;
        Json otherData;
        const char* expected;
    };
    Json unicode = Json::object();
    unicode["label"] = "猫 \"q\" \\ \n\t\b\f\r\x01\x1f";
    unicode["points"] = Json::array({Json::array({10.0, 20.0}), Json::array({0.5, 1e16})});
    unicode["group_id"] = 0;
    unicode["shape_type"] = "linestrip";
    unicode["flags"] = Json::object();
    // Null flags are written as an empty object and null further data adds nothing. Further keys
    // follow imageWidth in insertion order, z before a, not sorted. Floats keep a mark of being
    // floats: 10.0 stays 10.0 and 1e16 becomes 1e+16.
    const Case cases[] = {
        {"empty", Json::array(), nullptr, nullptr,
            R"({
  "version": "5.1.1",
  "flags": {},
  "shapes": [],
  "imagePath": "sub/a.png",
  "imageData": null,
  "imageHeight": 2,
  "imageWidth": 3
})"},
        {"escapes and floats", Json::array({unicode}), Json {{"ok", false}}, Json {{"z", Json::object()}, {"a", 1}},
            R"({
  "version": "5.1.1",
  "flags": {
    "ok": false
  },
  "shapes": [
    {
      "label": "猫 \"q\" \\ \n\t\b\f\r\u0001\u001f",
      "points": [
        [
          10.0,
          20.0
        ],
        [
          0.5,
          1e+16
        ]
      ],
      "group_id": 0,
      "shape_type": "linestrip",
      "flags": {}
    }
  ],
  "imagePath": "sub/a.png",
  "imageData": null,
  "imageHeight": 2,
  "imageWidth": 3,
  "z": {},
  "a": 1
})"},
    };
    for (const Case& c : cases) {
        LabelFile file;
        file.save(path("x.json"), c.shapes, "sub/a.png", 2, 3, std::nullopt, c.otherData, c.flags);
        EXPECT_EQ(toStd(readFile(path("x.json"))), c.expected) << c.name;
    }
}

// Points are held as doubles, so the integers 10 and 20 from the file come back as 10.0 and 20.0.
// A file with integer points therefore does not survive a round trip byte for byte.
TEST_F(LabelFileTest, IntegerPointsAreWrittenBackAsFloats)
{
    QFile::copy(kFixtures + "/integers.json", path("integers.json"));
    LabelFile read(path("integers.json"));
    ASSERT_EQ(read.shapes.size(), 1);
    EXPECT_EQ(read.shapes[0].points, QVector<QPointF> {QPointF(10, 20)});
    LabelFile().save(path("x.json"), entriesFromRecords(read.shapes), "red_3x2.png", 2, 3);
    const QByteArray text = readFile(path("x.json"));
    EXPECT_TRUE(text.contains("        [\n          10.0,\n          20.0\n        ]")) << toStd(text);
}

TEST_F(LabelFileTest, FloatsAreWrittenShortestAndFurtherKeysKeepIntegers)
{
    // Read from a file: further keys hold integers and floats as the file had them.
    writeFile(path("n.json"), R"({"imagePath": "red_3x2.png", "imageData": null, "count": 7, "big": 1E15,
        "shapes": [{"label": "a", "points": [[475.74745051098307, 3136.4892047868598]], "score": 1.50}]})");
    LabelFile read;
    // The file has no version, which logs a warning; the capture keeps that out of the test
    // output.
    logged([&] { read.load(path("n.json")); });
    LabelFile().save(
        path("x.json"), entriesFromRecords(read.shapes), "red_3x2.png", 2, 3, std::nullopt, read.otherData);
    const QByteArray text = readFile(path("x.json"));
    // Floats are written with the fewest digits that read back as the same double: 1.50 becomes
    // 1.5 and 475.74745051098307 becomes 475.7474505109831. The integer 7 stays 7, while 1E15 was
    // a float and is written out as 1000000000000000.0, still below the size where the exponent
    // form starts.
    EXPECT_TRUE(text.contains("      \"score\": 1.5,\n")) << toStd(text);
    EXPECT_TRUE(text.contains("          475.7474505109831,\n          3136.48920478686\n")) << toStd(text);
    EXPECT_TRUE(text.endsWith("  \"imageWidth\": 3,\n  \"count\": 7,\n  \"big\": 1000000000000000.0\n}"))
        << toStd(text);
}

TEST_F(LabelFileTest, EmbeddedImageIsOneLineOfBase64AndItsSizeIsCorrected)
{
    const QByteArray png = readFile(kFixtures + "/red_3x2.png");
    // The height of 100 is wrong and the width of 3 is right, so one message is expected, for the
    // height, and the file gets the real height of 2.
    std::string log = logged([&] { LabelFile().save(path("x.json"), Json::array(), "red_3x2.png", 100, 3, png); });
    EXPECT_EQ(
        count(log, "imageHeight does not match with imageData or imagePath, so getting imageHeight from actual image."),
        1);
    EXPECT_EQ(count(log, "imageWidth does not match"), 0);
    const QByteArray text = readFile(path("x.json"));
    EXPECT_TRUE(text.contains("  \"imageData\": \"" + png.toBase64() + "\",\n  \"imageHeight\": 2,\n")) << toStd(text);

    // Without image data the given size is written as it is.
    LabelFile().save(path("y.json"), Json::array(), "red_3x2.png", 100, 7);
    EXPECT_TRUE(readFile(path("y.json")).contains("\"imageHeight\": 100,\n  \"imageWidth\": 7\n}"));

    // Bytes that are no image stop the save before the target exists, and filename stays unset
    // because it is set by a save that succeeded.
    LabelFile bad;
    EXPECT_THROW(bad.save(path("z.json"), Json::array(), "a.png", 1, 1, QByteArray("no image")), LabelFileError);
    EXPECT_FALSE(QFile::exists(path("z.json")));
    EXPECT_FALSE(bad.filename.has_value());
}

TEST_F(LabelFileTest, FailedSaveKeepsThePreviousFileAndLeavesNoTemporaryFile)
{
    const QString target = path("keep.json");
    LabelFile first;
    first.save(target, Json::array(), "red_3x2.png", 2, 3);
    const QByteArray before = readFile(target);

    // The byte 0xFF cannot occur in UTF-8, so this shape list cannot be turned into JSON text. The
    // failure comes while saving over an existing file, which must keep its old content.
    Json invalid = Json::array({Json {{"label", std::string("\xff\xfe")}}}); // not UTF-8
    LabelFile second;
    EXPECT_THROW(second.save(target, invalid, "red_3x2.png", 2, 3), LabelFileError);
    EXPECT_FALSE(second.filename.has_value());
    // A further key may not repeat a member the label file writes itself, here imagePath; two
    // members of one name would make the result ambiguous.
    EXPECT_THROW(
        second.save(target, Json::array(), "red_3x2.png", 2, 3, std::nullopt, Json {{"imagePath", 1}}), LabelFileError);
    // A directory in the way cannot be replaced.
    QDir(dir.path()).mkdir("taken.json");
    EXPECT_THROW(second.save(path("taken.json"), Json::array(), "a.png", 2, 3), LabelFileError);

    EXPECT_EQ(readFile(target), before);
    // Hidden files are listed too, so a temporary file with a leading dot would show up.
    // Directories are not, which is why taken.json is missing from the expected names.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"keep.json", "red_3x2.png"}));
}

// ---- Reading ----

TEST_F(LabelFileTest, LoadFillsRecordsAndFurtherKeysInOrder)
{
    QFile::copy(kFixtures + "/canonical.json", path("c.json"));
    LabelFile file(path("c.json"));
    EXPECT_EQ(file.filename, path("c.json"));
    // The expected texts also fix the key order: night stays before blurry, as in the file,
    // although sorting would swap them.
    EXPECT_EQ(file.flags.dump(), R"({"night":true,"blurry":false})");
    EXPECT_EQ(file.imagePath, "red_3x2.png");
    EXPECT_EQ(file.imageData, readFile(kFixtures + "/red_3x2.png"));
    EXPECT_EQ(file.otherData.dump(), R"({"extra":{"nested":[1,"two",null]},"last":"kept too"})");
    ASSERT_EQ(file.shapes.size(), 2);
    const ShapeRecord& cat = file.shapes[0];
    EXPECT_EQ(cat.label, QStringLiteral("猫"));
    EXPECT_EQ(cat.points, (QVector<QPointF> {{1.5, 0}, {2, 1.25}}));
    EXPECT_EQ(cat.shape_type, "rectangle");
    EXPECT_EQ(cat.group_id, 3);
    EXPECT_EQ(cat.flags.dump(), R"({"occluded":true})");
    EXPECT_EQ(cat.other_data.dump(), R"({"note":"kept","score":0.75})");
    EXPECT_EQ(file.shapes[1].label, QStringLiteral("say \"hi\" \\ \n\t\x01"));
    EXPECT_FALSE(file.shapes[1].group_id.has_value());
}

TEST_F(LabelFileTest, PointsOutsideShapeEntriesStayPlainValues)
{
    // The key "points" has its special meaning directly inside an entry of the top-level shapes
    // list. Deeper in a shape or under another key it is an ordinary value, so [1,2] there keeps
    // its integers, while the point [-7, 8e1] becomes the doubles -7 and 80.
    writeFile(path("p.json"), R"({"imagePath": "red_3x2.png", "imageData": null, "version": "5",
        "extra": {"shapes": [{"points": [[1, 2]]}]},
        "shapes": [{"label": "a", "points": [], "meta": {"points": [[3, 4]]}},
                   {"label": "b", "points": [[5, 6.5], [-7, 8e1]], "shape_type": null}]})");
    LabelFile file(path("p.json"));
    EXPECT_EQ(file.otherData.dump(), R"({"extra":{"shapes":[{"points":[[1,2]]}]}})");
    ASSERT_EQ(file.shapes.size(), 2);
    EXPECT_TRUE(file.shapes[0].points.isEmpty());
    EXPECT_EQ(file.shapes[0].other_data.dump(), R"({"meta":{"points":[[3,4]]}})");
    EXPECT_EQ(file.shapes[1].points, (QVector<QPointF> {{5, 6.5}, {-7, 80}}));
    EXPECT_EQ(file.shapes[1].shape_type, "polygon");
}

TEST_F(LabelFileTest, MissingOptionalMembersTakeTheirDefaults)
{
    writeFile(
        path("m.json"), R"({"imagePath": "red_3x2.png", "imageData": null, "shapes": [{"label": "a", "points": []}]})");
    const std::string log = logged([&] {
        LabelFile file(path("m.json"));
        // A fatal assertion returns from the lambda alone, not from the test, so the log checks
        // below still run.
        ASSERT_EQ(file.shapes.size(), 1);
        EXPECT_EQ(file.shapes[0].shape_type, "polygon");
        EXPECT_EQ(file.shapes[0].flags, Json::object());
        EXPECT_FALSE(file.shapes[0].group_id.has_value());
        EXPECT_EQ(file.flags, Json::object());
        EXPECT_EQ(file.otherData, Json::object());
        // The image is read from beside the label file and encoded again as PNG.
        EXPECT_EQ(img_data_to_pil(*file.imageData).size(), QSize(3, 2));
    });
    EXPECT_EQ(count(log, "Loading JSON file (" + path("m.json").toStdString() + ") of unknown version"), 1);
    // Sizes missing from the file are not compared with the image, so nothing is logged about
    // them.
    EXPECT_EQ(count(log, "does not match"), 0);
}

TEST_F(LabelFileTest, VersionAndSizeMismatchesAreLoggedButLoad)
{
    const QByteArray b64 = readFile(kFixtures + "/red_3x2.png").toBase64();
    struct Case
    {
        const char* members;
        int versionWarnings;
        int sizeErrors;
    };
    // The major version decides: 4.6.0 warns, while 5.0.0 and a bare 5 are accepted. A stored size
    // counts as wrong if its number differs, as 100 does from 2, or if it is text, as "3" is. Both
    // kinds of mismatch are logged and the load goes on.
    const Case cases[] = {
        {R"("version": "4.6.0")", 1, 0},
        {R"("version": "5.0.0")", 0, 0},
        {R"("version": "5")", 0, 0},
        {R"("version": "5.1.1", "imageHeight": 100, "imageWidth": 3)", 0, 1},
        {R"("version": "5.1.1", "imageHeight": 2, "imageWidth": "3")", 0, 1},
    };
    for (const Case& c : cases) {
        writeFile(path("v.json"),
            QByteArray("{") + c.members + R"(, "imagePath": "x.png", "imageData": ")" + b64 + R"(", "shapes": []})");
        const std::string log = logged([&] { EXPECT_NO_THROW(LabelFile(path("v.json"))) << c.members; });
        EXPECT_EQ(
            count(log, "may be incompatible with current markora. version in file: 4.6.0, current version: 5.1.1"),
            c.versionWarnings)
            << c.members;
        EXPECT_EQ(count(log, "does not match with imageData or imagePath"), c.sizeErrors) << c.members;
    }
}

TEST_F(LabelFileTest, Base64BrokenOverLinesLoads)
{
    QByteArray b64 = readFile(kFixtures + "/red_3x2.png").toBase64();
    // Breaks go in at 10, 21, 32 and so on, a space at even places and the two characters \n at
    // odd ones, which JSON reads as a line break. The step of 11 is longer than any insert, so the
    // loop ends although the text grows, and no \n is split.
    for (int i = 10; i < b64.size(); i += 11)
        b64.insert(i, i % 2 ? "\\n" : " ");
    writeFile(path("l.json"), R"({"imagePath": "x.png", "imageData": ")" + b64 + R"(", "shapes": []})");
    LabelFile file;
    logged([&] { file.load(path("l.json")); });
    EXPECT_EQ(file.imageData, readFile(kFixtures + "/red_3x2.png"));
}

TEST_F(LabelFileTest, BrokenFilesAreRefusedWithOneErrorAndChangeNothing)
{
    const Json good = Json::parse(readFile(kFixtures + "/canonical.json").toStdString());
    const QByteArray jpeg = test::encoded(test::noiseImage(64, 48), "JPEG", 90);
    const QByteArray png = test::encoded(test::noiseImage(64, 48), "PNG");
    // Cut short, but with a whole header: only decoding shows the missing pixels.
    const auto cut = [](const QByteArray& data, const QByteArray& end = QByteArray()) {
        // Half the data still holds the header. With `end` set to FF D9, the JPEG end marker, the
        // cut data finishes like a complete file, so a check of the last bytes alone would accept
        // it.
        return (data.left(data.size() / 2) + end).toBase64().toStdString();
    };
    // Works on a copy, so the cases do not affect one another, and returns compact text without
    // spaces. The cases that call replace() on the result depend on that form, for example on
    // finding an empty object as "{}".
    const auto with = [&good](const std::function<void(Json&)>& change) {
        Json doc = good;
        change(doc);
        return QByteArray::fromStdString(doc.dump());
    };
    struct Case
    {
        const char* name;
        QByteArray content;
        const char* message; ///< a part of the error text
    };
    // Broken UTF-8 and extreme nesting are put into the text after the dump, since Json would
    // refuse to dump the bad byte. The rest change one member of a valid file, so the expected
    // message can come from that member alone. Errors in a shape name its index, counted from 0,
    // and the member at fault.
    const Case cases[] = {
        {"invalid JSON", "{\"imagePath\": ", "parse error"},
        {"empty file", "", "parse error"},
        {"top level array", "[1, 2]", "JSON object"},
        {"nested too deep", with([](Json& d) { d["extra"] = nullptr; }).replace("null", QByteArray(100000, '[')),
            "levels deep"},
        {"byte-order mark", "\xEF\xBB\xBF" + readFile(kFixtures + "/canonical.json"), "byte-order mark"},
        {"invalid UTF-8", with([](Json& d) { d["flags"] = Json::object(); }).replace("{}", "{\"\xff\": true}"),
            "UTF-8"},
        {"no imageData", with([](Json& d) { d.erase("imageData"); }), "'imageData'"},
        {"no imagePath", with([](Json& d) { d.erase("imagePath"); }), "'imagePath'"},
        {"no shapes", with([](Json& d) { d.erase("shapes"); }), "'shapes'"},
        {"version not text", with([](Json& d) { d["version"] = 5; }), "'version'"},
        {"bad padding", with([](Json& d) { d["imageData"] = "iVBORw0KGgo"; }), "padding"},
        {"empty imageData", with([](Json& d) { d["imageData"] = ""; }), "image"},
        {"imageData not an image", with([](Json& d) { d["imageData"] = "aGVsbG8gd29ybGQ="; }), "image"},
        {"imageData a cut JPEG", with([&](Json& d) { d["imageData"] = cut(jpeg); }), "truncated"},
        {"imageData a cut JPEG with its end marker", with([&](Json& d) { d["imageData"] = cut(jpeg, "\xFF\xD9"); }),
            "truncated"},
        {"imageData a cut PNG", with([&](Json& d) { d["imageData"] = cut(png); }), "image"},
        {"imageData a bomb",
            with([](Json& d) { d["imageData"] = test::pngDeclaring(50000, 50000).toBase64().toStdString(); }),
            "max_image_pixels"},
        {"imageData a number", with([](Json& d) { d["imageData"] = 3; }), "'imageData'"},
        {"missing image file", with([](Json& d) {
             // With imageData null the load has to open the file that imagePath names, and
             // gone.png does not exist.
             d["imageData"] = nullptr;
             d["imagePath"] = "gone.png";
         }),
            "Failed opening image file"},
        {"image flags not booleans", with([](Json& d) {
             // Flags must be real booleans; the number 1 is not taken as true.
             d["flags"] = Json {{"a", 1}};
         }),
            "'flags'"},
        {"shapes not a list", with([](Json& d) { d["shapes"] = Json::object(); }), "'shapes'"},
        {"shape not an object", with([](Json& d) { d["shapes"][1] = "x"; }), "shapes[1]"},
        {"label missing", with([](Json& d) { d["shapes"][1].erase("label"); }), "shapes[1]: missing key 'label'"},
        {"label not text", with([](Json& d) { d["shapes"][1]["label"] = 7; }), "shapes[1]: 'label'"},
        {"label null", with([](Json& d) { d["shapes"][0]["label"] = nullptr; }), "shapes[0]: 'label'"},
        {"points missing", with([](Json& d) { d["shapes"][1].erase("points"); }), "shapes[1]: missing key 'points'"},
        {"points not a list", with([](Json& d) { d["shapes"][1]["points"] = "1,2"; }), "shapes[1]: 'points'"},
        {"point of one number", with([](Json& d) { d["shapes"][1]["points"] = Json::array({Json::array({1})}); }),
            "shapes[1]: 'points'"},
        {"point of three numbers", with([](Json& d) {
             // A point has exactly two numbers. A third is refused rather than dropped, which
             // would lose data at the next save.
             d["shapes"][1]["points"] = Json::array({Json::array({1, 2, 3})});
         }),
            "shapes[1]: 'points'"},
        {"point with text", with([](Json& d) {
             d["shapes"][1]["points"] = Json::array({Json::array({1, "2"})});
         }),
            "shapes[1]: 'points'"},
        {"point nested deeper", with([](Json& d) { d["shapes"][1]["points"] = Json::parse("[[[1, 2]]]"); }),
            "shapes[1]: 'points'"},
        {"point with null", with([](Json& d) { d["shapes"][0]["points"] = Json::parse("[[1, 2], [null, 2]]"); }),
            "shapes[0]: 'points'"},
        {"point with bool", with([](Json& d) { d["shapes"][0]["points"] = Json::parse("[[true, 2]]"); }),
            "shapes[0]: 'points'"},
        {"point an object", with([](Json& d) { d["shapes"][0]["points"] = Json::parse("[{\"x\": 1}]"); }),
            "shapes[0]: 'points'"},
        {"points null", with([](Json& d) { d["shapes"][0]["points"] = nullptr; }), "shapes[0]: 'points'"},
        {"flat points", with([](Json& d) {
             // A bare [1, 2] is a list of two numbers, not a list holding one point, so it is
             // refused instead of being read as a single pair.
             d["shapes"][1]["points"] = Json::array({1, 2});
         }),
            "shapes[1]: 'points'"},
        {"unknown type", with([](Json& d) { d["shapes"][1]["shape_type"] = "ellipse"; }),
            "Unexpected shape_type: ellipse"},
        {"type not text", with([](Json& d) { d["shapes"][1]["shape_type"] = 1; }), "Unexpected shape_type: 1"},
        {"shape flags not booleans", with([](Json& d) {
             d["shapes"][0]["flags"] = Json {{"a", "yes"}};
         }),
            "shapes[0]: 'flags'"},
        {"shape flags a list", with([](Json& d) { d["shapes"][0]["flags"] = Json::array(); }), "shapes[0]: 'flags'"},
        {"group_id a float", with([](Json& d) { d["shapes"][0]["group_id"] = 1.5; }), "shapes[0]: 'group_id'"},
        {"group_id text", with([](Json& d) { d["shapes"][0]["group_id"] = "1"; }), "shapes[0]: 'group_id'"},
        {"group_id too large", with([](Json& d) { d["shapes"][0]["group_id"] = 1ull << 40; }), "shapes[0]: 'group_id'"},
    };

    QFile::copy(kFixtures + "/canonical.json", path("good.json"));
    for (const Case& c : cases) {
        // Each case starts from an object that holds a good file, so the checks at the end can
        // tell whether the failed load changed it.
        LabelFile file(path("good.json"));
        writeFile(path("bad.json"), c.content);
        try {
            logged([&] { file.load(path("bad.json")); });
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const LabelFileError& e) {
            // This handler comes before the general one, so any other exception, such as one from
            // the JSON library that was let through, lands below and counts as a failure.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": wrong error type: " << e.what();
        }
        // All of these are values from good.json: its name, two shapes, two further keys and the
        // embedded image. A load that filled members before it had finished its checks would show
        // here.
        EXPECT_EQ(file.filename, path("good.json")) << c.name;
        EXPECT_EQ(file.shapes.size(), 2) << c.name;
        EXPECT_EQ(file.otherData.size(), 2u) << c.name;
        EXPECT_EQ(file.imageData, readFile(kFixtures + "/red_3x2.png")) << c.name;
    }
    EXPECT_THROW(LabelFile(path("nothing here.json")), LabelFileError);
}

TEST_F(LabelFileTest, MissingImageFileIsLogged)
{
    writeFile(path("m.json"), R"({"imagePath": "gone.png", "imageData": null, "shapes": []})");
    // The throw is caught inside the lambda, so logged() returns the text instead of dropping it
    // and rethrowing.
    const std::string log = logged([&] { EXPECT_THROW(LabelFile(path("m.json")), LabelFileError); });
    EXPECT_EQ(count(log, "Failed opening image file: " + path("gone.png").toStdString()), 1);
}

TEST_F(LabelFileTest, SizeOnlyLoadReadsHeadersAndDecodesNoPixels)
{
    // Stored 64 wide and 40 high, turned by EXIF: upright 40 wide and 64 high. Cut after its
    // first scan's start, so only a decode can tell that pixels are missing.
    const QByteArray jpeg = test::withOrientation(test::encoded(test::noiseImage(64, 40), "JPEG", 90), 6);
    // FF DA is the JPEG start-of-scan marker. Keeping 40 bytes from there leaves the size and
    // orientation readable but almost no pixel data.
    const QByteArray cut = jpeg.left(jpeg.indexOf("\xFF\xDA") + 40);
    writeFile(path("cut.jpg"), cut);
    // An image file read by name gives its upright size, 40 x 64 after the EXIF turn, while
    // embedded bytes give the stored size, 64 x 40. wrong_size.json holds the stored size for a
    // named file, so height and width are both wrong and two messages are expected.
    const struct
    {
        const char* name;
        QByteArray text;
        QSize size;
        bool embedded;
        int mismatches;
    } cases[] = {
        {"named.json",
            R"({"imagePath": "cut.jpg", "imageData": null, "shapes": [], "imageHeight": 64, "imageWidth": 40})",
            QSize(40, 64), false, 0},
        {"wrong_size.json",
            R"({"imagePath": "cut.jpg", "imageData": null, "shapes": [], "imageHeight": 40, "imageWidth": 64})",
            QSize(40, 64), false, 2},
        {"embedded.json",
            R"({"imagePath": "x.jpg", "shapes": [], "imageHeight": 40, "imageWidth": 64, "imageData": ")"
                + cut.toBase64() + "\"}",
            QSize(64, 40), true, 0},
    };
    for (const auto& c : cases) {
        writeFile(path(c.name), c.text);
        LabelFile sized;
        const std::string log = logged([&] { sized.load(path(c.name), LabelFile::ImageFile::Size); });
        EXPECT_EQ(sized.imageSize, c.size) << c.name;
        // A size-only load keeps image bytes that are in the label file itself, but does not take
        // in those of a named image file.
        EXPECT_EQ(sized.imageData.has_value(), c.embedded) << c.name;
        if (c.embedded)
            EXPECT_EQ(*sized.imageData, cut) << c.name;
        EXPECT_EQ(count(log, "does not match with imageData or imagePath"), c.mismatches) << c.name << log;
        // The same files fail in the default mode, which proves that the load above did not decode
        // the pixels.
        logged(
            [&] { EXPECT_THROW(LabelFile().load(path(c.name)), LabelFileError) << c.name << ": a decode refuses it"; });
    }

    writeFile(path("gone.json"), R"({"imagePath": "gone.png", "imageData": null, "shapes": []})");
    // The object is filled by a good load first, so the last check can see that the failed one
    // left the earlier imagePath in place.
    LabelFile kept;
    logged([&] { kept.load(path("named.json"), LabelFile::ImageFile::Size); });
    const std::string log
        = logged([&] { EXPECT_THROW(kept.load(path("gone.json"), LabelFile::ImageFile::Size), LabelFileError); });
    EXPECT_EQ(count(log, "Failed opening image file: " + path("gone.png").toStdString()), 1) << log;
    EXPECT_EQ(kept.imagePath, QString("cut.jpg")) << "a failed load changes nothing";
}

// ---- Reading and writing together ----

namespace {

/// Loads a label file and saves it again as the window does, with the stored size and the image
/// embedded only when the file embedded it. The image the file names is copied beside the copy.
QByteArray roundTrip(const QString& source, const QString& target)
{
    // The source is also parsed without LabelFile, because a loaded object does not show whether
    // the image was embedded. The source must hold both imagePath and imageData: `stored` is
    // const, and reading a missing key through a const Json is not allowed.
    const Json stored = Json::parse(readFile(source).toStdString());
    // A size that is missing or no integer gives nullopt, so the save gets no size rather than an
    // invented one.
    const auto size = [&stored](const char* key) {
        const auto it = stored.find(key);
        return it != stored.end() && it->is_number_integer() ? std::optional<int>(it->get<int>()) : std::nullopt;
    };
    LabelFile read;
    logged([&] { read.load(source); });
    const QString image = QString::fromStdString(stored["imagePath"].get<std::string>());
    // The result is not checked: QFile::copy does not overwrite, so it fails when both label files
    // are in one directory and the image is already there, as in the second trip below.
    QFile::copy(QFileInfo(source).dir().filePath(image), QFileInfo(target).dir().filePath(image));
    logged([&] {
        LabelFile().save(target, entriesFromRecords(read.shapes), *read.imagePath, size("imageHeight"),
            size("imageWidth"), stored["imageData"].is_null() ? std::nullopt : read.imageData, read.otherData,
            read.flags);
    });
    return readFile(target);
}

} // namespace

TEST_F(LabelFileTest, EveryFixtureRoundTripsByteForByte)
{
    struct Case
    {
        const char* fixture;
        bool writtenForm; ///< written by the program: a round trip gives it back unchanged
    };
    // The files marked false are not in the written form, such as integers.json with its integer
    // points. Their first trip may change the text, so they are checked from the second trip on.
    const Case cases[] = {
        {"label_files/canonical.json", true},
        {"label_files/external.json", true},
        {"label_files/unknown_values.json", true},
        {"label_files/integers.json", false},
        {"dataset/street.json", true},
        {"dataset/bad_polygon.json", true},
        {"dataset/broken_size.json", true},
        {"dataset/embedded.json", false},
        {"e2e/labelled/a.json", false},
    };
    for (const Case& c : cases) {
        const QString source = QStringLiteral(MARKORA_FIXTURES_DIR "/") + c.fixture;
        // The first trip brings any fixture into the written form; the second starts from that
        // result and must change nothing more.
        const QByteArray once = roundTrip(source, path("once.json"));
        if (c.writtenForm) {
            EXPECT_EQ(toStd(once), toStd(readFile(source))) << c.fixture;
        }
        // Whatever the program wrote comes back unchanged.
        EXPECT_EQ(toStd(roundTrip(path("once.json"), path("twice.json"))), toStd(once)) << c.fixture;
    }
}

TEST_F(LabelFileTest, UnknownValuesReadAsTheJsonLibraryReadsThem)
{
    // The numbers sit at the limits of their types. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so it must not pass through one. 18446744073709551615 is the largest unsigned
    // 64-bit integer and the next number becomes a float, as does the one below the smallest
    // signed integer. 2e-400 is too small for a double and reads as zero.
    const char* const values[] = {
        "0",
        "-0",
        "-0.0",
        "1.50",
        "1E5",
        "2e-400",
        "9007199254740993",
        "-9007199254740993",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "0.1",
        "5e-324",
        "1.7976931348623157e308",
        R"("\u00e9\ud83d\ude00 \/")",
        R"([1, [2.0, {}], []])",
        R"({"b": 1, "a": 2, "b": 3})",
        "true",
        "null",
    };
    for (const char* value : values) {
        // The value is placed twice, in a shape as x and at the top level as y, so that further
        // keys are checked in both places.
        writeFile(path("u.json"),
            QByteArray(R"({"imagePath": "red_3x2.png", "imageData": null, "shapes": [)")
                + R"({"label": "a", "points": [], "x": )" + value + "}], \"y\": " + value + "}");
        LabelFile file;
        logged([&] { file.load(path("u.json")); });
        const Json expected = Json::parse(value);
        ASSERT_EQ(file.shapes.size(), 1) << value;
        for (const Json& got : {file.otherData["y"], file.shapes[0].other_data["x"]}) {
            EXPECT_EQ(got.dump(), expected.dump()) << value;
            // The type is compared as well because signed and unsigned integers of the same value
            // print the same text.
            EXPECT_EQ(got.type(), expected.type()) << value;
        }
    }
}

TEST_F(LabelFileTest, ValuesTheJsonGrammarRefusesFailTheLoad)
{
    // Broken lists and objects inside a point fail as a bad point as soon as they open.
    const char* const scalars[] = {"1e400", "-1e400", "01", "1.", "-", "+1", "tru", "nul", "'a'", "\"a"};
    // These are left out of the point position, because there the opening bracket is already an
    // error and the broken content would not be reached.
    const char* const containers[] = {"[1,]", "{\"a\" 1}", "[1 2]"};
    const char* const outsidePoints[] = {"\"y\": %1", "\"shapes\": [{\"label\": \"a\", \"points\": [], \"x\": %1}]"};
    const char* const inPoint = "\"shapes\": [{\"label\": \"a\", \"points\": [[%1, 1]]}]";
    std::vector<std::pair<const char*, const char*>> placed;
    for (const char* value : scalars) {
        for (const char* where : outsidePoints)
            placed.emplace_back(value, where);
        placed.emplace_back(value, inPoint);
    }
    for (const char* value : containers)
        for (const char* where : outsidePoints)
            placed.emplace_back(value, where);
    // Ten scalars in three places and three containers in two make 36 files. 1e400 has valid
    // grammar but is too large for a double, and the parser refuses that as well.
    for (const auto& [value, where] : placed) {
        const QString member = QString::fromLatin1(where).arg(QLatin1String(value));
        QByteArray text = R"({"imagePath": "red_3x2.png", "imageData": null, )" + member.toUtf8();
        // An empty shapes list is added when the broken value is elsewhere; otherwise the missing
        // key alone could make the load fail and the test would prove nothing.
        if (!member.startsWith("\"shapes\""))
            text += ", \"shapes\": []";
        writeFile(path("g.json"), text + "}");
        LabelFile file;
        EXPECT_THROW(logged([&] { file.load(path("g.json")); }), LabelFileError) << text.toStdString();
    }
}

TEST_F(LabelFileTest, NestingLimitCountsFromTheTopLevelObject)
{
    // The top-level object is level 1, a shape entry level 3; 256 levels load, 257 do not.
    const auto nested = [](int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
    struct Case
    {
        QByteArray member;
        bool loads;
    };
    // A value of y lies inside the top-level object, so 255 lists reach 1 + 255 = 256. A value of
    // x lies inside an entry at level 3, below the object and the shapes list, so 253 lists reach
    // 256. One more list in either place is too deep.
    const Case cases[] = {
        {"\"y\": " + nested(255) + ", \"shapes\": []", true},
        {"\"y\": " + nested(256) + ", \"shapes\": []", false},
        {"\"shapes\": [{\"label\": \"a\", \"points\": [], \"x\": " + nested(253) + "}]", true},
        {"\"shapes\": [{\"label\": \"a\", \"points\": [], \"x\": " + nested(254) + "}]", false},
    };
    for (const Case& c : cases) {
        writeFile(path("n.json"), R"({"imagePath": "red_3x2.png", "imageData": null, )" + c.member + "}");
        LabelFile file;
        try {
            logged([&] { file.load(path("n.json")); });
            EXPECT_TRUE(c.loads) << c.member.size();
        } catch (const LabelFileError& e) {
            EXPECT_FALSE(c.loads) << e.what();
            // The message is checked so that a refusal for another reason does not pass as the
            // nesting limit.
            EXPECT_NE(std::string(e.what()).find("levels deep"), std::string::npos) << e.what();
        }
    }
}

TEST_F(LabelFileTest, ShapeMembersReadAsTheJsonLibraryReadsThem)
{
    // Points, labels and flags are read on paths of their own; each entry must give what the
    // JSON library reads from it. Labels repeat (and one repeats only once unescaped), flags
    // are mostly empty, and numbers take every form a point may hold.
    const char* const entries[] = {
        R"({"label": "cat", "points": [[10, 20], [1e2, -2.5E-3]], "flags": {}, "group_id": null})",
        R"({"label": "dog", "points": [[-0.0, 0], [-0, 0.0]], "flags": {"a": true}, "group_id": 0})",
        R"({"label": "cat", "points": [[1.7976931348623157e308, 5e-324], [-4.9e-324, 1E-7]]})",
        R"({"label": "c\u0061t", "points": [[9007199254740993, 18446744073709551616]], "flags": null})",
        R"({"label": "猫", "points": [[-9223372036854775809, 123456789012345678901234567890]], "group_id": 7})",
        R"({"label": "", "points": [], "flags": {"b": false, "a": true}, "shape_type": "rectangle"})",
        R"({"label": "dog", "points": [[0.1, 475.74745051098307]], "flags": {"x": true}, "flags": {}})",
        R"({"label": "cat", "points": [[3, 4]], "flags": {}, "flags": {"y": false}, "shape_type": null})",
        R"({"flags": { }, "label": "dog", "note": {"flags": {}}, "points": [[-1, -2]], "z": []})",
    };
    QByteArray text = R"({"imagePath": "red_3x2.png", "imageData": null, "shapes": [)";
    for (const char* entry : entries)
        text += QByteArray(entry) + (entry == entries[std::size(entries) - 1] ? "" : ",\n");
    writeFile(path("s.json"), text + "]}");
    LabelFile file;
    logged([&] { file.load(path("s.json")); });

    ASSERT_EQ(file.shapes.size(), static_cast<int>(std::size(entries)));
    for (int i = 0; i < file.shapes.size(); ++i) {
        // Parsing the entry alone gives the expected values. It is a copy because the known keys
        // are erased from it further down.
        Json entry = Json::parse(entries[i]);
        const ShapeRecord& got = file.shapes[i];
        EXPECT_EQ(got.label.toStdString(), entry["label"].get<std::string>()) << entries[i];
        ASSERT_EQ(got.points.size(), static_cast<int>(entry["points"].size())) << entries[i];
        for (int p = 0; p < got.points.size(); ++p) {
            // Bit for bit: QPointF compares fuzzily, and -0.0 must stay negative.
            const double expected[2] = {entry["points"][p][0].get<double>(), entry["points"][p][1].get<double>()};
            const double read[2] = {got.points[p].x(), got.points[p].y()};
            EXPECT_EQ(std::memcmp(read, expected, sizeof read), 0)
                << entries[i] << " point " << p << ": " << read[0] << ", " << read[1];
        }
        // Missing flags and null flags both give a null Json here, and both must be read as an
        // empty object. The group and the shape type below are treated alike, with no group and
        // "polygon" as their defaults.
        const Json flags = entry.value("flags", Json());
        EXPECT_EQ(got.flags.dump(), flags.is_null() ? "{}" : flags.dump()) << entries[i];
        const Json group = entry.value("group_id", Json());
        EXPECT_EQ(got.group_id, group.is_null() ? std::nullopt : std::optional<int>(group.get<int>())) << entries[i];
        const Json type = entry.value("shape_type", Json());
        EXPECT_EQ(got.shape_type.toStdString(), type.is_null() ? "polygon" : type.get<std::string>()) << entries[i];
        // What remains without the five known keys must be exactly the further data, in the same
        // order.
        for (const char* key : {"label", "points", "flags", "group_id", "shape_type"})
            entry.erase(key);
        EXPECT_EQ(got.other_data.dump(), entry.dump()) << entries[i];
    }
}

TEST_F(LabelFileTest, RepeatedKeysKeepTheirFirstPlaceAndLastValue)
{
    // Earlier values are wrong on purpose: the first shapes list has an entry without points, and
    // the entry kept has the text "no" as points and "x" as group_id. The load must succeed, so
    // the checks may run on the last value of a key and not on those it replaces.
    writeFile(path("d.json"), R"({"imagePath": "red_3x2.png", "imageData": null, "k": 1, "shapes": [{"label": "x"}],
        "flags": {"a": true}, "k2": 0, "k": [2],
        "shapes": [{"note": 1, "label": "a", "points": "no", "points": [[1, 2]], "label": "b", "note": 2,
                    "shape_type": "circle", "shape_type": null, "group_id": "x", "group_id": 4}],
        "flags": null})");
    LabelFile file;
    logged([&] { file.load(path("d.json")); });
    // k was first seen before k2 and keeps that place, but with its later value [2].
    EXPECT_EQ(file.otherData.dump(), R"({"k":[2],"k2":0})");
    EXPECT_EQ(file.flags, Json::object());
    ASSERT_EQ(file.shapes.size(), 1);
    EXPECT_EQ(file.shapes[0].label, "b");
    EXPECT_EQ(file.shapes[0].points, QVector<QPointF> {QPointF(1, 2)});
    // The null that comes last replaces "circle" and gives the default, rather than leaving the
    // earlier type in force.
    EXPECT_EQ(file.shapes[0].shape_type, "polygon");
    EXPECT_EQ(file.shapes[0].group_id, 4);
    EXPECT_EQ(file.shapes[0].other_data.dump(), R"({"note":2})");
}

TEST_F(LabelFileTest, FailuresKeepTheOrderOfParseThenChecks)
{
    // Parse failures (anywhere in the file) come before the checks, which follow the loading steps.
    struct Case
    {
        const char* text;
        const char* message;
    };
    // A bad point inside a points list fails during the parse, so shapes[1] is reported before the
    // wrong label of shapes[0] and the missing imageData. Points that are no list at all wait for
    // the checks: the 3 in the second entry of the flags case comes after the flags of shapes[0].
    // A missing imageData is reported before any fault found by the shape checks, and shapes are
    // checked in order.
    const Case cases[] = {
        {R"({"shapes": [{"label": 1, "points": []}, {"label": "b", "points": [[1]]}], "imagePath": "red_3x2.png"})",
            "shapes[1]: 'points'"},
        {R"({"shapes": [{"points": [[1, 2]]}], "imageData": null, "imagePath": "red_3x2.png", "x": [1 2]})",
            "parse error"},
        {R"({"shapes": [{"points": [[1, 2]]}], "imagePath": "red_3x2.png"})", "Missing key 'imageData'"},
        {R"({"shapes": [{"label": "a", "points": [], "shape_type": "oval"}, {"points": []}], "imageData": null, "imagePath": "red_3x2.png"})",
            "Unexpected shape_type: oval"},
        {R"({"shapes": [{"label": "a", "points": [], "flags": [1]}, {"label": 2, "points": 3}], "imageData": null, "imagePath": "red_3x2.png"})",
            "shapes[0]: 'flags'"},
        {R"({"shapes": [{"label": "a", "points": {"x": 1}}], "imageData": null, "imagePath": "red_3x2.png"})",
            "shapes[0]: 'points'"},
        {R"({"shapes": [{"label": "a", "points": [], "shape_type": [1, "x"]}], "imageData": null, "imagePath": "red_3x2.png"})",
            "Unexpected shape_type: [1,\"x\"]"},
        {R"({"shapes": [{"label": "a", "points": []}], "imageData": null, "imagePath": "red_3x2.png"} x)",
            "parse error"},
        {"5", "JSON object"},
        {"[1, {\"a\": tru}]", "parse error"},
    };
    for (const Case& c : cases) {
        writeFile(path("o.json"), c.text);
        try {
            // The constructor does the loading, so its exception passes through logged() to the
            // handler below.
            logged([&] { LabelFile(path("o.json")); });
            ADD_FAILURE() << c.text << ": loaded";
        } catch (const LabelFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

// ---- Class-level helpers ----

TEST(LabelFileNames, IsLabelFile)
{
    struct Case
    {
        const char* name;
        bool expected;
    };
    // The suffix counts whatever its case, but it must come last and have a name before it:
    // ".json" alone is a hidden file without a suffix, with or without a directory in front.
    const Case cases[] = {
        {"a.json", true},
        {"dir/a.JSON", true},
        {"a.Json", true},
        {"a.json.bak", false},
        {".json", false},
        {"dir/.json", false},
        {"a.jpg", false},
        {"json", false},
        {"a.b.json", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelFile::is_label_file(c.name), c.expected) << c.name;
    EXPECT_EQ(LabelFile::suffix, ".json");
}

TEST_F(LabelFileTest, CheckImageHeightAndWidth)
{
    const QString b64 = QString::fromLatin1(readFile(kFixtures + "/red_3x2.png").toBase64());
    using Size = std::pair<std::optional<int>, std::optional<int>>;
    EXPECT_EQ(LabelFile::_check_image_height_and_width(b64, 2, 3), Size(2, 3));
    // Both given sizes are wrong, so the real height and width come back, in that order. In the
    // next check no sizes are given, and none are filled in from the image.
    logged([&] { EXPECT_EQ(LabelFile::_check_image_height_and_width(b64, 5, 5), Size(2, 3)); });
    EXPECT_EQ(LabelFile::_check_image_height_and_width(b64, std::nullopt, std::nullopt), Size());
    EXPECT_THROW(LabelFile::_check_image_height_and_width("aGVsbG8=", 1, 1), LabelFileError);
}

TEST_F(LabelFileTest, LoadImageFileEncodesByNameNotContent)
{
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The name and the content disagree on purpose. The result must be JPEG because of the .jpg
    // name, although the file holds PNG data; the .bmp file is turned into PNG.
    image.save(path("png_named.jpg"), "PNG");
    image.save(path("picture.bmp"), "BMP");
    image.save(path("picture.JPEG"), "JPEG");
    // JPEG has no alpha channel, so an image with transparency under a .jpg name cannot be encoded
    // as its name asks and is expected to fail.
    QImage alpha(5, 4, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    alpha.save(path("alpha.jpg"), "PNG");
    writeFile(path("cut.png"), readFile(kFixtures + "/red_3x2.png").left(40));
    writeFile(path("text.png"), "not an image");

    const auto jpeg = LabelFile::load_image_file(path("png_named.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    const auto upper = LabelFile::load_image_file(path("picture.JPEG"));
    ASSERT_TRUE(upper);
    EXPECT_TRUE(upper->startsWith("\xFF\xD8"));
    const auto png = LabelFile::load_image_file(path("picture.bmp"));
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    // The pixel check shows that the picture itself survived the change of format, not just that
    // the result starts like a PNG.
    EXPECT_EQ(img_data_to_pil(*png).pixel(0, 0), qRgb(0, 0, 255));

    // An image file that cannot be loaded gives an empty optional and one log message, not an
    // exception. The four names stand for a missing file, content that is no image, cut data and a
    // failed encoding.
    for (const char* name : {"missing.png", "text.png", "cut.png", "alpha.jpg"}) {
        const std::string log = logged([&] { EXPECT_FALSE(LabelFile::load_image_file(path(name))) << name; });
        EXPECT_EQ(count(log, "Failed opening image file: " + path(name).toStdString()), 1) << name;
    }
}
