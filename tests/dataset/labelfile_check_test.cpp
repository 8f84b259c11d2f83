/*
 * Runs assert_labelfile_sanity on label files written to a temporary folder and compares the
 * outcome with the expected reason. The fixture first puts an 8 × 6 image there, because the JSON
 * from goodFile names it by a relative path. A test then changes that JSON or supplies raw bytes,
 * stores them with write, and passes the path to reasonOf, which turns a CheckFailed into its
 * reason and a pass into an empty string. A missing size key surfaces as another exception type,
 * so that test catches it itself.
 */
#include "dataset/dataset.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace markora;

namespace {

// The sides differ so that a check that swapped width and height would reject even the good file.
constexpr int WIDTH = 8;
constexpr int HEIGHT = 6;

// Encodes in memory through a QBuffer that writes straight into `bytes`, so the same function
// serves the image on disk and, after base64, an embedded imageData.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A consistent label file beside an 8 × 6 image, with a point on the far corner.
Json goodFile(const std::string& imagePath = "image.png")
{
    // With imageData null the check has to open imagePath. The rectangle's second point equals the
    // image size, (8, 6), so the bounds must be inclusive: 8 passes, while 8.5 in the table below
    // fails.
    return Json {{"version", "5.1.1"}, {"flags", Json::object()},
        {"shapes",
            Json::array(
                {Json {{"label", "cat"}, {"points", Json::array({Json::array({0.0, 0.0}), Json::array({8.0, 6.0})})},
                    {"group_id", nullptr}, {"shape_type", "rectangle"}, {"flags", Json::object()}}})},
        {"imagePath", imagePath}, {"imageData", nullptr}, {"imageHeight", HEIGHT}, {"imageWidth", WIDTH}};
}

class LabelfileCheckTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without its image. The
    // QFile closes on return, which puts the bytes on disk before the body starts.
    void SetUp() override
    {
        QFile image(path("image.png"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(pngBytes(WIDTH, HEIGHT));
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // WriteOnly truncates, so repeated calls with the default name replace the previous
    // label.json. The file closes when the function returns, before the caller hands the path to
    // the check.
    QString write(const QByteArray& bytes, const QString& name = "label.json") const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }

    QString write(const Json& data, const QString& name = "label.json") const
    {
        return write(QByteArray::fromStdString(data.dump(2, ' ', false)), name);
    }

    /// The reason of the failed check, or "" when the file passes.
    static std::string reasonOf(const QString& file)
    {
        // Other exception types are not caught here. They leave the function and fail the calling
        // test, so they cannot pass for a reason.
        try {
            assert_labelfile_sanity(file);
            return "";
        } catch (const CheckFailed& e) {
            EXPECT_STREQ(e.what(), "") << "the check's own failures carry no message";
            return e.reason();
        }
    }

    // gtest builds a new fixture for each test, so each one has its own folder, deleted with the
    // fixture.
    QTemporaryDir dir;
};

} // namespace

TEST_F(LabelfileCheckTest, passesConsistentFiles)
{
    EXPECT_EQ(reasonOf(write(goodFile())), "");

    // The image path leads nowhere, yet the file passes: when imageData holds an image, its size
    // is the one compared and the disk is not needed.
    Json embedded = goodFile("elsewhere/missing.png");
    embedded["imageData"] = pngBytes(WIDTH, HEIGHT).toBase64().toStdString();
    EXPECT_EQ(reasonOf(write(embedded)), "");

    // Non-ASCII labels and file names.
    ASSERT_TRUE(QFile::copy(path("image.png"), path("画像.png")));
    Json unicode = goodFile("画像.png");
    unicode["shapes"][0]["label"] = "猫";
    EXPECT_EQ(reasonOf(write(unicode, "画像.json")), "");

    // An image in a sub-folder, and an absolute image path.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::copy(path("image.png"), path("sub/image.png")));
    // The relative path is resolved from the label file's own folder, sub, and not from the
    // working directory.
    EXPECT_EQ(reasonOf(write(goodFile("image.png"), "sub/label.json")), "");
    EXPECT_EQ(reasonOf(write(goodFile(path("sub/image.png").toStdString()))), "");
}

TEST_F(LabelfileCheckTest, turnsImagesOnDiskUprightByTheirExifOrientation)
{
    // Stored 32 wide and 48 high with orientation 6: upright it is 48 wide and 32 high.
    ASSERT_TRUE(QFile::copy(MARKORA_FIXTURES_DIR "/dataset/turned_orientation6.jpg", path("turned.jpg")));
    // The second point moves to (48, 32), the far corner of the upright image. The first stays at
    // (0, 0).
    Json upright = goodFile("turned.jpg");
    upright["imageWidth"] = 48;
    upright["imageHeight"] = 32;
    upright["shapes"][0]["points"][1] = Json::array({48, 32});
    EXPECT_EQ(reasonOf(write(upright)), "");

    // The sizes as stored, 32 × 48, must be refused. The point at x = 48 would now lie outside
    // too, but the size mismatch is the failure reported.
    Json stored = upright;
    stored["imageWidth"] = 32;
    stored["imageHeight"] = 48;
    EXPECT_NE(reasonOf(write(stored)).find("image size mismatch"), std::string::npos);
}

// One row of the table below. `contents` is called only when its row runs, and `name` only labels
// a failed expectation.
struct BrokenCase
{
    std::string name;
    std::function<QByteArray()> contents; ///< bytes of the label file
    std::string reason; ///< the start of the failure's reason
};

TEST_F(LabelfileCheckTest, failsAtTheFirstUnmetCondition)
{
    // Makes a generator that starts from a new goodFile on each call, so one row's change cannot
    // leak into another. `change` is captured by value because the generator outlives this call.
    const auto json = [](const std::function<void(Json&)>& change) {
        return [change]() {
            Json data = goodFile();
            change(data);
            return QByteArray::fromStdString(data.dump(2, ' ', false));
        };
    };
    // Replaces the rectangle's second point only; the first remains at (0, 0), inside the image,
    // so the reason must name the replaced one.
    const auto point = [json](double x, double y) {
        return json([x, y](Json& d) { d["shapes"][0]["points"][1] = Json::array({x, y}); });
    };
    // Rows break one thing each, so the reason shows which condition stopped the check. A height
    // of "6" as text counts as a size mismatch although its digits agree.
    const std::vector<BrokenCase> table {
        {"invalid JSON", [] { return QByteArray("{\"imagePath\": "); }, "not UTF-8 JSON"},
        {"invalid UTF-8", [] { return QByteArray("{\"imagePath\": \"\xff\xfe\"}"); }, "not UTF-8 JSON"},
        {"byte-order mark", [json] { return "\xEF\xBB\xBF" + json([](Json&) {})(); }, "the file starts with a UTF-8"},
        {"top level list", [] { return QByteArray("[]"); }, "the top level is not a JSON object"},
        {"no imagePath", json([](Json& d) { d.erase("imagePath"); }), "missing key imagePath"},
        {"missing image", json([](Json& d) { d["imagePath"] = "nothing.png"; }), "image file not found"},
        {"image is a folder", json([](Json& d) { d["imagePath"] = "."; }), "image file cannot be read"},
        {"image path not text", json([](Json& d) { d["imagePath"] = 3; }), "imagePath is not text"},
        {"undecodable imageData", json([](Json& d) { d["imageData"] = "aGVsbG8="; }),
            "imageData is not a readable image"},
        {"imageData not text", json([](Json& d) { d["imageData"] = 5; }), "imageData is neither text nor null"},
        {"wrong height", json([](Json& d) { d["imageHeight"] = HEIGHT + 1; }), "image size mismatch"},
        {"wrong width", json([](Json& d) { d["imageWidth"] = WIDTH - 1; }), "image size mismatch"},
        {"height as text", json([](Json& d) { d["imageHeight"] = "6"; }), "image size mismatch"},
        {"embedded image of another size",
            json([](Json& d) { d["imageData"] = pngBytes(WIDTH, HEIGHT + 2).toBase64().toStdString(); }),
            "image size mismatch"},
        {"no shapes", json([](Json& d) { d.erase("shapes"); }), "missing key shapes"},
        {"shapes not a list", json([](Json& d) { d["shapes"] = Json::object(); }), "shapes is not a list"},
        {"shape not an object", json([](Json& d) { d["shapes"][0] = 1; }), "shape 0 is not an object"},
        {"no label", json([](Json& d) { d["shapes"][0].erase("label"); }), "shape 0: missing key label"},
        {"no points", json([](Json& d) { d["shapes"][0].erase("points"); }), "shape 0: missing key points"},
        {"points not a list", json([](Json& d) { d["shapes"][0]["points"] = 1; }), "shape 0: points is not a list"},
        {"short point", json([](Json& d) { d["shapes"][0]["points"][0] = Json::array({1}); }), "shape 0: point [1]"},
        {"left of the image", point(-0.5, 1), "shape 0: point (-0.5, 1) outside the image (8x6)"},
        {"right of the image", point(WIDTH + 0.5, 1), "shape 0: point (8.5, 1) outside the image"},
        {"below the image", point(1, HEIGHT + 0.5), "shape 0: point (1, 6.5) outside the image"},
        {"above the image", point(1, -1), "shape 0: point (1, -1) outside the image"},
    };
    for (const BrokenCase& c : table) {
        // rfind with position 0 returns 0 only when the reason begins with the expected text. The
        // rows can therefore leave out the tail, and a file that passes by mistake gives "" and
        // fails here.
        const std::string reason = reasonOf(write(c.contents()));
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.name << ": " << reason;
    }

    // No test step writes absent.json. The folder in the next line does exist but is not a regular
    // file, so it gets a different reason.
    EXPECT_EQ(reasonOf(path("absent.json")), "file not found");
    EXPECT_EQ(reasonOf(dir.path()), "cannot read the file: not a regular file");
}

TEST_F(LabelfileCheckTest, aMissingSizeKeyFailsWithTheReadersErrorNamingIt)
{
    // A missing size key gives std::out_of_range whose text is just the key, not a CheckFailed.
    // Any other exception leaves the loop and fails the test.
    for (const char* key : {"imageHeight", "imageWidth"}) {
        Json data = goodFile();
        data.erase(key);
        try {
            assert_labelfile_sanity(write(data));
            ADD_FAILURE() << "no failure without " << key;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), key);
        }
    }
}
