// YAML text to values: YAML 1.1 scalar resolution, safe loading, one document, bounded work.
#include "core/yaml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace markora {
namespace {

struct ScalarCase
{
    const char* yaml;
    Json expected;
};

class YamlScalarTest : public ::testing::TestWithParam<ScalarCase>
{
};

TEST_P(YamlScalarTest, ResolvesLikeASafeYaml11Loader)
{
    const ScalarCase& c = GetParam();
    const Json value = yaml_to_json(std::string("v: ") + c.yaml)["v"];
    EXPECT_EQ(value, c.expected) << c.yaml << " gave " << value.dump();
    EXPECT_EQ(value.type(), c.expected.type()) << c.yaml << " gave " << value.dump();
}

INSTANTIATE_TEST_SUITE_P(Scalars, YamlScalarTest,
    ::testing::Values(ScalarCase {"true", true}, ScalarCase {"False", false}, ScalarCase {"yes", true},
        ScalarCase {"NO", false}, ScalarCase {"on", true}, ScalarCase {"Off", false}, ScalarCase {"~", nullptr},
        ScalarCase {"null", nullptr}, ScalarCase {"", nullptr}, ScalarCase {"42", 42}, ScalarCase {"-7", -7},
        ScalarCase {"+7", 7}, ScalarCase {"0", 0}, ScalarCase {"010", 8}, ScalarCase {"0x1F", 31},
        ScalarCase {"0b101", 5}, ScalarCase {"1_000", 1000}, ScalarCase {"1:30", 90}, ScalarCase {"10.0", 10.0},
        ScalarCase {"-.inf", -INFINITY}, ScalarCase {"1.5e+3", 1500.0}, ScalarCase {".5", 0.5}, ScalarCase {"1.", 1.0},
        ScalarCase {"9223372036854775807", 9223372036854775807LL},
        ScalarCase {"18446744073709551615", 18446744073709551615ULL}, ScalarCase {"-9223372036854775808", INT64_MIN},
        // Not numbers, booleans or null in YAML 1.1: they stay texts.
        ScalarCase {"1e5", "1e5"}, ScalarCase {"y", "y"}, ScalarCase {"Ctrl+Q", "Ctrl+Q"}, ScalarCase {"0o17", "0o17"},
        ScalarCase {"2001-12-14", "2001-12-14"}, ScalarCase {"'yes'", "yes"}, ScalarCase {"\"10\"", "10"},
        ScalarCase {"!!str 10", "10"}, ScalarCase {"!!int \"12\"", 12}, ScalarCase {"!!float 3", 3.0},
        ScalarCase {"person-\\d+", "person-\\d+"}, ScalarCase {"标签", "标签"}));

TEST(YamlToJson, NanIsAFloat)
{
    const Json value = yaml_to_json("v: .NaN")["v"];
    ASSERT_TRUE(value.is_number_float());
    EXPECT_TRUE(std::isnan(value.get<double>()));
}

TEST(YamlToJson, KeepsTheOrderOfMappingKeys)
{
    const Json value = yaml_to_json("zeta: 1\nalpha: {c: 1, a: 2, b: 3}\nmid: [3, 1, 2]\n");
    std::string keys;
    for (const auto& [key, _] : value.items())
        keys += key + " ";
    EXPECT_EQ(keys, "zeta alpha mid ");
    EXPECT_EQ(value["alpha"].dump(), R"({"c":1,"a":2,"b":3})");
    EXPECT_EQ(value["mid"].dump(), "[3,1,2]");
}

TEST(YamlToJson, MappingKeysStayTexts)
{
    const Json value = yaml_to_json("{yes: [a], 1: [b], ~: c}");
    EXPECT_EQ(value.dump(), R"({"yes":["a"],"1":["b"],"null":"c"})");
}

TEST(YamlToJson, EmptyDocumentIsNull)
{
    EXPECT_TRUE(yaml_to_json("").is_null());
    EXPECT_TRUE(yaml_to_json("# only a comment\n").is_null());
}

TEST(YamlToJson, RefusesWhatSafeLoadingRefuses)
{
    const char* refused[] = {
        "{a: [b", // syntax error
        "a: !!python/object/apply:os.system [ls]", // application tags
        "a: !custom 1",
        "a: !!int abc", // a tag whose value does not fit
        "? [a, b]\n: c\n", // a key that is not a plain value
        "a: 1\n---\nb: 2\n", // more than one document
    };
    for (const char* yaml : refused)
        EXPECT_THROW(yaml_to_json(yaml), std::runtime_error) << yaml;
}

TEST(YamlToJson, HostileDocumentsFailInsteadOfExhaustingTheProcess)
{
    // Nine levels of ten aliases each would expand to a billion entries.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char level = 'b'; level <= 'j'; ++level) {
        const char prev = static_cast<char>(level - 1);
        bomb += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 10; ++i)
            bomb += std::string(i ? ", " : "") + "*" + prev;
        bomb += "]\n";
    }
    EXPECT_THROW(yaml_to_json(bomb), std::runtime_error);
}

TEST(YamlToJson, DeepNestingFails)
{
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    EXPECT_THROW(yaml_to_json(deep), std::runtime_error);
    // A collection that holds itself.
    EXPECT_THROW(yaml_to_json("a: &a [1, *a]"), std::runtime_error);
}

TEST(YamlToJson, VeryLongTextStaysText)
{
    // A very long text is still just a text.
    const std::string longText(100000, '1');
    EXPECT_EQ(yaml_to_json("v: " + longText)["v"], longText);
}

TEST(YamlToJson, TextThatIsNotOneDocumentFailsNamingWhere)
{
    // A token that cannot start a node once made the multi-document loader yield empty
    // documents forever, growing until memory ran out.
    struct Case
    {
        const char* yaml;
        const char* message;
    };
    const Case cases[] = {
        {",", "line 1, column 1: unexpected ','"},
        {",a", "line 1, column 1: unexpected ','"},
        {"  ,\n", "line 1, column 3: unexpected ','"},
        {"a: 1\n---\nb: 2\n", "line 2, column 1: expected a single document, but found another"},
        {"--- 1\n--- 2\n", "line 2, column 1: expected a single document"},
    };
    for (const Case& c : cases) {
        try {
            yaml_to_json(c.yaml);
            ADD_FAILURE() << "accepted " << c.yaml;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.yaml << " gave: " << e.what();
        }
    }
    // One document, with or without its markers, is still read.
    EXPECT_EQ(yaml_to_json("---\na: 1\n...\n")["a"], 1);
    EXPECT_EQ(yaml_to_json("--- [1, 2]\n"), Json::array({1, 2}));
}

} // namespace
} // namespace markora
