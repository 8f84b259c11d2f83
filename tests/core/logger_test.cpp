/*
 * Rebuilds the expected log record from its ANSI pieces and compares it with formatRecord, then
 * compares what the logging macros write to stderr with the same pieces. The output tests open a
 * StderrCapture before they log and read its text afterwards. The level threshold is shared by the
 * whole process, so a test that changes it has to put it back.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include "support/stderr_capture.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace markora {
namespace {

using logging::Level;

const std::string kReset = "\033[0m";
const std::string kBold = "\033[1m";
const std::string kCyan = "\033[36m";

// The bold code follows the colour code, and one reset ends both. The order matters because whole
// records are compared byte for byte.
std::string coloured(const std::string& colour, const std::string& text, bool bold)
{
    return colour + (bold ? kBold : "") + text + kReset;
}

struct RecordCase
{
    Level level;
    std::string paddedName;
    std::string colour;
};

class LoggerFormatTest : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(LoggerFormatTest, RecordLayoutPadsTheLevelInsideItsColour)
{
    const RecordCase& c = GetParam();
    const std::string record
        = logging::formatRecord(c.level, "/src/core/config.cpp", "get_config", 42, "Loading config file from: x");
    // Only the level and the message are bold. Brackets, colons and the dash stay outside the
    // colour codes, and "/src/core/config.cpp" shrinks to "config".
    const std::string expected = "[" + coloured(c.colour, c.paddedName, true) + "] " + coloured(kCyan, "config", false)
        + ":" + coloured(kCyan, "get_config", false) + ":" + coloured(kCyan, "42", false) + " - "
        + coloured(c.colour, "Loading config file from: x", true);
    EXPECT_EQ(record, expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, LoggerFormatTest,
    ::testing::Values(RecordCase {Level::Debug, "DEBUG  ", "\033[34m"}, RecordCase {Level::Info, "INFO   ", "\033[37m"},
        RecordCase {Level::Warning, "WARNING", "\033[33m"}, RecordCase {Level::Error, "ERROR  ", "\033[31m"},
        // Longer than the field: kept whole, nothing cut.
        RecordCase {Level::Critical, "CRITICAL", "\033[31m"}));

TEST(LoggerFormat, UnitIsTheFileNameWithoutDirectoryOrExtension)
{
    for (const char* path :
        {"main_window_open.cpp", "/a/b/main_window_open.cpp", "src\\window\\main_window_open.cpp"}) {
        const std::string record = logging::formatRecord(Level::Info, path, "f", 1, "m");
        // The "] " before and the ":" after pin the whole unit, so a leftover folder or ".cpp"
        // fails.
        EXPECT_NE(record.find("] " + coloured(kCyan, "main_window_open", false) + ":"), std::string::npos) << path;
    }
}

using markora::test::StderrCapture;

class LoggerOutputTest : public ::testing::Test
{
protected:
    // LevelDropsLowerRecords ends at "fatal"; without this reset, later tests in the same process
    // would lose their Info records.
    void TearDown() override { logging::setLevel(Level::Info); }
};

TEST_F(LoggerOutputTest, MessagesAreWrittenVerbatimOnOneLine)
{
    StderrCapture capture;
    // The record carries the line of the macro call, so LOG_WARNING must stay on the very next
    // line; even a comment put between them breaks the test.
    const int line = __LINE__ + 1;
    LOG_WARNING(std::string("100% {} {0} %s done"));
    const std::string out = capture.text();
    EXPECT_EQ(out, logging::formatRecord(Level::Warning, __FILE__, __func__, line, "100% {} {0} %s done") + "\n");
}

TEST_F(LoggerOutputTest, QStringAndCStringMessagesAreUtf8)
{
    StderrCapture capture;
    LOG_INFO(QStringLiteral("标签 ü"));
    LOG_INFO("plain");
    const std::string out = capture.text();
    EXPECT_NE(out.find(coloured("\033[37m", "标签 ü", true)), std::string::npos);
    EXPECT_NE(out.find(coloured("\033[37m", "plain", true)), std::string::npos);
}

TEST_F(LoggerOutputTest, LevelDropsLowerRecords)
{
    struct Case
    {
        const char* name;
        std::string expectedLevels; // one letter per record that passes, of D I W E C
    };
    const Case cases[] = {
        {"debug", "DIWEC"},
        {"info", "IWEC"},
        {"warning", "WEC"},
        {"error", "EC"},
        {"fatal", "C"},
    };
    for (const Case& c : cases) {
        const auto level = logging::levelFromName(c.name);
        ASSERT_TRUE(level.has_value()) << c.name;
        logging::setLevel(*level);
        EXPECT_EQ(logging::level(), *level);
        // A new capture for each threshold keeps the records of one case out of the next one's
        // text.
        StderrCapture capture;
        LOG_DEBUG("record");
        LOG_INFO("record");
        LOG_WARNING("record");
        LOG_ERROR("record");
        LOG_CRITICAL("record");
        const std::string out = capture.text();
        std::string seen;
        // The bold code stands directly before the level name, so each search hits the level
        // field. At "warning" the loop collects W, E and C, giving "WEC".
        for (const auto& [letter, name] :
            {std::pair {'D', "DEBUG"}, {'I', "INFO"}, {'W', "WARNING"}, {'E', "ERROR"}, {'C', "CRITICAL"}})
            if (out.find(std::string(kBold) + name) != std::string::npos)
                seen += letter;
        EXPECT_EQ(seen, c.expectedLevels) << c.name;
    }
}

TEST(LoggerLevels, UnknownNameGivesNothing)
{
    // The highest threshold is named "fatal", though its records say CRITICAL, and names must be
    // in lower case.
    EXPECT_FALSE(logging::levelFromName("critical").has_value());
    EXPECT_FALSE(logging::levelFromName("INFO").has_value());
    EXPECT_FALSE(logging::levelFromName("").has_value());
}

} // namespace
} // namespace markora
