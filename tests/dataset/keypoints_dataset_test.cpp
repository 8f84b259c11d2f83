// Keypoints shapes in the dataset utilities: label images leave them out, check and lint hold
// them to their template, statistics count them by name and visibility.
#include "core/config.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"
#include "dataset/check_failed.h"
#include "dataset/label_document.h"
#include "dataset/label_lint.h"
#include "dataset/label_rewrite.h"
#include "dataset/label_stats.h"
#include "dataset/labelfile_check.h"
#include "dataset/shape_raster.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>

using namespace markora;

namespace {

/// An 8 x 6 image labelled with a polygon and the keypoints of the same hand (group 1).
Json handScene()
{
    // The order of the shapes matters: withKeypoints changes entry 1, and the expected faults name
    // shape 1. The thumb has visibility 0 and sits at [0, 0], the usual place for a point that was
    // not labelled.
    return Json::parse(R"({"version": "5.1.1", "flags": {}, "shapes": [
        {"label": "hand", "points": [[1, 1], [5, 1], [5, 4]], "group_id": 1, "shape_type": "polygon", "flags": {}},
        {"label": "hand", "points": [[2, 2], [0, 0], [4, 3]], "group_id": 1, "shape_type": "keypoints",
         "flags": {}, "visibility": [2, 0, 1]}],
        "imagePath": "hand.png", "imageData": null, "imageHeight": 6, "imageWidth": 8})");
}

class KeypointsDatasetTest : public ::testing::Test
{
protected:
    // The installed templates are shared by the whole process, not held by the fixture. Each test
    // therefore starts by setting its own, and TearDown puts the shipped ones back so that later
    // tests do not see these.
    void SetUp() override
    {
        // The order of the names gives each keypoint its index: in the scene's visibility [2, 0,
        // 1] the wrist is visible, the thumb unlabelled and the index finger hidden.
        Skeletons::install(Skeletons::fromConfig(yaml_to_json("{hand: {keypoints: [wrist, thumb, index]}}")));
        ASSERT_TRUE(dir.isValid());
        // Name and size must match imagePath, imageWidth and imageHeight of the scene, since the
        // label files are checked beside this image.
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(dir.filePath("hand.png")));
    }
    void TearDown() override { Skeletons::install(Skeletons::fromConfig(shipped_default_config()["skeletons"])); }

    // The file is closed when the local QFile goes out of scope, so callers get a path whose
    // content is complete. WriteOnly truncates, which lets a test write the same name again and
    // again.
    QString write(const QString& name, const Json& doc)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(doc.dump(2)));
        return file.fileName();
    }

    QTemporaryDir dir;
};

/// `handScene` with its keypoints entry changed.
Json withKeypoints(const std::function<void(Json&)>& change)
{
    // Works on a fresh copy, so a change in one case cannot leak into the next.
    Json doc = handScene();
    change(doc["shapes"][1]);
    return doc;
}

} // namespace

TEST_F(KeypointsDatasetTest, LabelImagesLeaveKeypointsOut)
{
    const Json scene = handScene();
    Json polygonOnly = scene["shapes"];
    // Removes the keypoints entry, which leaves the image that the full scene must reproduce pixel
    // for pixel.
    polygonOnly.erase(1);
    const LabelNameToValue values {{"_background_", 0}, {"hand", 1}};
    const auto [cls, ins] = shapes_to_label({6, 8}, scene["shapes"], values);
    const auto [clsPolygon, insPolygon] = shapes_to_label({6, 8}, polygonOnly, values);
    EXPECT_EQ(cv::countNonZero(cls != clsPolygon), 0);
    EXPECT_EQ(cv::countNonZero(ins != insPolygon), 0);
    // The wrist at (2, 2) lies outside the polygon: no disc of it is drawn.
    EXPECT_EQ(cls.at<int>(3, 2), 0);
}

TEST_F(KeypointsDatasetTest, CheckAndLintHoldKeypointsToTheirTemplate)
{
    struct Case
    {
        const char* name;
        Json doc;
        // Worded as lint reports it; the check puts "shape 1: " in front of the same text.
        const char* fault; // nullptr: sound
    };
    // Each unsound case changes one thing in the sound scene, so exactly one finding is expected
    // for it.
    const Case cases[] = {
        {"sound, an unlabelled point at [0, 0]", handScene(), nullptr},
        {"a point short", withKeypoints([](Json& s) { s["points"].erase(2); }),
            "keypoints shape 'hand' has 2 points; its template has 3"},
        {"visibility 5", withKeypoints([](Json& s) { s["visibility"][0] = 5; }),
            "keypoints shape 'hand': visibility 5 of keypoint 0 (wrist) is not 0, 1 or 2"},
        {"no visibility", withKeypoints([](Json& s) { s.erase("visibility"); }),
            "keypoints shape 'hand' needs 'visibility', a list of 3 values 0, 1 or 2"},
        {"no template", withKeypoints([](Json& s) { s["label"] = "paw"; }),
            "keypoints shape 'paw' has no skeleton template (add one under 'skeletons' in the configuration)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write("hand.json", c.doc);
        LintOptions fix;
        // Repair is switched on so that the last expectation of the loop means something: lint was
        // allowed to fix the shape and still left it.
        fix.fix = true;
        const LintResult lint = lint_label_data(c.doc, QSize(8, 6), fix);
        if (!c.fault) {
            EXPECT_NO_THROW(assert_labelfile_sanity(file));
            // The streamed message is evaluated only if the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(lint.findings.empty()) << lint.findings.front().message;
            continue;
        }
        try {
            assert_labelfile_sanity(file);
            // Reached only if the check did not throw; without it a check that accepts the fault
            // would go unnoticed.
            ADD_FAILURE() << "check passed";
        } catch (const CheckFailed& e) {
            EXPECT_EQ(e.reason(), std::string("shape 1: ") + c.fault);
        }
        // An ASSERT, because the lines below read the first finding.
        ASSERT_EQ(lint.findings.size(), 1u);
        EXPECT_EQ(lint.findings[0].code, lint_code::BAD_KEYPOINTS);
        EXPECT_EQ(lint.findings[0].shape, 1);
        EXPECT_EQ(lint.findings[0].message, c.fault);
        EXPECT_FALSE(lint.fixed); // nothing here is safe to repair
    }
}

TEST_F(KeypointsDatasetTest, CheckIgnoresWhereUnlabelledKeypointsSitButNotHiddenOnes)
{
    // Point 1 is the thumb with visibility 0, so its place far outside the 8 x 6 image has no
    // meaning and is accepted.
    const Json outside = withKeypoints([](Json& s) { s["points"][1] = {50, 50}; });
    EXPECT_NO_THROW(assert_labelfile_sanity(write("a.json", outside)));
    // Point 2 has visibility 1: hidden but labelled, so its position counts and must lie within
    // the image.
    const Json hiddenOutside = withKeypoints([](Json& s) { s["points"][2] = {50, 50}; });
    EXPECT_THROW(assert_labelfile_sanity(write("b.json", hiddenOutside)), CheckFailed);
}

TEST_F(KeypointsDatasetTest, StatsCountKeypointsByNameAndVisibility)
{
    LabelStats total;
    // The visibilities of the three files are [2, 0, 1], [2, 2, 0] and [7, 2, 0].
    for (const Json& doc : {handScene(), withKeypoints([](Json& s) {
                                s["visibility"] = {2, 2, 0};
                            }),
             withKeypoints([](Json& s) {
                 s["visibility"] = {7, 2, 0};
             })}) {
        // Each file gets statistics of its own that are then merged, so the totals below cover
        // both add and merge.
        LabelStats one;
        one.add(LabelDocument::read(write("s.json", doc)));
        total.merge(one);
    }
    const KeypointCounts& counts = total.labels.at("hand").keypoints;
    // (unlabelled, hidden, visible); the third file's keypoints are unsound and not counted.
    EXPECT_EQ(counts.at("wrist"), (std::array<long long, 3> {0, 0, 2}));
    // The thumb is 0 in the first file and 2 in the second. The third file's thumb is a valid 2
    // but is not added: one bad value leaves out the keypoints of the whole shape.
    EXPECT_EQ(counts.at("thumb"), (std::array<long long, 3> {1, 0, 1}));
    EXPECT_EQ(counts.at("index"), (std::array<long long, 3> {1, 1, 0}));
    // The unsound shape still counts as a shape of its type, hence 3 and not 2.
    EXPECT_EQ(total.labels.at("hand").by_type.at("keypoints"), 3);
}

TEST_F(KeypointsDatasetTest, RelabellingKeepsKeypointsToATemplateOfTheirCountOrLeavesTheFile)
{
    // Replaces the set from SetUp. Beside hand, paw has the same number of keypoints and eye has
    // one fewer; cat is missing, so both reasons for refusal can occur.
    Skeletons::install(Skeletons::fromConfig(yaml_to_json("{hand: {keypoints: [wrist, thumb, index]}, paw: {keypoints: "
                                                          "[heel, toe, claw]}, eye: {keypoints: [in, out]}}")));
    const QString path = write("hand.json", handScene());
    // Opens the file anew on each call, so it shows what is on disk at that moment.
    const auto bytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    const struct
    {
        const char* to;
        const char* reason;
    } refused[] = {
        {"eye", "shapes[1]: keypoints shape 'eye' has 3 points; its template has 2"},
        {"cat", "shapes[1]: keypoints shape 'cat' has no skeleton template"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.to);
        const RelabelOutcome outcome = relabel_label_file(path, {{"hand", c.to}}, nullptr, true, false);
        EXPECT_EQ(outcome.kind, RelabelOutcome::Failed);
        // rfind with position 0 finds the text only at the very start, so this tests a prefix and
        // the reason may go on after it.
        EXPECT_EQ(outcome.reason.rfind(c.reason, 0), 0u) << outcome.reason;
        // The polygon alone could have taken the new name, but one refused shape must leave the
        // whole file untouched, byte for byte.
        EXPECT_EQ(bytes(), before);
    }

    const RelabelOutcome outcome = relabel_label_file(path, {{"hand", "paw"}}, nullptr, true, false);
    ASSERT_EQ(outcome.kind, RelabelOutcome::Changed) << outcome.reason;
    // The polygon and the keypoints both carried the label hand.
    EXPECT_EQ(outcome.shapes, 2u);
    const LabelDocument doc = LabelDocument::read(path);
    for (const Json& entry : doc.data["shapes"])
        EXPECT_EQ(entry["label"], "paw");
    EXPECT_NO_THROW(assert_labelfile_sanity(path)); // what the reader takes
}
