/*
 * Turns one YAML document into a Json value, reading unquoted scalars by YAML 1.1 rules. The text
 * is parsed once just to refuse a second document, then loaded into a yaml-cpp tree. A Converter
 * walks that tree twice: first to limit its depth and expanded size, then to build the result.
 * Plain scalars are tried as null, bool, integer and float in that order, and stay text when none
 * fits. Refused input is reported as std::runtime_error, with line and column where the position
 * is known.
 */
#include "core/yaml_reader.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace markora {

namespace {

// Bounds that keep a hostile document (deep nesting, alias bombs) from exhausting the stack or memory.
constexpr int kMaxDepth = 512;
constexpr std::size_t kMaxNodes = 1'000'000;

// ---- YAML 1.1 plain scalar resolution ----

const std::regex& boolPattern()
{
    static const std::regex re("yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF");
    return re;
}

const std::regex& nullPattern()
{
    // The empty alternative at the end makes a plain scalar without text null.
    static const std::regex re("~|null|Null|NULL|");
    return re;
}

const std::regex& intPattern()
{
    // Used with regex_match, so the whole scalar must fit: 010 is octal 8, 1_000 is 1000 and 1:30
    // is 90, while 09 fits no alternative and stays text.
    static const std::regex re("[-+]?0b[0-1_]+"
                               "|[-+]?0[0-7_]+"
                               "|[-+]?(?:0|[1-9][0-9_]*)"
                               "|[-+]?0x[0-9a-fA-F_]+"
                               "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+");
    return re;
}

const std::regex& floatPattern()
{
    // Outside the base 60 form, a number needs a dot, and an exponent needs its sign: 1.0e+5 is a
    // float, but 1e5 and 1.0e5 stay text.
    static const std::regex re("[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?"
                               "|\\.[0-9_]+(?:[eE][-+][0-9]+)?"
                               "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*"
                               "|[-+]?\\.(?:inf|Inf|INF)"
                               "|\\.(?:nan|NaN|NAN)");
    return re;
}

std::string withoutUnderscores(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '_')
            out += c;
    return out;
}

// Splits off the sign; returns true when it was a minus.
bool takeSign(std::string& digits)
{
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    return negative;
}

double parseDecimal(const std::string& text)
{
    // Locale-independent: the application may have switched LC_NUMERIC to a comma locale.
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading plus, so callers remove the sign first. Unread characters and
    // values out of range both count as failures.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        throw std::invalid_argument("not a number: " + text);
    return value;
}

// Accumulates the digits of a whole number, exactly while it fits 64 bits.
struct WholeNumber
{
    std::uint64_t exact = 0;
    long double approx = 0;
    bool overflow = false;

    // Both values are kept up to date, so that `approx` is complete if a later digit overflows
    // `exact`.
    void push(unsigned base, unsigned digit)
    {
        approx = approx * base + digit;
        if (overflow)
            return;
        // The test is rearranged so that it cannot wrap itself. In base 10, with
        // 1844674407370955161 so far, a 5 just reaches the 64-bit maximum and a 6 overflows.
        if (exact > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
            overflow = true;
        else
            exact = exact * base + digit;
    }
};

// Does no checking: the character must be a hexadecimal digit, which intPattern() ensures for the
// integers resolved here.
unsigned digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Expects text that intPattern() matched. The magnitude is gathered unsigned and the sign applied
// at the end, so that the lowest 64-bit integer can be represented.
Json resolveInt(const std::string& text)
{
    std::string digits = withoutUnderscores(text);
    const bool negative = takeSign(digits);

    WholeNumber number;
    if (digits.find(':') != std::string::npos) {
        // Sexagesimal, as in 1:30:00: the first part in decimal, then base 60.
        std::size_t start = 0;
        bool first = true;
        while (true) {
            const std::size_t colon = digits.find(':', start);
            const std::string part
                = digits.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (first) {
                for (char c : part)
                    number.push(10, digitValue(c));
            } else {
                // For 1:30:00 the value goes from 1 to 1 * 60 + 30 = 90 and then to 90 * 60 + 0 =
                // 5400.
                number.push(60, static_cast<unsigned>(parseDecimal(part)));
            }
            first = false;
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    } else {
        unsigned base = 10;
        std::size_t skip = 0;
        // The 0b and 0x prefixes are tested before the leading zero, which would otherwise claim
        // them as octal. A lone 0 stays decimal.
        if (digits.rfind("0b", 0) == 0) {
            base = 2;
            skip = 2;
        } else if (digits.rfind("0x", 0) == 0) {
            base = 16;
            skip = 2;
        } else if (digits.size() > 1 && digits[0] == '0') {
            base = 8;
            skip = 1;
        }
        for (std::size_t i = skip; i < digits.size(); ++i)
            number.push(base, digitValue(digits[i]));
    }

    constexpr auto int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!number.overflow) {
        // A signed integer is preferred; only positive values from 2^63 to 2^64 - 1 are returned
        // unsigned.
        if (!negative && number.exact <= int64Max)
            return static_cast<std::int64_t>(number.exact);
        if (!negative)
            return number.exact;
        if (number.exact <= int64Max)
            return -static_cast<std::int64_t>(number.exact);
        // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is
        // returned directly.
        if (number.exact == int64Max + 1)
            return std::numeric_limits<std::int64_t>::min();
    }
    // Beyond 64 bits the value is kept as the nearest floating-point number.
    return static_cast<double>(negative ? -number.approx : number.approx);
}

Json resolveFloat(const std::string& text)
{
    std::string digits = withoutUnderscores(text);
    const bool negative = takeSign(digits);
    double value = 0;
    if (digits == ".inf" || digits == ".Inf" || digits == ".INF") {
        value = std::numeric_limits<double>::infinity();
    } else if (digits == ".nan" || digits == ".NaN" || digits == ".NAN") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (digits.find(':') != std::string::npos) {
        std::size_t start = 0;
        while (true) {
            const std::size_t colon = digits.find(':', start);
            const std::string part
                = digits.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // 1:30.5 gives 1, then 1 * 60 + 30.5 = 90.5. Only the last part can carry a fraction.
            value = value * 60 + parseDecimal(part);
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    } else {
        value = parseDecimal(digits);
    }
    return negative ? -value : value;
}

// No value other than a text is this long; it also keeps the regular expressions' recursion shallow.
constexpr std::size_t kMaxResolvedLength = 256;

Json resolvePlainScalar(const std::string& text)
{
    if (text.size() > kMaxResolvedLength)
        return text;
    if (std::regex_match(text, nullPattern()))
        return nullptr;
    if (std::regex_match(text, boolPattern())) {
        const char first = text[0];
        // The first letter settles yes, no, true and false, but on and off share theirs, so on is
        // compared in full.
        return first == 'y' || first == 'Y' || first == 't' || first == 'T' || text == "on" || text == "On"
            || text == "ON";
    }
    // A scalar can match a pattern and still not convert: `._` loses its underscore and leaves a
    // bare dot, and 1.0e+999 exceeds a double. Both stay text.
    try {
        if (std::regex_match(text, intPattern()))
            return resolveInt(text);
        if (std::regex_match(text, floatPattern()))
            return resolveFloat(text);
    } catch (const std::exception&) {
        return text;
    }
    return text;
}

// ---- YAML tree to Json ----

const std::string kTagPrefix = "tag:yaml.org,2002:";

// Use one instance per document, because the remembered counts are keyed by position in the text.
class Converter
{
public:
    /// The number of entries the document expands to, aliases counted in full. Stops counting
    /// past the budget, so an alias bomb is refused before anything is built.
    std::size_t countNodes(const YAML::Node& node, int depth)
    {
        if (depth > kMaxDepth)
            throw std::runtime_error("YAML nesting is too deep");
        if (!node.IsSequence() && !node.IsMap())
            return 1;
        // An alias is the anchored node itself, so its position identifies it.
        const YAML::Mark mark = node.Mark();
        if (!mark.is_null())
            if (const auto done = _counted.find(mark.pos); done != _counted.end())
                return done->second;
        // The collection counts as one entry itself: a list of ten aliases to a list of ten
        // scalars comes to 1 + 10 * 11 = 111.
        std::size_t total = 1;
        for (const auto& item : node) {
            total += node.IsMap() ? countNodes(item.first, depth + 1) + countNodes(item.second, depth + 1)
                                  : countNodes(item, depth + 1);
            // Checked after each entry, so counting stops early. The parts added have passed the
            // same limit, which keeps the sum far from overflow.
            if (total > kMaxNodes)
                throw std::runtime_error("YAML document is too large");
        }
        // Stored only once the children are counted. A collection that contains itself therefore
        // finds no entry and recurses until the depth limit throws.
        if (!mark.is_null())
            _counted.emplace(mark.pos, total);
        return total;
    }

    /// The value of `node`; call countNodes first, which bounds the work.
    Json convert(const YAML::Node& node, int depth)
    {
        const std::string& tag = node.Tag();
        switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            checkTag(tag, "null", node);
            return nullptr;
        case YAML::NodeType::Scalar:
            return scalar(node);
        case YAML::NodeType::Sequence: {
            checkTag(tag, "seq", node);
            Json list = Json::array();
            for (const auto& item : node)
                list.push_back(convert(item, depth + 1));
            return list;
        }
        case YAML::NodeType::Map: {
            checkTag(tag, "map", node);
            Json map = Json::object();
            for (const auto& entry : node) {
                if (!entry.first.IsScalar() && !entry.first.IsNull())
                    throw error(entry.first, "a mapping key must be a plain value");
                // Keys are not resolved like values: 1 and yes become the texts "1" and "yes", and
                // a null key becomes "null".
                const std::string key = entry.first.IsNull() ? std::string("null") : entry.first.Scalar();
                // When a key occurs twice, the later value replaces the earlier one.
                map[key] = convert(entry.second, depth + 1);
            }
            return map;
        }
        }
        return nullptr;
    }

private:
    static std::runtime_error error(const YAML::Node& node, const std::string& what)
    {
        const YAML::Mark mark = node.Mark();
        if (mark.is_null())
            return std::runtime_error(what);
        // yaml-cpp counts lines and columns from zero; the message counts from one.
        return std::runtime_error(
            "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) + ": " + what);
    }

    // Safe loading: only the plain-data tags are understood.
    static void checkTag(const std::string& tag, const char* expected, const YAML::Node& node)
    {
        // "?" and "!" are the tags yaml-cpp gives to nodes without an explicit one, "!" marking
        // quoted scalars.
        if (tag.empty() || tag == "?" || tag == "!" || tag == kTagPrefix + expected)
            return;
        throw error(node, "could not determine a constructor for the tag '" + tag + "'");
    }

    static Json scalar(const YAML::Node& node)
    {
        const std::string& tag = node.Tag();
        const std::string& text = node.Scalar();
        // Only an unquoted scalar without an explicit tag has its type guessed. Quoted "123"
        // carries "!" and stays text.
        if (tag == "?")
            return resolvePlainScalar(text);
        if (tag == "!" || tag == kTagPrefix + "str")
            return text;
        if (tag == kTagPrefix + "null")
            return nullptr;
        // With an explicit tag the text is resolved as if plain, and the result must have the
        // tag's type: !!int 12 gives 12, while !!int abc is an error.
        const Json resolved = resolvePlainScalar(text);
        if (tag == kTagPrefix + "bool" && resolved.is_boolean())
            return resolved;
        if (tag == kTagPrefix + "int" && resolved.is_number_integer())
            return resolved;
        // Integers are accepted too and widened, so !!float 3 gives 3.0.
        if (tag == kTagPrefix + "float" && resolved.is_number())
            return resolved.get<double>();
        if (tag == kTagPrefix + "bool" || tag == kTagPrefix + "int" || tag == kTagPrefix + "float")
            throw error(node, "'" + text + "' is not a valid value for the tag '" + tag + "'");
        throw error(node, "could not determine a constructor for the tag '" + tag + "'");
    }

    // Position of a sequence or map in the text, to the number of entries it expands to.
    std::map<int, std::size_t> _counted;
};

// ---- One document ----

/// Remembers where each document starts and discards everything else.
class DocumentStarts final : public YAML::EventHandler
{
public:
    std::vector<YAML::Mark> starts;

    void OnDocumentStart(const YAML::Mark& mark) override { starts.push_back(mark); }
    void OnDocumentEnd() override { }
    void OnNull(const YAML::Mark&, YAML::anchor_t) override { }
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override { }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override { }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override { }
    void OnSequenceEnd() override { }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override { }
    void OnMapEnd() override { }
};

/// Refuses text that is more than one document. yaml-cpp's multi-document loader never ends on
/// a token that cannot start a node (a leading ',' for one): each round yields an empty
/// document without consuming it. So the parser is asked for at most two documents, and a
/// second one that starts where the first did is that stuck token.
void requireOneDocument(const std::string& text)
{
    std::istringstream stream(text);
    YAML::Parser parser(stream);
    DocumentStarts starts;
    // False means there was nothing left to parse, so empty text and a single document both pass.
    if (!parser.HandleNextDocument(starts) || !parser.HandleNextDocument(starts))
        return;
    const YAML::Mark first = starts.starts.front();
    const YAML::Mark second = starts.starts.back();
    const std::string where
        = "line " + std::to_string(second.line + 1) + ", column " + std::to_string(second.column + 1) + ": ";
    if (second.pos == first.pos && second.pos >= 0 && static_cast<std::size_t>(second.pos) < text.size())
        throw std::runtime_error(where + "unexpected '" + text.substr(static_cast<std::size_t>(second.pos), 1) + "'");
    throw std::runtime_error(where + "expected a single document, but found another");
}

} // namespace

Json yaml_to_json(const std::string& yaml_text)
{
    YAML::Node root;
    try {
        // Must come before the load, which reads the first document and would silently ignore any
        // others.
        requireOneDocument(yaml_text);
        root = YAML::Load(yaml_text);
    } catch (const YAML::Exception& e) {
        // Callers get a plain std::runtime_error and need not know yaml-cpp's own exception types.
        throw std::runtime_error(e.what());
    }
    Converter converter;
    // The count itself is not needed; the call is made for its exceptions, as convert() checks
    // neither depth nor size.
    converter.countNodes(root, 0);
    return converter.convert(root, 0);
}

} // namespace markora
