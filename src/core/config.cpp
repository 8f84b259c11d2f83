/*
 * Builds the program's settings by parsing the YAML defaults held in a Qt resource and merging up
 * to two more mappings into them, so that the later value wins. get_config drives this: each layer
 * goes through update_dict, which hands every key to validate_config_item before storing it and
 * skips keys the defaults lack. The middle layer may come as YAML text or as a path, and both
 * become one Json mapping before the merge. Unreadable files and broken YAML throw, while failing
 * to create the user's own file is merely logged. The resource has to be registered before its
 * first read.
 */
#include "core/config.h"

#include "core/file_io.h"
#include "core/interface_language.h"
#include "core/logger.h"
#include "core/skeleton.h"
#include "core/yaml_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <mutex>
#include <stdexcept>

// A static library's resources are registered by hand, from outside any namespace.
static void markoraInitConfigResource()
{
    Q_INIT_RESOURCE(config);
}

namespace markora {

namespace {

const QString kDefaultConfigResource = QStringLiteral(":/config/default_config.yaml");

// ---- Files ----

// No configuration comes near this; a larger file is a wrong path, not settings.
constexpr qint64 kMaxConfigFileBytes = 1 << 20;

std::string readFile(const QString& path, const char* what)
{
    if (path.isEmpty())
        throw std::runtime_error("no " + std::string(what) + " named: the path is empty");
    const auto failed = [&](const QString& why) {
        return std::runtime_error(
            "cannot read " + std::string(what) + " '" + path.toStdString() + "': " + why.toStdString());
    };
    QFile file;
    QString why;
    if (!open_regular_file(file, path, why))
        throw failed(why);
    // One byte more than allowed tells a file that is too large, even one that grows meanwhile.
    const QByteArray bytes = file.read(kMaxConfigFileBytes + 1);
    // read() hands back whatever arrived before an error, so the error state is what tells a
    // broken read from a short file.
    if (file.error() != QFileDevice::NoError)
        throw failed(file.errorString());
    // Exactly 1048576 bytes still pass; the one extra byte requested above makes the size 1048577
    // and is refused.
    if (bytes.size() > kMaxConfigFileBytes)
        throw failed(QStringLiteral("larger than 1 MiB"));
    return bytes.toStdString();
}

// Turns text already read into a layer update_dict can merge; `path` and `what` serve the error
// messages alone.
Json parseLayer(const std::string& text, const QString& path, const char* what)
{
    Json layer;
    try {
        layer = yaml_to_json(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("invalid YAML in " + std::string(what) + " '" + path.toStdString() + "': " + e.what());
    }
    // An empty document is an empty layer; anything else must be a mapping to be merged.
    if (layer.is_null())
        return Json::object();
    if (!layer.is_object())
        throw std::runtime_error(
            std::string(what) + " '" + path.toStdString() + "' does not hold a mapping of settings");
    return layer;
}

bool somethingExistsAt(const QString& path)
{
    // exists() follows links and is false for a link whose target is gone. Counting the link
    // itself keeps such a path from being replaced by a copy of the defaults.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool copyDefaultsTo(const QByteArray& bytes, const QString& path)
{
    // A fresh file made by us, so it is the user's to edit whatever the source's permissions are.
    QSaveFile out(path);
    QString why;
    // The steps stop at the first failure, and a QSaveFile destroyed without a commit drops what
    // it has written, so a failed open or write leaves `path` as it was.
    if (!out.open(QIODevice::WriteOnly) || !write_all(out, bytes) || !commit_atomically(out, why))
        return false;
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// ---- Value text for messages ----

std::string quoted(const std::string& text)
{
    // Double quotes are chosen when they save escaping: it's becomes "it's". Text holding both
    // kinds stays in single quotes, with its own single quotes escaped.
    const bool useDouble = text.find('\'') != std::string::npos && text.find('"') == std::string::npos;
    const char quote = useDouble ? '"' : '\'';
    std::string out(1, quote);
    // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as
    // negative chars they would fall under the control character test below.
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c == static_cast<unsigned char>(quote)) {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7f) {
                // Two hex digits, high half first: byte 0x1b gives 1 and 11, written \x1b.
                static const char hex[] = "0123456789abcdef";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += quote;
    return out;
}

// A text standing alone is returned bare, since the message around it already names the key;
// inside a list or mapping it is quoted. The list of "a", null and true becomes ['a', None, True].
std::string valueText(const Json& value, bool nested)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "None";
    case Json::value_t::boolean:
        return value.get<bool>() ? "True" : "False";
    case Json::value_t::string:
        return nested ? quoted(value.get<std::string>()) : value.get<std::string>();
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // dump() would write both NaN and the infinities as null, which would hide the value being
        // refused.
        if (std::isnan(number))
            return "nan";
        if (std::isinf(number))
            return number > 0 ? "inf" : "-inf";
        return value.dump();
    }
    case Json::value_t::array: {
        std::string out = "[";
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ", ";
            first = false;
            out += valueText(item, true);
        }
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            out += quoted(key) + ": " + valueText(item, true);
        }
        return out + "}";
    }
    default:
        return value.dump();
    }
}

/// A whole number of pixels that the image limit can hold.
bool isPixelCount(const Json& value)
{
    // The unsigned case comes first because is_number_integer() is true for it too, and
    // 9223372036854775808 read as a signed number would turn negative. Zero, negative numbers and
    // 1.5 are all refused.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() >= 1
            && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer() && value.get<std::int64_t>() >= 1;
}

} // namespace

QString user_config_path()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".markorarc"));
}

// Matches on the bare key name, without its place in the tree, at whatever depth update_dict has
// reached. Keys not named here pass unchecked.
void validate_config_item(const std::string& key, const Json& value)
{
    if (key == "validate_label" && !value.is_null() && value != "exact")
        throw std::invalid_argument("Unexpected value for config key 'validate_label': " + valueText(value, false));
    if (key == "shape_color" && !value.is_null() && value != "auto" && value != "manual")
        throw std::invalid_argument("Unexpected value for config key 'shape_color': " + valueText(value, false));
    if (key == "language" && !value.is_null() && value != ""
        && !(value.is_string() && INTERFACE_LANGUAGES.contains(QString::fromStdString(value.get<std::string>()))))
        throw std::invalid_argument("Unexpected value for config key 'language': " + valueText(value, false));
    // Null is refused here, unlike for the keys above: the limit must be a number.
    if (key == "max_image_pixels" && !isPixelCount(value))
        throw std::invalid_argument("Unexpected value for config key 'max_image_pixels': " + valueText(value, false));
    if (key == "skeletons")
        Skeletons::fromConfig(value);
    if (key == "labels" && value.is_array()) {
        // Compares whole Json values pair by pair, so entries need not be texts; four labels take
        // six comparisons.
        for (std::size_t i = 0; i < value.size(); ++i)
            for (std::size_t j = i + 1; j < value.size(); ++j)
                if (value[i] == value[j])
                    throw std::invalid_argument(
                        "Duplicates are detected for config key 'labels': " + valueText(value, false));
    }
}

// Merging {a: {b: 5}} into {a: {b: 1, c: 2}} gives {a: {b: 5, c: 2}}, while {a: null} replaces the
// inner mapping outright. An exception can leave the target half merged, so a caller that must
// keep its old state should pass a copy.
void update_dict(Json& target_dict, const Json& new_dict, const ValidateItem& validate_item)
{
    if (!target_dict.is_object() || !new_dict.is_object())
        throw std::invalid_argument("update_dict merges a mapping into a mapping");
    for (const auto& [key, value] : new_dict.items()) {
        // Runs before the lookup, so a refused value throws even when the target has no such key
        // and would have skipped it.
        if (validate_item)
            validate_item(key, value);
        const auto target = target_dict.find(key);
        if (target == target_dict.end()) {
            LOG_WARNING("Skipping unexpected key in config: " + key);
            continue;
        }
        // A template is given whole: a user's template replaces the shipped one of its label.
        if (key == "skeletons" && target->is_object() && value.is_object())
            for (const auto& [label, skeleton] : value.items())
                (*target)[label] = skeleton;
        else if (target->is_object() && value.is_object())
            update_dict(*target, value, validate_item);
        else
            *target = value;
    }
}

namespace {

QByteArray shippedConfigBytes()
{
    // Threads that arrive during the first call wait until the registration is done, so none of
    // them tries to open the resource too early.
    static std::once_flag resourceOnce;
    std::call_once(resourceOnce, markoraInitConfigResource);

    QFile resource(kDefaultConfigResource);
    if (!resource.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the default configuration '" + kDefaultConfigResource.toStdString()
            + "': " + resource.errorString().toStdString());
    return resource.readAll();
}

// Stricter than parseLayer: an empty document parses to null and throws here, because without
// defaults every key of the later layers would be skipped as unexpected.
Json parseShipped(const QByteArray& bytes)
{
    Json config;
    try {
        config = yaml_to_json(bytes.toStdString());
    } catch (const std::exception& e) {
        throw std::runtime_error("invalid YAML in the default configuration: " + std::string(e.what()));
    }
    if (!config.is_object())
        throw std::runtime_error("the default configuration does not hold a mapping of settings");
    return config;
}

} // namespace

Json shipped_default_config()
{
    return parseShipped(shippedConfigBytes());
}

Json get_default_config()
{
    // The raw bytes are kept beside the parsed form so that the user's copy retains the comments
    // and layout of the shipped text.
    const QByteArray bytes = shippedConfigBytes();
    Json config = parseShipped(bytes);

    const QString userPath = user_config_path();
    // Parsing has already succeeded here, so broken defaults are not copied out. A failed copy
    // costs a warning and the settings stay usable.
    if (!somethingExistsAt(userPath) && !copyDefaultsTo(bytes, userPath))
        LOG_WARNING("Failed to save config: " + userPath.toStdString());
    return config;
}

Json get_config(const std::optional<QString>& config_file_or_yaml, const std::optional<Json>& config_from_args)
{
    // This may create the user's file but does not read it; its contents count when the caller
    // passes that path as the first argument.
    Json config = get_default_config();

    if (config_file_or_yaml) {
        const std::string text = config_file_or_yaml->toStdString();
        Json parsed;
        bool parsedOk = true;
        try {
            parsed = yaml_to_json(text);
        } catch (const std::exception&) {
            // Not YAML: then it can only be a path (one with YAML's special characters in it).
            parsedOk = false;
        }

        Json userLayer;
        // The shape of the parsed value decides: "{labels: [a]}" is a mapping and is used
        // directly, while "/tmp/my.yaml" parses to a text and is opened as a file.
        if (parsedOk && parsed.is_object()) {
            userLayer = std::move(parsed);
        } else {
            // A plain path parses to itself; the given text is kept then, so that a name that is
            // not UTF-8 keeps its bytes.
            const bool rewritten = parsedOk && parsed.is_string() && parsed.get<std::string>() != text;
            // A path given inside YAML quotes parses to the name without them, differs from the
            // input, and that unquoted name is opened.
            const QString path = rewritten ? QString::fromStdString(parsed.get<std::string>()) : *config_file_or_yaml;
            LOG_INFO("Loading config file from: " + path.toStdString());
            userLayer = parseLayer(readFile(path, "config file"), path, "config file");
        }
        update_dict(config, userLayer, validate_config_item);
    }

    if (config_from_args) {
        if (!config_from_args->is_object())
            throw std::invalid_argument("the command-line overrides must be a mapping");
        update_dict(config, *config_from_args, validate_config_item);
    }
    return config;
}

} // namespace markora
