/*
 * Sets entries of one top-level YAML section by editing lines of text instead of writing the whole
 * document anew. The text is held in two forms: a Json of the expected settings, and Lines, in
 * which findSection locates the section and setEntry changes one entry at a time. Each change is
 * made in both, and at the end the joined lines are parsed again and must equal the Json. That
 * comparison lets the line scanner get by with simple YAML, since a misread form ends in an
 * exception. The indexes in Section point into Lines and must move with every insertion and
 * removal.
 */
#include "core/config_file_edit.h"

#include "core/file_io.h"
#include "core/yaml_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace markora {

namespace {

// The same bound the configuration reader applies: a larger file is no settings file.
constexpr qint64 kMaxConfigFileBytes = 1 << 20;

// ---- Values as YAML text ----

/// `value` written by yaml-cpp's emitter; quoted when the plain form would read back as
/// something else (a shortcut "1" is a text, not a number).
std::string scalarText(const std::string& value)
{
    YAML::Emitter plain;
    plain << value;
    const std::string text = plain.c_str();
    // Compares type as well as content, so a text that would come back as a number or another kind
    // of value fails and is quoted.
    if (yaml_to_json(text) == Json(value))
        return text;
    YAML::Emitter quoted;
    quoted << YAML::DoubleQuoted << value;
    // The emitter owns these characters; the returned string copies them before the emitter is
    // destroyed.
    return quoted.c_str();
}

// Expects a list of texts, which valueText checks first, because get<std::string>() throws on any
// other item. The quoting manipulator holds for the next item alone and is therefore repeated in
// the loop.
std::string sequenceText(const Json& values, bool quoteAll)
{
    YAML::Emitter out;
    out << YAML::Flow << YAML::BeginSeq;
    for (const Json& item : values) {
        if (quoteAll)
            out << YAML::DoubleQuoted;
        out << item.get<std::string>();
    }
    out << YAML::EndSeq;
    return out.c_str();
}

std::string valueText(const Json& value)
{
    if (value.is_null())
        return "null";
    if (value.is_string())
        return scalarText(value.get<std::string>());
    // An empty list passes this test too, as all_of is true when there is nothing to check.
    if (value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); })) {
        const std::string plain = sequenceText(value, false);
        // Quoting is all or nothing: in the list "1", "a" the first item would read back as a
        // number, so both are quoted.
        return yaml_to_json(plain) == value ? plain : sequenceText(value, true);
    }
    throw std::invalid_argument("a configuration entry written here is a text, a list of texts or null");
}

// ---- Lines ----

int indentOf(const std::string& line)
{
    // Counts blanks and stops at a tab, so a line indented by a tab has indent 0. A line of blanks
    // gives its full length.
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? static_cast<int>(line.size()) : static_cast<int>(first);
}

bool isBlankOrComment(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

/// Where a trailing comment starts: a '#' after a blank, outside quotes; npos for none.
std::size_t commentStart(const std::string& line, std::size_t from)
{
    // In "quit: Ctrl+# # note", scanned from 5, the '#' at 11 follows a '+' and belongs to the
    // value, so the result is 13. A doubled '' inside single quotes closes and reopens the quote,
    // which leaves the state right.
    char quote = 0;
    for (std::size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return i;
        }
    }
    return std::string::npos;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// A mapping entry's line split at its key: the key and what follows the colon.
struct EntryLine
{
    std::string key;
    // Index just past the colon: 7 for "  quit: Ctrl+Q".
    std::size_t valueStart = 0;
};

/// The entry a line starts at exactly `indent` blanks, bare or quoted key; none for any other line.
std::optional<EntryLine> entryAt(const std::string& line, int indent)
{
    if (isBlankOrComment(line) || indentOf(line) != indent)
        return std::nullopt;
    // The test above guarantees a character at this index, since a line that is not blank has its
    // first non-blank one exactly at `indent`.
    std::size_t at = static_cast<std::size_t>(indent);
    std::string key;
    if (line[at] == '"' || line[at] == '\'') {
        // The key is taken as raw text between the quotes, so one spelled with escapes does not
        // match its parsed name.
        const std::size_t close = line.find(line[at], at + 1);
        if (close == std::string::npos)
            return std::nullopt;
        key = line.substr(at + 1, close - at - 1);
        at = close + 1;
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at >= line.size() || line[at] != ':')
            return std::nullopt;
    } else {
        // The first colon must end the line or be followed by a blank or tab. "a:b: 1" therefore
        // gives no entry rather than a key cut at the wrong colon.
        const std::size_t colon = line.find(':', at);
        if (colon == std::string::npos
            || (colon + 1 < line.size() && line[colon + 1] != ' ' && line[colon + 1] != '\t'))
            return std::nullopt;
        key = trimmed(line.substr(at, colon - at));
        at = colon;
    }
    return EntryLine {key, at + 1};
}

struct Lines
{
    std::vector<std::string> lines;
    std::string eol = "\n";
    bool endsWithEol = true;

    explicit Lines(const std::string& text)
    {
        if (text.empty())
            return;
        std::size_t from = 0;
        // "a\nb\n" gives the lines a and b with endsWithEol true, because the last search starts
        // at the very end; "a\nb" gives the same lines with false.
        while (from <= text.size()) {
            const std::size_t end = text.find('\n', from);
            if (end == std::string::npos) {
                if (from < text.size())
                    lines.push_back(text.substr(from));
                endsWithEol = from == text.size();
                break;
            }
            lines.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        // The first line decides the ending that joined() writes everywhere, inserted lines
        // included. It has to be looked at before the loop below strips the '\r'.
        if (!lines.empty() && !lines.front().empty() && lines.front().back() == '\r')
            eol = "\r\n";
        for (std::string& line : lines)
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
    }

    std::string joined() const
    {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            if (i + 1 < lines.size() || endsWithEol)
                text += eol;
        }
        return text;
    }
};

// ---- The section ----

/// Where the section's entries are: its own line and its last line of content.
struct Section
{
    std::size_t header;
    // Equal to `header` while the section has no entries.
    std::size_t last;
    // Applies when there is no entry to copy the indentation from.
    int indent = 2;
};

std::string valueText(const Json& value);

/// The section's entries as block lines, for a section written on one line: `{quit: Ctrl+Q}`.
std::vector<std::string> blockLines(const Json& entries, const std::string& section)
{
    // Each value then goes through valueText, so a section on one line that holds a number or a
    // nested mapping throws instead of being unfolded.
    if (!entries.is_object())
        throw std::runtime_error("'" + section + ":' holds no mapping; it can only be changed by hand");
    std::vector<std::string> lines;
    for (const auto& [key, value] : entries.items())
        lines.push_back("  " + scalarText(key) + ": " + valueText(value));
    return lines;
}

/// Finds the section's lines; one written on one line (null or a flow mapping) becomes a block
/// first, holding what `old` (its parsed value) holds.
std::optional<Section> findSection(Lines& text, const std::string& section, const Json& old)
{
    std::vector<std::string>& lines = text.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Indent 0 restricts the search to top-level keys; the same name nested deeper does not
        // match.
        const auto entry = entryAt(lines[i], 0);
        if (!entry || entry->key != section)
            continue;
        std::string rest = lines[i].substr(entry->valueStart);
        const std::size_t comment = commentStart(rest, 0);
        const std::string value = trimmed(rest.substr(0, comment));
        if (!value.empty()) {
            const bool null = value == "null" || value == "~" || value == "Null" || value == "NULL";
            // The braces must open and close on this line. A flow mapping spread over several
            // lines, or a value starting with an anchor or a tag, is refused.
            if (!null && (value.front() != '{' || value.back() != '}'))
                throw std::runtime_error("'" + section + ":' is written in a form that only a hand edit can change");
            const std::vector<std::string> entries = null ? std::vector<std::string>() : blockLines(old, section);
            // "shortcuts: {quit: Ctrl+Q} # mine" becomes "shortcuts: # mine" followed by "  quit:
            // Ctrl+Q". A null section just loses its value.
            lines[i] = lines[i].substr(0, entry->valueStart)
                + (comment == std::string::npos ? "" : " " + rest.substr(comment));
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.begin(), entries.end());
        }
        Section found {i, i};
        bool indentKnown = false;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (isBlankOrComment(lines[j]))
                continue;
            if (indentOf(lines[j]) == 0)
                break;
            // Blank and comment lines do not move this index, so a new entry goes directly after
            // the last real one and comments below it stay below.
            found.last = j;
            if (!indentKnown) {
                found.indent = indentOf(lines[j]);
                indentKnown = true;
            }
        }
        return found;
    }
    return std::nullopt;
}

/// The last line that belongs to the value of the entry at `first` (continuation lines of a
/// block sequence or mapping under it).
std::size_t valueEnd(const std::vector<std::string>& lines, std::size_t first, std::size_t last, int indent)
{
    std::size_t end = first;
    for (std::size_t j = first + 1; j <= last; ++j) {
        if (isBlankOrComment(lines[j]))
            continue;
        const int at = indentOf(lines[j]);
        // YAML lets the dashes of a list stand at the same indent as their key, so such lines
        // still belong to the value; any other line at that indent starts the next entry.
        const bool sequenceItem = at == indent && lines[j].compare(static_cast<std::size_t>(at), 1, "-") == 0;
        if (at <= indent && !sequenceItem)
            break;
        end = j;
    }
    return end;
}

/// Sets `key` to `value` in the section; `present` says whether the file already holds the key,
/// in which case its line must be found (never a second entry of the same key).
void setEntry(Lines& text, Section& section, const std::string& key, const std::string& value, bool present)
{
    std::vector<std::string>& lines = text.lines;
    const std::string indent(static_cast<std::size_t>(section.indent), ' ');
    for (std::size_t i = section.header + 1; i <= section.last && section.last > section.header; ++i) {
        const auto entry = entryAt(lines[i], section.indent);
        if (!entry || entry->key != key)
            continue;
        const std::size_t comment = commentStart(lines[i], entry->valueStart);
        // Taken before the line is rewritten, because the comment's index refers to the old text.
        const std::string kept = comment == std::string::npos ? std::string() : " " + lines[i].substr(comment);
        const std::size_t end = valueEnd(lines, i, section.last, section.indent);
        lines[i] = lines[i].substr(0, entry->valueStart) + " " + value + kept;
        lines.erase(
            lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        section.last -= end - i;
        return;
    }
    if (present)
        throw std::runtime_error("the entry '" + key + "' is written in a form that only a hand edit can change");
    const std::string keyText = scalarText(key);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section.last) + 1, indent + keyText + ": " + value);
    // Keeps the index on the line just added, so that several new entries appear in the order they
    // were given.
    ++section.last;
}

Json parsedSettings(const std::string& text, const char* what)
{
    Json parsed;
    try {
        parsed = yaml_to_json(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(what) + " is no valid YAML: " + e.what());
    }
    // An empty text, or one holding nothing but comments, parses to null and counts as no
    // settings, so entries can be added to it.
    if (parsed.is_null())
        return Json::object();
    if (!parsed.is_object())
        throw std::runtime_error(std::string(what) + " does not hold a mapping of settings");
    return parsed;
}

std::string readText(const QString& path)
{
    // A link whose target is gone is not taken for a missing file; it goes on to open_regular_file
    // instead of being treated as empty.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    QFile file;
    QString why;
    if (!open_regular_file(file, path, why))
        throw std::runtime_error("cannot read '" + path.toStdString() + "': " + why.toStdString());
    // The extra byte shows that the file exceeds the limit without reading all of it.
    const QByteArray bytes = file.read(kMaxConfigFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read '" + path.toStdString() + "': " + file.errorString().toStdString());
    if (bytes.size() > kMaxConfigFileBytes)
        throw std::runtime_error("'" + path.toStdString() + "' is larger than 1 MiB");
    return bytes.toStdString();
}

} // namespace

std::string with_config_entries(const std::string& text, const std::string& section, const ConfigEntries& entries)
{
    Json expected = parsedSettings(text, "the file");
    Lines lines(text);
    // contains() is asked first because operator[] would add a null entry to `expected` for a
    // missing section.
    std::optional<Section> found = findSection(lines, section, expected.contains(section) ? expected[section] : Json());
    if (!found) {
        if (!lines.lines.empty() && !lines.endsWithEol)
            lines.endsWithEol = true;
        lines.lines.push_back(section + ":");
        // Header and last are the same line, so the first entry is inserted right below it.
        found = Section {lines.lines.size() - 1, lines.lines.size() - 1};
        lines.endsWithEol = true;
    }
    // Adds the section to the expected settings when it is missing; a null one becomes an empty
    // mapping, matching what the edited lines will hold.
    Json& target = expected[section];
    if (!target.is_object())
        target = Json::object();
    for (const auto& [key, value] : entries) {
        // Whether the key is present is asked before the Json is updated. A key given twice in
        // `entries` is found the second time, so its line is replaced and the last value stands.
        setEntry(lines, *found, key, valueText(value), target.contains(key));
        target[key] = value;
    }

    const std::string edited = lines.joined();
    // Whatever form the user gave the file, the edit may change nothing but these entries.
    if (parsedSettings(edited, "the edited file") != expected)
        throw std::runtime_error(
            "the '" + section + "' settings are written in a form that only a hand edit can change");
    return edited;
}

void write_config_entries(const QString& path, const std::string& section, const ConfigEntries& entries)
{
    // Reading, editing and the final comparison all finish before the output is opened, so a
    // refused edit does not touch the file.
    const std::string edited = with_config_entries(readText(path), section, entries);
    QSaveFile out(path);
    QString why;
    // `why` is passed to the commit alone, so it is still empty when opening or writing fails, and
    // the message then takes the device's own error text.
    if (!out.open(QIODevice::WriteOnly) || !write_all(out, QByteArray::fromStdString(edited))
        || !commit_atomically(out, why))
        throw std::runtime_error(
            "cannot write '" + path.toStdString() + "': " + (why.isEmpty() ? out.errorString() : why).toStdString());
}

} // namespace markora
