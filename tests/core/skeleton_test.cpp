// Keypoint templates of the configuration: what is refused and why, the shipped COCO person,
// and how a user's templates merge with the shipped ones.
#include "core/config.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace markora {
namespace {

// Checks how keypoint templates are validated, read and merged. Each table row gives a YAML value
// and the expected message; the parameterised test parses the value, passes it to
// validate_config_item and compares the whole error text. The remaining tests go through the
// shipped configuration: they read it with Skeletons::fromConfig, or first merge a user's YAML
// into it with update_dict, which gets the same validator and so refuses the same faults.
struct TemplateCase
{
    const char* yaml; // the value of `skeletons:`
    const char* message; // nullptr: accepted
};

class SkeletonTemplateTest : public ::testing::TestWithParam<TemplateCase>
{
};

const std::string kPrefix = "Unexpected value for config key 'skeletons': ";

TEST_P(SkeletonTemplateTest, RefusesWithAMessageNamingTheTemplateAndTheFault)
{
    const TemplateCase& c = GetParam();
    // The fragment is parsed as the value of a throwaway key and taken out again, so that a row
    // can hold any YAML value, including null.
    const Json value = yaml_to_json(std::string("v: ") + c.yaml)["v"];
    if (!c.message) {
        EXPECT_NO_THROW(validate_config_item("skeletons", value)) << c.yaml;
        return;
    }
    try {
        validate_config_item("skeletons", value);
        // Reached when no exception came; without it a wrongly accepted template would pass
        // unnoticed.
        ADD_FAILURE() << "accepted " << c.yaml;
    } catch (const std::invalid_argument& e) {
        // The prefix is a std::string, so the texts are compared by content and not by address. A
        // reworded message needs its row changed too.
        EXPECT_EQ(e.what(), kPrefix + c.message) << c.yaml;
    }
}

// Index ranges in the messages include both ends, so two keypoints allow 0..1. An unquoted yes
// arrives as the boolean true, which is why the message shows true. An index such as 0.5 is
// refused as a malformed pair and not rounded.
INSTANTIATE_TEST_SUITE_P(Validation, SkeletonTemplateTest,
    ::testing::Values(TemplateCase {"null", nullptr},
        TemplateCase {"{hand: {keypoints: [a, b, c], edges: [[0, 1], [1, 2]], flip: [[0, 2]]}}", nullptr},
        TemplateCase {"{dot: {keypoints: [a]}}", nullptr},
        TemplateCase {"[person]", "must map labels to templates, not [\"person\"]"},
        TemplateCase {
            "{hand: [a, b]}", "template 'hand': must be a map with 'keypoints' and optionally 'edges' and 'flip'"},
        TemplateCase {"{hand: {edges: []}}", "template 'hand': 'keypoints' is missing"},
        TemplateCase {"{hand: {keypoints: []}}", "template 'hand': 'keypoints' must be a non-empty list of names"},
        TemplateCase {"{hand: {keypoints: [a, b, a]}}", "template 'hand': keypoint name 'a' appears twice"},
        TemplateCase {"{hand: {keypoints: [a, yes]}}",
            "template 'hand': keypoint true is not a name (quote names such as yes or 1)"},
        TemplateCase {
            "{hand: {keypoints: [a, b], edges: [[0, 2]]}}", "template 'hand': edge [0,2] has an index outside 0..1"},
        TemplateCase {
            "{hand: {keypoints: [a, b], edges: [[-1, 0]]}}", "template 'hand': edge [-1,0] has an index outside 0..1"},
        TemplateCase {
            "{hand: {keypoints: [a, b], edges: [[1, 1]]}}", "template 'hand': edge [1,1] pairs a keypoint with itself"},
        TemplateCase {"{hand: {keypoints: [a, b], edges: [[0, 1, 1]]}}",
            "template 'hand': 'edges' must be a list of [i, j] index pairs, not [0,1,1]"},
        TemplateCase {"{hand: {keypoints: [a, b], edges: [[0, 0.5]]}}",
            "template 'hand': 'edges' must be a list of [i, j] index pairs, not [0,0.5]"},
        TemplateCase {
            "{hand: {keypoints: [a, b], edges: 3}}", "template 'hand': 'edges' must be a list of [i, j] index pairs"},
        TemplateCase {
            "{hand: {keypoints: [a, b, c], flip: [[0, 3]]}}", "template 'hand': flip [0,3] has an index outside 0..2"},
        TemplateCase {"{hand: {keypoints: [a, b, c], flip: [[0, 1], [1, 2]]}}",
            "template 'hand': keypoint 1 is in more than one flip pair, as in [1, 2]"},
        TemplateCase {"{hand: {keypoints: [a, b], edge: [[0, 1]]}}",
            "template 'hand': unknown key 'edge' (known: keypoints, edges, flip)"}));

// The flip index gives the mirror partner of each keypoint, or the keypoint itself when it is in
// no pair. The nose keeps 0, while 1 and 2 swap; eight pairs and the nose make up the 17 entries.
TEST(SkeletonTemplates, ShippedPersonIsCocoOrderWithItsSkeletonAndMirrorPairs)
{
    const Skeletons shipped = Skeletons::fromConfig(shipped_default_config()["skeletons"]);
    const SkeletonTemplate* person = shipped.find("person");
    // A fatal check, because find returns a null pointer for an unknown label and the pointer is
    // used right after.
    ASSERT_NE(person, nullptr);
    ASSERT_EQ(person->size(), 17);
    EXPECT_EQ(person->keypoints.first(), "nose");
    EXPECT_EQ(person->keypoints[1], "left_eye");
    EXPECT_EQ(person->keypoints.last(), "right_ankle");
    EXPECT_EQ(person->edges.size(), 19);
    // COCO's flip_idx of the person keypoints.
    EXPECT_EQ(person->flipIndex(), (QVector<int> {0, 2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13, 16, 15}));
    // The merge test below uses hand as a new label, which works as long as it isn't shipped.
    EXPECT_EQ(shipped.find("hand"), nullptr);
}

TEST(SkeletonTemplates, AUserTemplateReplacesItsLabelWholeAndAddsNewLabels)
{
    Json config = shipped_default_config();
    const Json user = yaml_to_json("skeletons: {person: {keypoints: [head, tail]}, hand: {keypoints: [wrist]}}");
    update_dict(config, user, validate_config_item);
    const Skeletons merged = Skeletons::fromConfig(config["skeletons"]);
    // Shipped labels come first and new ones follow; replacing person doesn't move it.
    EXPECT_EQ(merged.labels(), (QStringList {"person", "hand"}));
    // Replacement must be whole: the shipped edges refer to 17 keypoints, and most of those
    // indices would be out of range for these two.
    EXPECT_EQ(merged.find("person")->keypoints, (QStringList {"head", "tail"}));
    EXPECT_TRUE(merged.find("person")->edges.isEmpty()); // nothing of the shipped person is kept
    EXPECT_EQ(merged.find("hand")->size(), 1);
}

TEST(SkeletonTemplates, AWrongUserTemplateFailsTheMerge)
{
    Json config = shipped_default_config();
    // With one keypoint the sole valid index is 0. The edge would suit the shipped person, so the
    // failure shows that the user's template is checked on its own.
    const Json user = yaml_to_json("skeletons: {person: {keypoints: [a], edges: [[0, 1]]}}");
    // The validator's exception has to leave update_dict; a merge that skipped the bad entry would
    // hide the mistake from the user.
    EXPECT_THROW(update_dict(config, user, validate_config_item), std::invalid_argument);
}

} // namespace
} // namespace markora
