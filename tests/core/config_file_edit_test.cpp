// Settings changed in a configuration file as a hand edit would change them: only the lines of
// the changed entries differ, and the file reads back as the old settings with those entries new.
#include "core/config.h"
#include "core/config_file_edit.h"
#include "core/yaml_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace markora {
namespace {

// One row of the table below: the edit of `entries` in the section "shortcuts" must turn `before`
// into exactly `after`, byte for byte. Line breaks count too, so a row can show what happens to
// "\r\n" or to a last line without a break.
struct EditCase
{
    // Printed when a row fails, since the loop runs all the rows in one test.
    const char* what;
    std::string before;
    // A null value here is written as `null`; it does not remove the key.
    ConfigEntries entries;
    std::string after;
};

TEST(ConfigFileEdit, ChangesOnlyTheLinesOfTheChangedEntries)
{
    const EditCase cases[] = {
        {"a value in place, its comment kept",
            "# my settings\nauto_save: true\nshortcuts:\n  quit: Ctrl+Q   # never lose this\n  save: Ctrl+S\n",
            {{"quit", "Ctrl+Alt+Q"}},
            "# my settings\nauto_save: true\nshortcuts:\n  quit: Ctrl+Alt+Q # never lose this\n  save: Ctrl+S\n"},
        {"a missing entry at the section's end, in its indentation, before what follows",
            "shortcuts:\n    quit: Ctrl+Q\n\n# the canvas\ncanvas:\n  num_backups: 10\n", {{"save", "F2"}},
            "shortcuts:\n    quit: Ctrl+Q\n    save: F2\n\n# the canvas\ncanvas:\n  num_backups: 10\n"},
        {"a block list replaced by one line", "shortcuts:\n  open_next:\n    - D\n    - Ctrl+Shift+D\n  quit: Ctrl+Q\n",
            {{"open_next", Json::array({"F3", "PgDown"})}}, "shortcuts:\n  open_next: [F3, PgDown]\n  quit: Ctrl+Q\n"},
        {"a list written at the key's own indentation",
            "shortcuts:\n  open_next:\n  - D\n  - Ctrl+Shift+D\n  quit: Ctrl+Q\n", {{"open_next", nullptr}},
            "shortcuts:\n  open_next: null\n  quit: Ctrl+Q\n"},
        {"no section yet, no final line break", "auto_save: true", {{"save", "Ctrl+Alt+S"}, {"quit", nullptr}},
            "auto_save: true\nshortcuts:\n  save: Ctrl+Alt+S\n  quit: null\n"},
        {"an empty file", "", {{"save", "F2"}}, "shortcuts:\n  save: F2\n"},
        {"a null section becomes a mapping", "shortcuts: null # none\nkeep_prev: false\n", {{"save", "F2"}},
            "shortcuts: # none\n  save: F2\nkeep_prev: false\n"},
        {"texts that YAML would read as something else are quoted", "shortcuts:\n  save: Ctrl+S\n",
            {{"save", "1"}, {"zoom_in", Json::array({"Ctrl++", "Ctrl+,"})}, {"quit", "#"}},
            "shortcuts:\n  save: \"1\"\n  zoom_in: [Ctrl++, \"Ctrl+,\"]\n  quit: \"#\"\n"},
        {"a section written on one line becomes a block", "shortcuts: {quit: Ctrl+Shift+Q}  # mine\n", {{"save", "F2"}},
            "shortcuts: # mine\n  quit: Ctrl+Shift+Q\n  save: F2\n"},
        {"Windows line ends stay", "shortcuts:\r\n  save: Ctrl+S\r\n", {{"save", "F2"}},
            "shortcuts:\r\n  save: F2\r\n"},
    };
    for (const EditCase& c : cases) {
        // Text goes in and text comes out, so the table needs no file on disk;
        // `write_config_entries` is tested on real files further down.
        const std::string after = with_config_entries(c.before, "shortcuts", c.entries);
        EXPECT_EQ(after, c.after) << c.what;
        // The second check is independent of the layout: the old text is parsed, changed as plain
        // data and compared with the parsed result. An empty text stands for an empty mapping, so
        // that there is an object to put the section in.
        Json expected = yaml_to_json(c.before.empty() ? "{}" : c.before);
        // Looking up a missing key in a mutable Json adds it as null, so a missing section and
        // `shortcuts: null` both arrive here as null and become an empty object.
        if (!expected["shortcuts"].is_object())
            expected["shortcuts"] = Json::object();
        // The entries are assigned whole: a list replaces the old list instead of being joined to
        // it.
        for (const auto& [key, value] : c.entries)
            expected["shortcuts"][key] = value;
        EXPECT_EQ(yaml_to_json(after), expected) << c.what;
    }
}

TEST(ConfigFileEdit, TheShippedFileChangesInOneLine)
{
    (void)shipped_default_config(); // registers the resource
    // The path starting with ":/" names a file compiled into the program, which can be opened only
    // once its resource is registered.
    QFile shipped(QStringLiteral(":/config/default_config.yaml"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const std::string before = shipped.readAll().toStdString();
    const std::string after = with_config_entries(before, "shortcuts", {{"save", "Ctrl+Alt+S"}});
    std::string expected = before;
    // The line break and two spaces in front and the line break behind make this match one whole
    // line, so neither a key such as `save_as` nor a longer value can be hit.
    const std::size_t at = expected.find("\n  save: Ctrl+S\n");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of the text searched for: a line break, two spaces, "save: Ctrl+S" with its
    // 12 characters, and a line break. Both breaks are part of the replacement, so the
    // neighbouring lines stay as they are.
    expected.replace(at, 16, "\n  save: Ctrl+Alt+S\n");
    EXPECT_EQ(after, expected);
}

TEST(ConfigFileEdit, RefusesFormsOnlyAHandEditCanChange)
{
    // Each text is given the same harmless edit, so it is the form of the text that causes the
    // exception and not the new value.
    const char* const refused[] = {
        "shortcuts: [a, b]\n",
        "shortcuts: {save: Ctrl+S,\n  quit: Ctrl+Q}\n", // a mapping over several lines
        "- a list\n", // no mapping of settings
        "shortcuts:\n  save: [Ctrl+S\n", // no YAML
        "shortcuts:\n  ? save\n  : Ctrl+S\n", // a complex key the lines do not show
    };
    for (const char* text : refused)
        EXPECT_THROW(with_config_entries(text, "shortcuts", {{"save", "F2"}}), std::runtime_error) << text;
}

TEST(ConfigFileEdit, WritesTheFileOrLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rc"));
    // The directory is new and holds no "rc" yet: the first write has to create the file along
    // with the section.
    write_config_entries(path, "shortcuts", {{"save", "F2"}});
    QFile made(path);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll().toStdString(), "shortcuts:\n  save: F2\n");
    made.close();

    // A section in list form, as in the refused texts above, this time in a file on disk.
    const QByteArray listForm("shortcuts: [save, Ctrl+S]\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(listForm);
    // Closing flushes what QFile still buffers; otherwise the next call might read an incomplete
    // file.
    file.close();
    EXPECT_THROW(write_config_entries(path, "shortcuts", {{"save", "F2"}}), std::runtime_error);
    // Opened again by its path after the exception, so the comparison sees what is on disk now,
    // whether or not the file was touched.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), listForm);
}

} // namespace
} // namespace markora
