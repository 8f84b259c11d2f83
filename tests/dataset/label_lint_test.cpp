/*
 * Runs the label checker over fixture files and over documents built in memory, and compares the
 * codes it reports, the shapes it repairs and the shapes it leaves alone. The fixture table drives
 * the first two tests, one for plain reporting and one for repair, so a new row is checked both
 * ways. The last two tests call lint_label_data directly with an image size, which needs no file
 * and pins the cases where a repair is refused.
 */
#include "dataset/label_lint.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace markora;

namespace {

const QString LINT = QStringLiteral(MARKORA_FIXTURES_DIR "/labelcare/lint");
// Width 40 and height 30. Coordinates equal to 40 or 30 still count as inside, which the clipped
// results below rely on.
const QSize IMAGE(40, 30);

using Codes = std::multiset<std::pair<std::string, long>>;

// Reduces a result to pairs of code and shape index. A multiset ignores the order of findings but
// still notices a code reported twice for one shape. With unfixedOnly it keeps what a repair left
// behind.
Codes codesOf(const LintResult& result, bool unfixedOnly = false)
{
    Codes codes;
    for (const LintFinding& f : result.findings)
        if (!unfixedOnly || !f.fixed)
            codes.insert({f.code, f.shape});
    return codes;
}

LintOptions withLabels(bool fix = false)
{
    LintOptions options;
    options.labels = std::set<std::string> {"car", "person"};
    options.fix = fix;
    return options;
}

Json pointsOf(std::initializer_list<std::pair<double, double>> points)
{
    Json out = Json::array();
    for (const auto& [x, y] : points)
        out.push_back(Json::array({x, y}));
    return out;
}

// Builds the smallest document the checker needs: one shape, with no image name or size, because
// lint_label_data is given the size separately.
Json documentWith(const std::string& type, const Json& points, const std::string& label = "car")
{
    return Json {{"shapes", Json::array({Json {{"label", label}, {"points", points}, {"shape_type", type}}})}};
}

struct FixtureCase
{
    const char* file;
    Codes codes; ///< every finding, with the allowed labels car and person
    std::optional<Json> fixedShapes; ///< the shapes after --fix; nullopt: nothing is repaired
};

// The number beside each code is the index of the shape in the file, or -1 when the finding
// concerns the file as a whole, as with a size mismatch or a missing image. An empty array as the
// third value means that every shape is dropped by the repair.
const std::vector<FixtureCase>& fixtureCases()
{
    static const Json square = pointsOf({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
    static const std::vector<FixtureCase> cases {
        {"clean.json", {}, std::nullopt},
        {"outside.json", {{"outside-image", 0}}, std::nullopt}, // shapes checked below
        {"too_few.json", {{"too-few-points", 0}}, Json::array()},
        {"self_cross.json", {{"self-intersection", 0}}, std::nullopt},
        {"zero_area.json", {{"zero-area", 0}, {"zero-area", 1}}, Json::array()},
        {"duplicate.json", {{"duplicate-shape", 2}}, std::nullopt},
        {"extra_points.json", {{"extra-points", 0}}, std::nullopt},
        {"unknown_label.json", {{"unknown-label", 0}}, std::nullopt},
        {"size_mismatch.json", {{"size-mismatch", -1}}, std::nullopt},
        {"missing_image.json", {{"missing-image", -1}}, std::nullopt},
        {"invalid_shape.json", {{"invalid-shape", 0}}, std::nullopt},
    };
    return cases;
}

} // namespace

TEST(LabelLintTest, eachCodeIsFoundOnItsOwnFixtureAndNothingOnTheCleanFile)
{
    for (const FixtureCase& c : fixtureCases()) {
        SCOPED_TRACE(c.file);
        const LabelDocument doc = LabelDocument::read(LINT + "/" + c.file);
        EXPECT_EQ(codesOf(lint_label_document(doc, withLabels())), c.codes);
    }
    // Without a list of labels no label is unknown.
    EXPECT_TRUE(lint_label_document(LabelDocument::read(LINT + "/unknown_label.json"), {}).findings.empty());
}

TEST(LabelLintTest, fixesRepairWhatIsSafeAndReportTheRest)
{
    // Codes that are repaired in these fixtures. The code alone does not decide it in general: the
    // tests below show outside-image and duplicate-shape findings that stay unfixed.
    const std::set<std::string> fixable {
        "outside-image", "too-few-points", "zero-area", "duplicate-shape", "extra-points"};
    for (const FixtureCase& c : fixtureCases()) {
        SCOPED_TRACE(c.file);
        const LabelDocument doc = LabelDocument::read(LINT + "/" + c.file);
        const LintResult result = lint_label_document(doc, withLabels(true));
        for (const LintFinding& f : result.findings)
            EXPECT_EQ(f.fixed, fixable.count(f.code) > 0) << f.code;
        // A repaired document is returned only if something was repaired, so callers can use its
        // presence to decide whether there is anything to write.
        EXPECT_EQ(result.fixed.has_value(), std::any_of(c.codes.begin(), c.codes.end(), [&](const auto& code) {
            return fixable.count(code.first) > 0;
        }));
        if (c.fixedShapes) {
            EXPECT_EQ((*result.fixed)["shapes"], *c.fixedShapes);
        }
        if (!result.fixed)
            continue;
        // Everything but the repaired shapes stays as it was.
        Json rest = *result.fixed, before = doc.data;
        rest.erase("shapes");
        before.erase("shapes");
        EXPECT_EQ(rest, before);
        // A second run finds nothing more to repair.
        LabelDocument again = doc;
        // Feeds the repaired data back in. The second run must offer no repair and report exactly
        // the findings the first one left unfixed, so repairing twice equals repairing once.
        again.data = *result.fixed;
        const LintResult second = lint_label_document(again, withLabels(true));
        EXPECT_FALSE(second.fixed.has_value());
        EXPECT_EQ(codesOf(second), codesOf(result, true));
    }

    const Json outside = *lint_label_document(LabelDocument::read(LINT + "/outside.json"), withLabels(true)).fixed;
    // The right side is cut back to x = 40, the image width, while the number and order of the
    // corners stay the same.
    EXPECT_EQ(outside["shapes"][0]["points"], pointsOf({{30, 10}, {40, 10}, {40, 20}, {30, 20}}));
    EXPECT_EQ(outside["shapes"][0]["label"], "car");
    const Json extra = *lint_label_document(LabelDocument::read(LINT + "/extra_points.json"), withLabels(true)).fixed;
    EXPECT_EQ(extra["shapes"][0]["points"], pointsOf({{2, 2}, {12, 8}}));
    const Json duplicate = *lint_label_document(LabelDocument::read(LINT + "/duplicate.json"), withLabels(true)).fixed;
    // The finding names shape 2, the later copy. Dropping that one keeps the earlier shapes at
    // their indices.
    ASSERT_EQ(duplicate["shapes"].size(), 2u);
    EXPECT_EQ(duplicate["shapes"][1]["label"], "person");
}

// A shape is clipped when one piece remains, dropped when nothing remains, and only reported when
// clipping would split it. A point or a circle centre outside the image is reported too, not moved
// or dropped.
TEST(LabelLintTest, clippingKeepsOnePieceInsideTheImageOrLeavesTheShapeReported)
{
    struct Case
    {
        const char* name;
        Json doc;
        enum
        {
            Clipped,
            Dropped,
            Unfixed
        } outcome;
        Json points; ///< after clipping
    };
    // The line from x = 10 to x = 50 ends at x = 40 after clipping. The strip leaves at x = 40 and
    // returns lower down, which gives two pieces. The concave polygon has two arms, at y 5 to 10
    // and y 20 to 25, joined only beyond x = 45, so cutting at 40 separates them.
    const std::vector<Case> cases {
        {"rectangle across the corner", documentWith("rectangle", pointsOf({{30, 20}, {45, 35}})), Case::Clipped,
            pointsOf({{30, 20}, {40, 30}})},
        {"line leaving the image", documentWith("line", pointsOf({{10, 10}, {50, 10}})), Case::Clipped,
            pointsOf({{10, 10}, {40, 10}})},
        {"polygon wholly outside", documentWith("polygon", pointsOf({{50, 5}, {60, 5}, {60, 15}})), Case::Dropped, {}},
        {"line strip that leaves and comes back",
            documentWith("linestrip", pointsOf({{10, 10}, {50, 10}, {50, 20}, {10, 20}})), Case::Unfixed, {}},
        {"concave polygon cut in two",
            documentWith(
                "polygon", pointsOf({{30, 5}, {50, 5}, {50, 25}, {30, 25}, {30, 20}, {45, 20}, {45, 10}, {30, 10}})),
            Case::Unfixed, {}},
        {"point outside", documentWith("point", pointsOf({{41, 5}})), Case::Unfixed, {}},
        {"circle centre outside", documentWith("circle", pointsOf({{41, 5}, {43, 5}})), Case::Unfixed, {}},
    };
    // No label list is set, so unknown-label cannot appear among the expected codes.
    LintOptions fix;
    fix.fix = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LintResult result = lint_label_data(c.doc, IMAGE, fix);
        ASSERT_EQ(codesOf(result), (Codes {{"outside-image", 0}}));
        EXPECT_EQ(result.findings[0].fixed, c.outcome != Case::Unfixed);
        if (c.outcome == Case::Unfixed) {
            EXPECT_FALSE(result.fixed);
            continue;
        }
        ASSERT_TRUE(result.fixed);
        if (c.outcome == Case::Dropped) {
            EXPECT_TRUE((*result.fixed)["shapes"].empty());
            continue;
        }
        EXPECT_EQ((*result.fixed)["shapes"][0]["points"], c.points);
        // The clipped shape must itself pass, points on the border included; otherwise each run
        // would report it again.
        EXPECT_TRUE(lint_label_data(*result.fixed, IMAGE, fix).findings.empty());
    }
    // A point on the far edge of the image lies inside it.
    EXPECT_TRUE(lint_label_data(documentWith("point", pointsOf({{40, 30}})), IMAGE, fix).findings.empty());
}

TEST(LabelLintTest, duplicatesThatDifferBeyondTypeLabelAndPointsAreReportedNotDropped)
{
    Json doc = documentWith("polygon", pointsOf({{1, 1}, {5, 1}, {5, 5}}));
    Json second = doc["shapes"][0];
    // Type, label and points still match, so the second shape is reported as a duplicate. Dropping
    // it would lose the occluded flag, so it is kept and no repaired document is returned.
    second["flags"] = Json {{"occluded", true}};
    doc["shapes"].push_back(second);
    LintOptions fix;
    fix.fix = true;
    const LintResult result = lint_label_data(doc, IMAGE, fix);
    EXPECT_EQ(codesOf(result), (Codes {{"duplicate-shape", 1}}));
    EXPECT_FALSE(result.findings[0].fixed);
    EXPECT_FALSE(result.fixed);
}
