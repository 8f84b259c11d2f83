// Keypoints shapes in the label file: the written form (visibility after flags, unlabelled
// points at [0, 0], other types untouched) and the refusals, each naming the shape.
#include "core/config.h"
#include "core/label_file.h"
#include "core/shape_record.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace markora;

using markora::test::readFile;
using markora::test::writeFile;

namespace {

const QString kFixtures = QStringLiteral(MARKORA_FIXTURES_DIR "/label_files");

// Each test runs against one installed template, "hand", with the keypoints wrist, thumb and
// index, and has its own temporary directory. The installed templates are shared by the whole
// process, so SetUp and TearDown belong together.
class KeypointsLabelFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Point counts, visibility counts and the keypoint names in the refusals below all come
        // from this template, so it has to be in place before a file is loaded.
        Skeletons::install(Skeletons::fromConfig(
            yaml_to_json("{hand: {keypoints: [wrist, thumb, index], edges: [[0, 1], [0, 2]], flip: [[1, 2]]}}")));
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown, so the
        // templates installed above are replaced either way.
        ASSERT_TRUE(dir.isValid());
        QFile::copy(kFixtures + "/red_3x2.png", path("red_3x2.png"));
    }
    // Puts the shipped templates back, so that tests run later in the same process do not see
    // "hand" as defined here.
    void TearDown() override { Skeletons::install(Skeletons::fromConfig(shipped_default_config()["skeletons"])); }
    QString path(const QString& name) const { return dir.filePath(name); }

    /// Saves `shapes` as the window does: each shape's record as its entry.
    void save(const QString& target, const QVector<ShapePtr>& shapes)
    {
        Json entries = Json::array();
        for (const ShapePtr& shape : shapes)
            entries.push_back(toEntry(toRecord(*shape)));
        // Height comes before width: the image is 3 wide and 2 high.
        LabelFile().save(target, entries, "red_3x2.png", 2, 3, std::nullopt, Json::object(), Json::object());
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(KeypointsLabelFileTest, ReadIntoShapesAndSavedBackIsByteIdentical)
{
    LabelFile read(kFixtures + "/keypoints.json");
    ASSERT_EQ(read.shapes.size(), 2);
    const ShapeRecord& hand = read.shapes[0];
    EXPECT_EQ(hand.visibility, (QVector<int> {2, 0, 1}));
    // The member was taken into the record's own field; left among the further members as well, it
    // would exist twice.
    EXPECT_FALSE(hand.other_data.contains("visibility"));
    // The polygon's own "visibility" is an ordinary further member, kept where it was.
    EXPECT_EQ(read.shapes[1].other_data.begin().key(), "visibility");
    EXPECT_TRUE(read.shapes[1].visibility.isEmpty());

    QVector<ShapePtr> shapes;
    for (const ShapeRecord& record : read.shapes)
        shapes.append(toShape(record));
    EXPECT_EQ(shapes[0]->points.size(), 3); // the unlabelled [0, 0] does not close the shape
    EXPECT_EQ(shapes[0]->visibility, (QVector<int> {2, 0, 1}));
    // Moved with the shape, an unlabelled keypoint still has no place: it is written as [0, 0].
    shapes[0]->moveBy({0.5, 0.5});
    // The two moves cancel, so the labelled points are back in place for the byte comparison.
    shapes[0]->moveBy({-0.5, -0.5});
    // Point 1 has visibility 0, so the stray (7, 7) must not reach the file; written as it stands,
    // it would break the comparison with the fixture.
    shapes[0]->points[1] = QPointF(7, 7);
    save(path("out.json"), shapes);
    EXPECT_EQ(readFile(path("out.json")).toStdString(), readFile(kFixtures + "/keypoints.json").toStdString());
}

TEST_F(KeypointsLabelFileTest, ACopyKeepsVisibilityAndIdenticalComparesIt)
{
    auto shape = std::make_shared<Shape>(QStringLiteral("hand"), std::nullopt, QStringLiteral("keypoints"));
    shape->points = {{1, 1}, {0, 0}, {2, 2}};
    shape->visibility = {2, 0, 1};
    const ShapePtr copy = shape->copy();
    EXPECT_TRUE(copy->identical(*shape));
    // The coordinates stay equal, so visibility alone can tell the two apart. It also shows that
    // the copy has its own list: with a shared one, both would change and still be identical.
    copy->visibility[1] = 1;
    EXPECT_FALSE(copy->identical(*shape));
    // An unlabelled keypoint is never the one near the pointer, even where it lies.
    EXPECT_EQ(shape->nearestVertex({0, 0}, 1), std::nullopt);
    // The pointer is 0.5 from point 2 at (2, 2), within the limit of 1, and about 1.8 from point
    // 0.
    EXPECT_EQ(shape->nearestVertex({2.5, 2}, 1), 2);
    // Points 0 and 2 span (1, 1) to (2, 2). Counting the unlabelled (0, 0) would give a 2 by 2
    // rectangle from the origin.
    EXPECT_EQ(shape->boundingRect(), QRectF(1, 1, 1, 1));
}

TEST_F(KeypointsLabelFileTest, RefusalsNameTheShapeAndChangeNothing)
{
    const Json good = Json::parse(readFile(kFixtures + "/keypoints.json").toStdString());
    // Each call changes the first shape of a new copy of the good document, so a case has a single
    // defect and its message can have no other cause.
    const auto with = [&good](const std::function<void(Json&)>& change) {
        Json doc = good;
        change(doc["shapes"][0]);
        return QByteArray::fromStdString(doc.dump());
    };
    struct Case
    {
        const char* name;
        QByteArray content;
        const char* message;
    };
    const Case cases[] = {
        {"no template", with([](Json& s) { s["label"] = "cat"; }),
            "shapes[0]: keypoints shape 'cat' has no skeleton template (add one under 'skeletons' in the "
            "configuration)"},
        {"a point short", with([](Json& s) { s["points"].erase(2); }),
            "shapes[0]: keypoints shape 'hand' has 2 points; its template has 3"},
        {"no visibility", with([](Json& s) { s.erase("visibility"); }),
            "shapes[0]: keypoints shape 'hand' needs 'visibility', a list of 3 values 0, 1 or 2"},
        {"visibility not a list", with([](Json& s) { s["visibility"] = 2; }),
            "shapes[0]: keypoints shape 'hand' needs 'visibility', a list of 3 values 0, 1 or 2"},
        {"a visibility too many", with([](Json& s) { s["visibility"].push_back(2); }),
            "shapes[0]: keypoints shape 'hand' has 4 visibility values; its template has 3"},
        {"visibility 3", with([](Json& s) { s["visibility"][2] = 3; }),
            "shapes[0]: keypoints shape 'hand': visibility 3 of keypoint 2 (index) is not 0, 1 or 2"},
        {"visibility as text", with([](Json& s) { s["visibility"][0] = "2"; }),
            "shapes[0]: keypoints shape 'hand': visibility \"2\" of keypoint 0 (wrist) is not 0, 1 or 2"},
        {"visibility a fraction", with([](Json& s) { s["visibility"][0] = 1.5; }),
            "shapes[0]: keypoints shape 'hand': visibility 1.5 of keypoint 0 (wrist) is not 0, 1 or 2"},
    };
    for (const Case& c : cases) {
        writeFile(path("bad.json"), c.content);
        // The good file is loaded first so that there is something to lose: after the refused
        // load, its two shapes must still be there.
        LabelFile file(kFixtures + "/keypoints.json");
        try {
            file.load(path("bad.json"));
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const LabelFileError& e) {
            // The whole message is compared by content, including the zero-based keypoint number
            // and its name from the template.
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_EQ(file.shapes.size(), 2) << c.name;
        EXPECT_EQ(file.shapes[0].label, "hand") << c.name;
    }
}
