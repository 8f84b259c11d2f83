/*
 * Checks how the configuration is put together: single values are checked, one mapping is merged
 * into another, and the whole is built from the shipped defaults, a user layer and the arguments.
 * Most input is YAML text turned into Json by `yaml_to_json`, so that the tables look like the
 * files a user writes. The tests of the build share a fixture that points HOME at a temporary
 * directory, because the defaults are also saved there as a user file. Messages are read through a
 * `LogCapture`, which has to exist before the call whose records a test looks for.
 */
#include "core/config.h"
#include "core/image_limit.h"
#include "core/logger.h"
#include "core/yaml_reader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/file_bytes.h"
#include "support/stderr_capture.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace markora {
using test::readFile;
using test::writeFile;

namespace {

// ---- Checks ----

struct CheckCase
{
    // The key the value is checked under. It selects the rule; the value alone decides nothing, as
    // the rows for `flags` and `auto_save` show.
    const char* key;
    // YAML source and not a finished value, so its spelling sets the type: `5` is a number, `true`
    // a boolean, `~` and `null` are both null, and `''` is an empty text.
    const char* valueYaml;
    const char* message; // nullptr: accepted
};

// Holds no state of its own; it ties the table of `CheckCase` rows to the test body, which runs
// once for each row.
class ValidateConfigItemTest : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(ValidateConfigItemTest, RefusesOnlyTheListedValues)
{
    const CheckCase& c = GetParam();
    // The text becomes the value of a mapping with one key: "[a, b, a]" is parsed as "v: [a, b,
    // a]", and `["v"]` takes the list out again.
    const Json value = yaml_to_json(std::string("v: ") + c.valueYaml)["v"];
    // Without a message the value has to pass, and the return keeps the row away from the part
    // that expects an exception.
    if (!c.message) {
        EXPECT_NO_THROW(validate_config_item(c.key, value)) << c.key << " " << c.valueYaml;
        return;
    }
    // A try block instead of EXPECT_THROW, because the wording is compared as well. An exception
    // of another type is not caught here and fails the row through the test framework.
    try {
        validate_config_item(c.key, value);
        // Reached only if the check let the value through.
        ADD_FAILURE() << "accepted " << c.key << " " << c.valueYaml;
    } catch (const std::invalid_argument& e) {
        // The whole message has to match, since a user sees it as the reason why the program does
        // not start with the setting.
        EXPECT_STREQ(e.what(), c.message);
    }
}

// The messages write values as Python does: True and None, texts bare on their own but quoted
// inside a list, and double quotes where the text holds an apostrophe. The allowed words are
// compared with their case, so "Exact" and "EN" are refused. For `labels` the message shows the
// full list and not just the repeated item. The row 18446744073709551615 is 2^64 - 1: a positive
// integer, yet refused.
INSTANTIATE_TEST_SUITE_P(Checks, ValidateConfigItemTest,
    ::testing::Values(CheckCase {"validate_label", "exact", nullptr}, CheckCase {"validate_label", "null", nullptr},
        CheckCase {"validate_label", "true", "Unexpected value for config key 'validate_label': True"},
        CheckCase {"validate_label", "fuzzy", "Unexpected value for config key 'validate_label': fuzzy"},
        CheckCase {"validate_label", "Exact", "Unexpected value for config key 'validate_label': Exact"},
        CheckCase {"shape_color", "auto", nullptr}, CheckCase {"shape_color", "manual", nullptr},
        CheckCase {"shape_color", "~", nullptr},
        CheckCase {"shape_color", "red", "Unexpected value for config key 'shape_color': red"},
        CheckCase {"shape_color", "5", "Unexpected value for config key 'shape_color': 5"},
        CheckCase {"shape_color", "false", "Unexpected value for config key 'shape_color': False"},
        CheckCase {"shape_color", "[255, 0, 0]", "Unexpected value for config key 'shape_color': [255, 0, 0]"},
        CheckCase {"labels", "[cat, dog]", nullptr}, CheckCase {"labels", "null", nullptr},
        CheckCase {"labels", "[]", nullptr},
        CheckCase {"labels", "[a, b, a]", "Duplicates are detected for config key 'labels': ['a', 'b', 'a']"},
        CheckCase {
            "labels", "[\"it's\", \"it's\"]", "Duplicates are detected for config key 'labels': [\"it's\", \"it's\"]"},
        CheckCase {"labels", "[1, 1.5, 1, true, null]",
            "Duplicates are detected for config key 'labels': [1, 1.5, 1, True, None]"},
        CheckCase {"language", "en", nullptr}, CheckCase {"language", "zh_CN", nullptr},
        CheckCase {"language", "''", nullptr}, CheckCase {"language", "null", nullptr},
        CheckCase {"language", "fr", "Unexpected value for config key 'language': fr"},
        CheckCase {"language", "EN", "Unexpected value for config key 'language': EN"},
        CheckCase {"language", "[en]", "Unexpected value for config key 'language': ['en']"},
        CheckCase {"max_image_pixels", "1073741824", nullptr}, CheckCase {"max_image_pixels", "1", nullptr},
        CheckCase {"max_image_pixels", "0", "Unexpected value for config key 'max_image_pixels': 0"},
        CheckCase {"max_image_pixels", "-4", "Unexpected value for config key 'max_image_pixels': -4"},
        CheckCase {"max_image_pixels", "2.5", "Unexpected value for config key 'max_image_pixels': 2.5"},
        CheckCase {"max_image_pixels", "lots", "Unexpected value for config key 'max_image_pixels': lots"},
        CheckCase {"max_image_pixels", "null", "Unexpected value for config key 'max_image_pixels': None"},
        CheckCase {"max_image_pixels", "18446744073709551615",
            "Unexpected value for config key 'max_image_pixels': 18446744073709551615"},
        // Other keys are never refused.
        CheckCase {"flags", "[a, a]", nullptr}, CheckCase {"auto_save", "maybe", nullptr}));

// ---- Merge ----

using LogCapture = markora::test::StderrCapture;

// Counts the places where `part` begins in `text`, so that a test can tell one record from two.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa", at 0 and at 1.
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++n;
    return n;
}

// The start of the record for a key the target does not have; tests append the key, or search for
// the bare text to show that nothing was skipped.
const std::string kSkip = "Skipping unexpected key in config: ";

// Two mappings are merged key by key. In every other pairing the new value takes the place of the
// old one, whatever the types are.
TEST(UpdateDict, MergesIntoNestedMappingsAndReplacesEverythingElse)
{
    // The values cover the pairings: a list, a mapping two levels deep, a null, a mapping that
    // will become null, and a number that will become a mapping.
    Json target = yaml_to_json(R"(
labels: [a, b]
canvas: {double_click: close, num_backups: 10, crosshair: {polygon: false, rectangle: true}}
label_colors: null
fit_to_content: {row: false, column: true}
epsilon: 10.0
)");
    // `double_click` and `rectangle` are left out on purpose: keys the update does not mention
    // must keep their old values, at both depths.
    const Json update = yaml_to_json(R"(
canvas: {crosshair: {polygon: true}, num_backups: 3}
labels: [c]
label_colors: {cat: [1, 2, 3]}
fit_to_content: null
epsilon: {x: 1}
)");
    LogCapture log;
    update_dict(target, update, validate_config_item);
    // `cat` and `x` do not exist in the target either, but they arrive inside a value that
    // replaces a null and a number. There is no mapping to compare them with, so they are not
    // reported as unexpected.
    EXPECT_EQ(log.text().find(kSkip), std::string::npos);
    // Compared as text, since `==` on Json takes 10 and 10.0 for equal while their dumps differ.
    EXPECT_EQ(target.dump(),
        yaml_to_json(R"(
labels: [c]
canvas: {double_click: close, num_backups: 3, crosshair: {polygon: true, rectangle: true}}
label_colors: {cat: [1, 2, 3]}
fit_to_content: null
epsilon: {x: 1}
)")
            .dump());
}

// An unexpected key is dropped with a warning, and the merge goes on with the keys after it.
TEST(UpdateDict, SkipsUnexpectedKeysNamingOnlyTheKey)
{
    Json target = yaml_to_json("auto_save: false\ncanvas: {num_backups: 10}\n");
    LogCapture log;
    update_dict(
        target, yaml_to_json("foo: 1\ncanvas: {bar: 2, num_backups: 4}\nauto_save: true\n"), validate_config_item);
    const std::string out = log.text();
    // The colour reset follows the key directly, so this matches only if the record ends there.
    // With the value behind it, as in "foo: 1", the text would not be found.
    EXPECT_EQ(count(out, kSkip + "foo\033[0m"), 1u) << out;
    EXPECT_EQ(count(out, kSkip + "bar\033[0m"), 1u) << out;
    // Two in total: one record each for `foo` and `bar`, and none for the known keys.
    EXPECT_EQ(count(out, kSkip), 2u) << out;
    EXPECT_NE(out.find("WARNING"), std::string::npos);
    // `auto_save` comes after both unexpected keys in the update and is still merged, and neither
    // `foo` nor `bar` has been added.
    EXPECT_EQ(target.dump(), R"({"auto_save":true,"canvas":{"num_backups":4}})");
}

TEST(UpdateDict, ChecksEveryKeyAtEveryDepthBeforeMerging)
{
    Json target = yaml_to_json("canvas: {num_backups: 10}\nshape_color: auto\n");
    // A copy taken before the calls that must fail, to show that an exception leaves the target
    // untouched.
    const Json before = target;
    // The rule goes with the name of the key, not with its place: `shape_color` is no key of
    // `canvas`, and its value is refused there all the same, with an exception instead of a
    // skipped key.
    EXPECT_THROW(
        update_dict(target, yaml_to_json("canvas: {shape_color: red}"), validate_config_item), std::invalid_argument);
    // An unexpected key is still checked itself.
    EXPECT_THROW(update_dict(target, yaml_to_json("labels: [a, a]"), validate_config_item), std::invalid_argument);
    EXPECT_EQ(target, before);
    // Without a check anything is merged.
    update_dict(target, yaml_to_json("shape_color: red"));
    // The same value that `validate_config_item` refuses is taken here, so the checking is
    // entirely up to the function passed in.
    EXPECT_EQ(target["shape_color"], "red");
}

// ---- Building the configuration ----

const char* const kShortcutNames[] = {
    "quit",
    "open",
    "open_dir",
    "open_next",
    "open_prev",
    "next_page",
    "prev_page",
    "save",
    "save_as",
    "save_to",
    "delete_file",
    "close",
    "toggle_keep_prev_mode",
    "create_polygon",
    "create_rectangle",
    "create_circle",
    "create_line",
    "create_point",
    "create_linestrip",
    "create_ai_polygon_box",
    "create_scissors_polygon",
    "create_wand_polygon",
    "create_brush",
    "create_eraser",
    "create_keypoints",
    "edit_polygon",
    "delete_polygon",
    "duplicate_polygon",
    "copy_polygon",
    "paste_polygon",
    "undo",
    "redo",
    "undo_last_point",
    "remove_selected_point",
    "edit_label",
    "zoom_in",
    "zoom_out",
    "zoom_to_original",
    "fit_window",
    "fit_width",
};

/// Gives every test its own home directory, so ~/.markorarc is the test's own.
class ConfigHomeTest : public ::testing::Test
{
protected:
    // HOME has to be changed before the first call that builds a configuration, as the defaults
    // are saved below it.
    void SetUp() override
    {
        ASSERT_TRUE(_home.isValid());
        _savedHome = qgetenv("HOME");
        qputenv("HOME", _home.path().toLocal8Bit());
    }
    // The environment and the log level belong to the whole process, so a value left behind would
    // reach the next test. The level is reset here because one test raises it to Warning.
    void TearDown() override
    {
        qputenv("HOME", _savedHome);
        logging::setLevel(logging::Level::Info);
    }

    // Taken from the temporary directory and not from HOME, so it stays the same in the test that
    // changes HOME once more.
    QString home() const { return _home.path(); }
    // The place where the defaults are saved on first start; a test that wants its own user file
    // writes here before it calls `get_config`.
    QString rcPath() const { return QDir(home()).filePath(".markorarc"); }

    // The shipped file byte for byte, comments included, which a parsed and dumped configuration
    // would have lost.
    static QByteArray shippedDefaults()
    {
        get_default_config(); // makes sure the resource is registered
        QFile file(":/config/default_config.yaml");
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning bytes does not allow.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

private:
    // Removed with everything in it when the fixture is destroyed, after TearDown has pointed HOME
    // elsewhere.
    QTemporaryDir _home;
    QByteArray _savedHome;
};

// The keys matter beyond this test: a key missing from the defaults counts as unexpected in a user
// layer and is skipped, so a setting dropped from the shipped file could no longer be set by
// anyone.
TEST_F(ConfigHomeTest, DefaultsHoldEveryKeyWithPerLabelMapsOpen)
{
    const Json config = get_default_config();
    for (const char* key :
        {"auto_save", "display_label_popup", "store_data", "keep_prev", "keep_prev_scale", "keep_prev_brightness",
            "keep_prev_contrast", "logger_level", "language", "max_image_pixels", "flags", "label_flags", "labels",
            "file_search", "sort_labels", "validate_label", "default_shape_color", "shape_color",
            "shift_auto_shape_color", "label_colors", "shape", "flag_dock", "label_dock", "shape_dock", "file_dock",
            "show_label_text_field", "label_completion", "fit_to_content", "epsilon", "canvas", "shortcuts"})
        EXPECT_TRUE(config.contains(key)) << key;
    for (const char* key : {"line_color", "fill_color", "select_line_color", "select_fill_color", "vertex_fill_color",
             "hvertex_fill_color", "point_size"})
        EXPECT_TRUE(config["shape"].contains(key)) << key;
    // Four docks with four switches each. The type is checked and not the value, so a changed
    // default does not break the test.
    for (const char* dock : {"flag_dock", "label_dock", "shape_dock", "file_dock"})
        for (const char* key : {"show", "closable", "movable", "floatable"})
            EXPECT_TRUE(config[dock][key].is_boolean()) << dock << "." << key;
    for (const char* key : {"double_click", "num_backups", "crosshair"})
        EXPECT_TRUE(config["canvas"].contains(key)) << key;
    for (const char* type : {"polygon", "rectangle", "circle", "line", "point", "linestrip"})
        EXPECT_TRUE(config["canvas"]["crosshair"][type].is_boolean()) << type;
    // The same size together with the loop below means the two sets of names are equal: a shortcut
    // added on one side only shows up here.
    EXPECT_EQ(config["shortcuts"].size(), std::size(kShortcutNames));
    for (const char* name : kShortcutNames)
        EXPECT_TRUE(config["shortcuts"].contains(name)) << name;
    EXPECT_EQ(config["shortcuts"]["quit"], "Ctrl+Q");
    EXPECT_EQ(config["shortcuts"]["open"], "Ctrl+O");
    EXPECT_EQ(config["shortcuts"]["save"], "Ctrl+S");
    EXPECT_EQ(config["shortcuts"]["undo"], "Ctrl+Z");
    // Null is what keeps these two open: a mapping merged into null replaces it whole, with any
    // label names as keys. An empty mapping in its place would have each label skipped as
    // unexpected.
    EXPECT_TRUE(config["label_flags"].is_null());
    EXPECT_TRUE(config["label_colors"].is_null());
    EXPECT_EQ(config["max_image_pixels"], DEFAULT_MAX_IMAGE_PIXELS);
    // The shipped values pass the checks a user layer must pass.
    Json copy = config;
    // Merging the defaults into their own copy changes nothing but sends every key through the
    // check.
    EXPECT_NO_THROW(update_dict(copy, config, validate_config_item));
}

// Shortcuts are given as one text, a list of texts, or null. The loop brings the three forms
// together and collects the keys of all actions in one set.
TEST_F(ConfigHomeTest, DefaultShortcutsAreReadableAndNeverShared)
{
    const Json shortcuts = get_default_config()["shortcuts"];
    QSet<QString> seen;
    for (const auto& [name, value] : shortcuts.items()) {
        // A single value becomes a list of one, and null becomes [null], so one inner loop handles
        // each form.
        const Json texts = value.is_array() ? value : Json::array({value});
        for (const Json& text : texts) {
            // Null stands for an action without a key, so it takes no part in the comparison.
            if (text.is_null())
                continue;
            ASSERT_TRUE(text.is_string()) << name;
            // PortableText is the spelling that does not depend on the user's language or
            // platform, as a shared file needs.
            const QKeySequence sequence(QString::fromStdString(text.get<std::string>()), QKeySequence::PortableText);
            // One key combination: an empty text would give 0, and a sequence such as "Ctrl+K,
            // Ctrl+S" would give 2. It also makes the access to `sequence[0]` valid.
            ASSERT_EQ(sequence.count(), 1) << name << " " << text;
            // A misspelt key name may still be read together with its modifiers, so these are
            // masked out before the comparison with Key_unknown.
            EXPECT_NE(sequence[0] & ~Qt::KeyboardModifierMask, Qt::Key_unknown) << name << " " << text;
            // Written out again by Qt, so that two spellings of one combination, such as "ctrl+s"
            // and "Ctrl+S", count as the same.
            const QString canonical = sequence.toString(QKeySequence::PortableText);
            // Two actions on one key would make Qt trigger neither.
            EXPECT_FALSE(seen.contains(canonical)) << name << " reuses " << canonical.toStdString();
            seen.insert(canonical);
        }
    }
}

TEST_F(ConfigHomeTest, FirstStartCreatesAnEditableCopyAndReadsItBack)
{
    // The starting point of the test: with a file already there, the copy would not be made.
    ASSERT_FALSE(QFile::exists(rcPath()));
    LogCapture log;
    // The argument layer repeats the default level. It therefore changes nothing in the result,
    // which is compared with the plain defaults below.
    const Json config = get_config(rcPath(), Json {{"logger_level", "info"}});
    const std::string out = log.text();

    ASSERT_TRUE(QFile::exists(rcPath()));
    // A copy of the bytes and not a dump of the values, so that the comments are there for the
    // user who edits it.
    EXPECT_EQ(readFile(rcPath()), shippedDefaults());
    // Files in Qt resources are read-only, and a plain copy takes over their permissions; the copy
    // has to be made writable or the user could not edit it.
    EXPECT_TRUE(QFile::permissions(rcPath()) & QFileDevice::WriteOwner);
    EXPECT_EQ(config, get_default_config());
    EXPECT_NE(out.find("Loading config file from: " + rcPath().toStdString()), std::string::npos) << out;
    // The copy is read back as a user layer, so a record here would mean that the shipped file has
    // a key the defaults do not know.
    EXPECT_EQ(out.find(kSkip), std::string::npos) << out;
}

// The file is shorter than the shipped one and lacks nearly all keys; it must be neither replaced
// nor filled up.
TEST_F(ConfigHomeTest, ExistingUserFileIsNeverOverwritten)
{
    writeFile(rcPath(), "auto_save: true\n");
    const Json config = get_config(rcPath());
    EXPECT_EQ(readFile(rcPath()), "auto_save: true\n");
    EXPECT_TRUE(config["auto_save"].get<bool>());
}

// The section in the file holds one key, and the other shortcuts come from the defaults, since
// mappings are merged and not replaced.
TEST_F(ConfigHomeTest, OneShortcutInTheUserFileChangesOnlyThatShortcut)
{
    writeFile(rcPath(), "shortcuts: {quit: Ctrl+Shift+Q}\n");
    const Json config = get_config(rcPath());
    Json expected = get_default_config();
    expected["shortcuts"]["quit"] = "Ctrl+Shift+Q";
    EXPECT_EQ(config, expected);
}

TEST_F(ConfigHomeTest, LayersOverrideInOrder)
{
    // Three layers in the order defaults, file, arguments. `labels` and `sort_labels` stand in
    // both later layers, `auto_save` only in the file and `logger_level` only in the arguments.
    // The doubled backslash is C++ spelling: the file holds `cat-\d+`.
    writeFile(rcPath(), "labels: [cat, dog]\nsort_labels: true\nauto_save: true\nlabel_flags: {cat-\\d+: [fat]}\n");
    const Json args = yaml_to_json("logger_level: warning\nsort_labels: false\nlabels: [bird]\n");
    const Json config = get_config(rcPath(), args);
    // Lists are replaced and not joined: the cat and dog of the file are gone.
    EXPECT_EQ(config["labels"], Json::array({"bird"}));
    EXPECT_FALSE(config["sort_labels"].get<bool>());
    EXPECT_TRUE(config["auto_save"].get<bool>());
    EXPECT_EQ(config["logger_level"], "warning");
    // A pattern as a key passes because `label_flags` is null in the defaults. The backslash is
    // doubled here by the JSON dump.
    EXPECT_EQ(config["label_flags"].dump(), R"({"cat-\\d+":["fat"]})");
}

TEST_F(ConfigHomeTest, YamlMappingTextIsUsedWithoutReadingTheUserFile)
{
    // This text cannot be parsed, so reading the user file would end the test with an exception
    // instead of going unnoticed.
    writeFile(rcPath(), "{ this is not yaml");
    LogCapture log;
    // The same parameter takes a path or YAML text. A text that is a mapping is the layer itself.
    const Json config = get_config(QStringLiteral("{auto_save: true, labels: [a]}"));
    EXPECT_EQ(log.text().find("Loading config file from"), std::string::npos);
    EXPECT_TRUE(config["auto_save"].get<bool>());
    EXPECT_EQ(config["labels"], Json::array({"a"}));
}

TEST_F(ConfigHomeTest, WithoutArgumentsTheResultIsTheDefaults)
{
    EXPECT_EQ(get_config(), get_default_config());
}

// Neither text holds a value. Both count as a mapping without keys, while a list or a number in
// the same place is refused.
TEST_F(ConfigHomeTest, EmptyOrCommentOnlyUserFileIsAnEmptyLayer)
{
    for (const char* content : {"", "# nothing yet\n"}) {
        writeFile(rcPath(), content);
        EXPECT_EQ(get_config(rcPath()), get_default_config());
    }
}

TEST_F(ConfigHomeTest, PathWithYamlSpecialCharactersIsStillAPath)
{
    // Brackets and braces have a meaning in YAML, but the whole text starts with a slash and is no
    // mapping, so it has to be taken as a path.
    const QString path = QDir(home()).filePath("[odd] {name}.yaml");
    writeFile(path, "auto_save: true\n");
    EXPECT_TRUE(get_config(path)["auto_save"].get<bool>());
}

// A layer that cannot be read ends the build instead of being left out, so a user does not go on
// unknowingly with the defaults. The message has to say which file is at fault and why.
TEST_F(ConfigHomeTest, BadLayersEndTheBuildNamingTheFileAndReason)
{
    struct Case
    {
        const char* content; // nullptr: no file at all
        // A part of the message; the rest, such as the path, differs from run to run.
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, "No such file or directory"},
        {"{a: [b\n", "invalid YAML"},
        {"- a\n- b\n", "does not hold a mapping"},
        {"42\n", "does not hold a mapping"},
        {"a: !!python/name:os.system\n", "could not determine a constructor"},
        {",\n", "line 1, column 1: unexpected ','"},
        {"auto_save: true\n---\nauto_save: false\n", "expected a single document"},
    };
    const QString path = QDir(home()).filePath("user.yaml");
    for (const Case& c : cases) {
        // Removed first because all the cases use one path: otherwise the case without a file
        // would depend on its place in the table.
        QFile::remove(path);
        if (c.content)
            writeFile(path, c.content);
        try {
            get_config(path);
            ADD_FAILURE() << "accepted " << (c.content ? c.content : "(missing)");
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // One line, even when the reason comes from the YAML parser, so that it fits one log
            // record.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// Kind and size are looked at before the content. Opening a pipe without a writer would block, and
// /dev/zero has no end, so reading either one would hang the program.
TEST_F(ConfigHomeTest, OnlyRegularFilesOfAtMostOneMebibyteAreRead)
{
    const QString fifo = QDir(home()).filePath("fifo.yaml");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A link is judged by what it points to, so the pipe is refused through it as well.
    const QString link = QDir(home()).filePath("link.yaml");
    ASSERT_TRUE(QFile::link(fifo, link));
    const QString large = QDir(home()).filePath("large.yaml");
    // The first line has 16 bytes, so the file has 1048592 bytes, 16 over the limit. The filler is
    // one long comment: the size alone is the reason for refusing it.
    writeFile(large, "auto_save: true\n" + QByteArray(1 << 20, '#'));
    const QString justRight = QDir(home()).filePath("right.yaml");
    // 16 + (1048576 - 16) = 1048576 bytes, exactly the limit, which still has to be accepted.
    writeFile(justRight, "auto_save: true\n" + QByteArray((1 << 20) - 16, '#'));

    struct Case
    {
        QString path;
        const char* reason;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {link, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {home(), "not a regular file"},
        {large, "larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        try {
            get_config(c.path);
            ADD_FAILURE() << "accepted " << c.path.toStdString();
        } catch (const std::runtime_error& e) {
            // The complete message, path included. The link is named by its own path and not by
            // its target's.
            EXPECT_EQ(std::string(e.what()), "cannot read config file '" + c.path.toStdString() + "': " + c.reason);
        }
    }
    EXPECT_TRUE(get_config(justRight)["auto_save"].get<bool>());
}

// Refused values are reported as `std::invalid_argument`. That is not a `std::runtime_error`, the
// type used for files that cannot be read, so a caller can tell the two apart but has to catch
// both.
TEST_F(ConfigHomeTest, RefusedValuesEndTheBuildWithTheirMessage)
{
    writeFile(rcPath(), "shape_color: red\n");
    try {
        get_config(rcPath());
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unexpected value for config key 'shape_color': red");
    }
    // A valid file this time, so the exception can come only from the arguments.
    writeFile(rcPath(), "labels: [a, b]\n");
    try {
        get_config(rcPath(), yaml_to_json("labels: [x, y, x]"));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        // The list shown is the one from the arguments, the layer at fault, and not the labels of
        // the file.
        EXPECT_STREQ(e.what(), "Duplicates are detected for config key 'labels': ['x', 'y', 'x']");
    }
}

TEST_F(ConfigHomeTest, UnwritableHomeWarnsAndTheMissingUserFileEndsTheBuild)
{
    // A home below a regular file can never be created, whoever runs the test.
    writeFile(QDir(home()).filePath("file"), "x");
    const QString badHome = QDir(home()).filePath("file/home");
    // HOME is changed a second time here; TearDown still puts back the value saved before the
    // test.
    qputenv("HOME", badHome.toLocal8Bit());
    const QString badRc = badHome + "/.markorarc";

    LogCapture log;
    // The defaults do not depend on the copy in the home directory, so failing to save it is worth
    // a warning and no more.
    EXPECT_NO_THROW(get_default_config());
    EXPECT_NE(log.text().find("Failed to save config: " + badRc.toStdString()), std::string::npos);

    // Asked for explicitly, the same missing file is an error: the path was given as a layer and
    // cannot be read.
    try {
        get_config(badRc);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(badRc.toStdString()), std::string::npos) << e.what();
    }
}

TEST_F(ConfigHomeTest, WarningLevelHidesTheLoadingRecordButNotSkippedKeys)
{
    writeFile(rcPath(), "foo: 1\n");
    // Set before the capture starts; TearDown sets it back to Info.
    logging::setLevel(logging::Level::Warning);
    LogCapture log;
    get_config(rcPath());
    const std::string out = log.text();
    // The record about loading is below Warning and is filtered out. A skipped key is a warning
    // itself, so a user who wants a quiet log still learns of a misspelt setting.
    EXPECT_EQ(out.find("Loading config file from"), std::string::npos) << out;
    EXPECT_NE(out.find(kSkip + "foo"), std::string::npos) << out;
}

} // namespace
} // namespace markora
