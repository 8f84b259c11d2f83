/*
 * Finds label files in a fixture folder, counts their shapes, labels and flags, and compares the
 * totals with a fixed table. Counting goes through one LabelStats per file that is then merged, so
 * both add and merge are covered. The last test covers bad input: text that LabelDocument::read
 * must reject with a reason, and odd shape entries that must still be counted.
 */
#include "dataset/label_document.h"
#include "dataset/label_stats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace markora;

namespace {

const QString SET = QStringLiteral(MARKORA_FIXTURES_DIR "/labelcare/set");

LabelStats statsOf(const QStringList& files)
{
    LabelStats total;
    for (const QString& file : files) {
        LabelStats one;
        one.add(LabelDocument::read(file));
        total.merge(one);
    }
    return total;
}

} // namespace

TEST(LabelStatsTest, folderSearchFindsLabelFilesRecursivelyInNaturalOrderOnce)
{
    // The folder already contains street_a.json, so naming it again checks that a file reached
    // twice is listed once.
    const QStringList files = find_label_files({SET, SET + "/street_a.json"});
    EXPECT_EQ(files, (QStringList {SET + "/street_a.json", SET + "/street_b.json", SET + "/sub/street_c.json"}));
    EXPECT_THROW(find_label_files({SET + "/absent"}), LabelDocumentError);
}

TEST(LabelStatsTest, countsShapesByLabelAndTypeImagesAndFlags)
{
    const LabelStats stats = statsOf(find_label_files({SET}));
    EXPECT_EQ(stats.files, 3);
    EXPECT_EQ(stats.shapes, 7);

    struct Row
    {
        std::string label;
        long long shapes, images;
        std::map<std::string, long long> by_type;
    };
    // Labels are compared exactly, so car, Car and cars stay apart. The images column counts
    // files, not shapes: car has two shapes in one file, person two shapes in two files.
    const std::vector<Row> rows {
        {"car", 2, 1, {{"rectangle", 1}, {"linestrip", 1}}},
        {"Car", 1, 1, {{"polygon", 1}}},
        {"cars", 1, 1, {{"polygon", 1}}},
        {"person", 2, 2, {{"polygon", 1}, {"point", 1}}},
        {"tree", 1, 1, {{"circle", 1}}},
    };
    // The equal size rules out labels missing from the table, which the loop alone would not
    // notice.
    ASSERT_EQ(stats.labels.size(), rows.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(stats.labels.count(row.label));
        const LabelCount& count = stats.labels.at(row.label);
        EXPECT_EQ(count.shapes, row.shapes);
        EXPECT_EQ(count.images, row.images);
        EXPECT_EQ(count.by_type, row.by_type);
    }
    EXPECT_EQ(stats.image_flags.at("night").set, 1);
    // One file sets night and one clears it. The third of the three files adds to neither count,
    // so an absent flag is not counted as unset.
    EXPECT_EQ(stats.image_flags.at("night").unset, 1);
    EXPECT_EQ(stats.image_flags.at("blurry").unset, 1);
    EXPECT_EQ(stats.shape_flags.at("occluded").set, 1);
    EXPECT_EQ(stats.shape_flags.at("occluded").unset, 1);
}

TEST(LabelStatsTest, filesThatAreNoLabelFilesAreRefusedWithAReason)
{
    QTemporaryDir dir;
    const std::vector<std::pair<QByteArray, std::string>> cases {
        {"{\"shapes\": [", "not valid JSON"},
        {"[1, 2]", "the top level is not a JSON object"},
        {"{\"images\": []}", "it has no shapes list"},
        {"\xEF\xBB\xBF{\"shapes\": []}", "byte-order mark"},
    };
    for (const auto& [bytes, reason] : cases) {
        // The same file is truncated and written anew for each case, then closed so that the
        // reader sees all the bytes.
        QFile file(QDir(dir.path()).filePath("x.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        try {
            LabelDocument::read(file.fileName());
            ADD_FAILURE() << bytes.toStdString();
        } catch (const LabelDocumentError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
    // An entry that is no shape still counts, so the totals stay true.
    LabelStats stats;
    LabelDocument doc;
    // The data is set directly, without read. The bare 7 still raises the shape total to 2, and a
    // null shape_type is counted as a polygon.
    doc.data = Json::parse(R"({"shapes": [7, {"label": "a", "points": [], "shape_type": null}]})");
    stats.add(doc);
    EXPECT_EQ(stats.shapes, 2);
    EXPECT_EQ(stats.labels.at("").by_type.at(""), 1);
    EXPECT_EQ(stats.labels.at("a").by_type.at("polygon"), 1);
}
