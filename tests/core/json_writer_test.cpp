// JsonWriter: the shortest float spellings in the label file's notation, the pretty-printed
// layout of the JSON library's dump(2, ' ', false), refusal of text that is not UTF-8.
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace markora;

namespace {

std::string spell(double value)
{
    std::string text;
    append_json_float(text, value);
    return text;
}

/// The double a spelling reads back to; fails the test when it is not one number as a whole.
double readBack(const std::string& text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
    return value;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// Significant digits (without leading zeros, sign, point or exponent) and the decimal exponent
/// of the first of them.
struct Decimal
{
    std::string digits;
    int exponent;
};

Decimal decimalOf(const std::string& text)
{
    Decimal d {"", 0};
    size_t i = text[0] == '-' ? 1 : 0;
    int pointAt = -1;
    int position = 0; // digits seen before the point, counting leading zeros
    bool leading = true;
    int firstAt = 0;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            pointAt = position;
            continue;
        }
        if (leading && text[i] == '0') {
            ++position;
            continue;
        }
        if (leading)
            firstAt = position;
        leading = false;
        d.digits += text[i];
        ++position;
    }
    if (pointAt < 0)
        pointAt = position;
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    d.exponent = pointAt - firstAt - 1;
    if (i < text.size())
        d.exponent += std::stoi(text.substr(i + 1));
    return d;
}

} // namespace

// ---- Float spellings ----

TEST(JsonFloat, TrickyDoublesTakeTheirExpectedSpelling)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double value;
        const char* expected;
    } cases[] = {
        // Where the JSON library's Grisu2 writes a digit or two too many.
        {475.74745051098307, "475.7474505109831"},
        {3136.48920478686, "3136.48920478686"},
        {2308.634957136813, "2308.634957136813"},
        {-7.278536318578389e+40, "-7.278536318578389e+40"},
        {2.05331583864201e-43, "2.05331583864201e-43"},
        // Around the switch to exponent notation for small numbers.
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {9.99e-05, "9.99e-05"},
        {1e-05, "1e-05"},
        {1e-07, "1e-07"},
        {1e-100, "1e-100"},
        // Around the switch for large numbers.
        {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.8, "1234567890123456.8"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {1e22, "1e+22"},
        {1e100, "1e+100"},
        // The ends of the range.
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {-1.7976931348623157e+308, "-1.7976931348623157e+308"},
        // Everyday values.
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {10.0, "10.0"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {9007199254740993.0, "9007199254740992.0"},
        // JSON has no spelling for these; the JSON library writes null as well.
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) {
        const std::string text = spell(c.value);
        EXPECT_EQ(text, c.expected);
        if (std::isfinite(c.value)) {
            EXPECT_TRUE(sameBits(readBack(text), c.value)) << text;
        }
        // The same spelling inside a document.
        EXPECT_EQ(to_json_text(Json::array({c.value})), std::string("[\n  ") + c.expected + "\n]");
    }
}

TEST(JsonFloat, IntegersStayIntegers)
{
    const struct
    {
        Json value;
        const char* expected;
    } cases[] = {
        {Json(0), "0"},
        {Json(-3), "-3"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(10.0), "10.0"},
        {Json::parse("7"), "7"},
        {Json::parse("7.0"), "7.0"},
        {Json::parse("1E2"), "100.0"},
        {Json::parse("1.50"), "1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_json_text(c.value), c.expected) << c.value.dump();
}

TEST(JsonFloat, RandomDoublesReadBackAndNoShorterSpellingDoes)
{
    std::mt19937_64 rng(20251215);
    std::uniform_real_distribution<double> coordinate(0.0, 8000.0);
    std::uniform_int_distribution<int> scale(-12, 12);
    int checked = 0;
    while (checked < 100000) {
        double value;
        switch (checked % 3) {
        case 0: { // any finite double, subnormals included
            const std::uint64_t bits = rng();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
            break;
        }
        case 1: // image coordinates as the canvas makes them
            value = coordinate(rng);
            break;
        default: // around both notation switches
            value = coordinate(rng) * std::pow(10.0, scale(rng) + (checked % 2 ? -6 : 12));
        }
        ++checked;
        const std::string text = spell(value);
        ASSERT_TRUE(sameBits(readBack(text), value)) << text;
        if (checked % 10 == 0) { // the JSON library's reader as well
            ASSERT_TRUE(sameBits(Json::parse(text).get<double>(), value)) << text;
        }

        const Decimal d = decimalOf(text);
        // Exponent notation exactly outside [-4, 16).
        const bool exponentForm = text.find('e') != std::string::npos;
        ASSERT_EQ(exponentForm, d.exponent < -4 || d.exponent >= 16) << text;
        if (!exponentForm) {
            ASSERT_NE(text.find('.'), std::string::npos) << text;
        }

        if (d.digits.size() < 2)
            continue;
        // The nearest spellings with one digit fewer, below and above, do not read back.
        const std::string shorter = d.digits.substr(0, d.digits.size() - 1);
        const std::uint64_t down = std::stoull(shorter);
        for (std::uint64_t m : {down, down + 1}) {
            const std::string candidate = (value < 0 ? "-" : "") + std::to_string(m) + "e"
                + std::to_string(d.exponent - static_cast<int>(shorter.size()) + 1);
            ASSERT_FALSE(sameBits(readBack(candidate), value)) << text << " could be " << candidate;
        }
    }
}

// ---- Layout ----

TEST(JsonWriterLayout, MatchesTheLibrarysPrettyPrintWhereFloatsAgree)
{
    Json label = Json::object();
    label["猫 \"q\" \\ \n\t\b\f\r\x01\x1f\x7f"] = "€ 𝄞";
    const Json documents[] = {
        Json::object(),
        Json::array(),
        Json(nullptr),
        Json("text"),
        Json {{"a", Json::object()}, {"b", Json::array()}, {"c", Json::array({Json::array(), Json::object()})}},
        Json {{"z", 1}, {"a", Json::array({true, false, nullptr, 0.5, -2, "x"})}, {"m", label}},
        Json::array({Json::array({Json::array({Json::array({1.25})})})}),
    };
    for (const Json& doc : documents) {
        EXPECT_EQ(to_json_text(doc), doc.dump(2, ' ', false));
        EXPECT_EQ(to_json_text(doc, 4), doc.dump(4, ' ', false));
    }
}

TEST(JsonWriterLayout, StreamedMembersGiveTheSameTextAsAWholeDocument)
{
    const std::string big(200000, 'A'); // passes the sink in more than one chunk
    const Json shapes = Json::array({Json {{"points", Json::array({Json::array({1.0, 2.5})})}}});
    std::vector<std::string> chunks;
    JsonWriter writer([&chunks](std::string_view chunk) { chunks.emplace_back(chunk); });
    writer.beginObject();
    writer.key("version");
    writer.value("5.1.1");
    writer.key("shapes");
    writer.value(shapes);
    writer.key("empty");
    writer.beginArray();
    writer.endArray();
    writer.key("list");
    writer.beginArray();
    writer.value(Json(1));
    writer.beginObject();
    writer.endObject();
    writer.value(std::string("two"));
    writer.endArray();
    writer.key("data");
    writer.value(std::string_view(big));
    writer.endObject();
    writer.finish();

    const Json whole {{"version", "5.1.1"}, {"shapes", shapes}, {"empty", Json::array()},
        {"list", Json::array({1, Json::object(), "two"})}, {"data", big}};
    std::string joined;
    for (const std::string& chunk : chunks)
        joined += chunk;
    EXPECT_GT(chunks.size(), 1u);
    EXPECT_EQ(joined, whole.dump(2, ' ', false));
}

TEST(JsonWriterLayout, RefusesTextThatIsNotUtf8)
{
    const char* const bad[] = {
        "\xff", // never a UTF-8 byte
        "ok\x80", // continuation byte alone
        "\xc0\x80", // overlong NUL
        "\xe0\x80\xaf", // overlong three-byte form
        "\xed\xa0\x80", // a surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\xe2\x82", // cut short at the end
        "\xe2\x82x", // cut short inside
    };
    for (const char* text : bad) {
        EXPECT_THROW(to_json_text(Json(text)), JsonWriteError) << text;
        EXPECT_THROW(to_json_text(Json {{text, 1}}), JsonWriteError) << text;
        // The JSON library refuses the same texts.
        EXPECT_THROW(Json(text).dump(2, ' ', false), Json::type_error) << text;
    }
    EXPECT_THROW(to_json_text(Json::binary({1, 2})), JsonWriteError);
    EXPECT_EQ(to_json_text(Json("\xf4\x8f\xbf\xbf\xed\x9f\xbf")), "\"\xf4\x8f\xbf\xbf\xed\x9f\xbf\"");
}
