/*
 * Lays out log records as coloured text and sends them to standard error through one spdlog
 * logger. The write overloads all end in the std::string one, which passes the message on with its
 * source location. spdlog drops what is below the logger's level and gives the rest to the
 * formatter, which leaves the layout to formatRecord. Levels are translated between the program's
 * enum and spdlog's in both directions. The logger is a function-local static that every call here
 * shares.
 */
#include "core/logger.h"

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace markora::logging {

namespace {

constexpr std::string_view kReset = "\033[0m";
constexpr std::string_view kBold = "\033[1m";
constexpr std::string_view kCyan = "\033[36m";
// As wide as "WARNING"; "INFO" gets three spaces, while "CRITICAL" is one longer and is not cut.
constexpr int kLevelWidth = 7;

// Both views point at string literals, so a returned style stays valid.
struct LevelStyle
{
    std::string_view name;
    std::string_view colour;
};

LevelStyle styleOf(Level level)
{
    switch (level) {
    case Level::Debug:
        return {"DEBUG", "\033[34m"};
    case Level::Info:
        return {"INFO", "\033[37m"};
    case Level::Warning:
        return {"WARNING", "\033[33m"};
    case Level::Error:
        return {"ERROR", "\033[31m"};
    case Level::Critical:
        return {"CRITICAL", "\033[31m"};
    }
    // Reached only by a value outside the enumerators. With no default case above, the compiler
    // can warn when a new level is left out.
    return {"INFO", "\033[37m"};
}

spdlog::level::level_enum toSpdlog(Level level)
{
    switch (level) {
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Info:
        return spdlog::level::info;
    case Level::Warning:
        return spdlog::level::warn;
    case Level::Error:
        return spdlog::level::err;
    case Level::Critical:
        return spdlog::level::critical;
    }
    return spdlog::level::info;
}

// spdlog has more levels than the program: trace joins Debug, and the default takes critical and
// off alike.
Level fromSpdlog(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return Level::Debug;
    case spdlog::level::info:
        return Level::Info;
    case spdlog::level::warn:
        return Level::Warning;
    case spdlog::level::err:
        return Level::Error;
    default:
        return Level::Critical;
    }
}

// Strips folders and the last extension: "src/core/logger.cpp" gives "logger", and "a.b.cpp" gives
// "a.b". A name that starts with its only dot is kept whole. The result is a view into the
// caller's text.
std::string_view unitName(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        path = path.substr(0, dot);
    return path;
}

// Every piece ends with a reset, so its colour and weight do not run into the plain text that
// follows.
void appendCoded(std::string& out, std::string_view colour, bool bold, std::string_view text)
{
    out += colour;
    if (bold)
        out += kBold;
    out += text;
    out += kReset;
}

class ColoredFormatter final : public spdlog::formatter
{
public:
    // spdlog leaves the file and function pointers null when a record has no source location; they
    // become empty texts here, because a string_view must not be made from null.
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        const std::string record = formatRecord(fromSpdlog(msg.level), msg.source.filename ? msg.source.filename : "",
            msg.source.funcname ? msg.source.funcname : "", msg.source.line,
            std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(record.data(), record.data() + record.size());
        // formatRecord leaves the line break out, so it is added here.
        dest.push_back('\n');
    }

    // The formatter holds no state, so a fresh one is as good as a copy.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<ColoredFormatter>(); }
};

std::shared_ptr<spdlog::logger> makeLogger()
{
    // The _mt sink takes a lock for each record, so records from several threads do not mix.
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(std::make_unique<ColoredFormatter>());
    auto logger = std::make_shared<spdlog::logger>("markora", std::move(sink));
    logger->set_level(spdlog::level::info);
    // Trace is the lowest level, so each record written is flushed at once and is not lost in a
    // buffer if the program dies.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

spdlog::logger& theLogger()
{
    // Made on first use, which is before any other unit can log; it lives until the process ends.
    static const std::shared_ptr<spdlog::logger> logger = makeLogger();
    return *logger;
}

// Created while the program's code is loaded, so the level is INFO from the very start.
[[maybe_unused]] const bool kLoggerReady = (theLogger(), true);

} // namespace

// Info, "src/a.cpp", "run", 12 and "ready" give "[INFO   ] a:run:12 - ready" once the colour codes
// are taken out. Level name and message share the level's colour in bold; the location is cyan.
std::string formatRecord(
    Level level, std::string_view file, std::string_view function, int line, std::string_view message)
{
    const LevelStyle style = styleOf(level);
    std::string paddedName(style.name);
    if (paddedName.size() < kLevelWidth)
        paddedName.resize(kLevelWidth, ' ');

    std::string out;
    // The 96 is an allowance for codes, level and location; a longer record only costs another
    // allocation.
    out.reserve(message.size() + 96);
    out += '[';
    appendCoded(out, style.colour, true, paddedName);
    out += "] ";
    appendCoded(out, kCyan, false, unitName(file));
    out += ':';
    appendCoded(out, kCyan, false, function);
    out += ':';
    appendCoded(out, kCyan, false, std::to_string(line));
    out += " - ";
    appendCoded(out, style.colour, true, message);
    return out;
}

void write(Level level, const char* file, const char* function, int line, const std::string& message)
{
    // The message goes in as a plain view, never as a format string: braces and percent signs stay.
    theLogger().log(spdlog::source_loc {file, line, function}, toSpdlog(level),
        spdlog::string_view_t(message.data(), message.size()));
}

void write(Level level, const char* file, const char* function, int line, const QString& message)
{
    write(level, file, function, line, message.toStdString());
}

// Takes string literals directly, which could otherwise convert equally well to std::string or
// QString. Null becomes an empty message, since std::string must not be built from it.
void write(Level level, const char* file, const char* function, int line, const char* message)
{
    write(level, file, function, line, std::string(message ? message : ""));
}

void setLevel(Level level)
{
    theLogger().set_level(toSpdlog(level));
}

// Each of the five program levels survives the trip through spdlog, so this gives back what
// setLevel was given.
Level level()
{
    return fromSpdlog(theLogger().level());
}

// The match is exact and case-sensitive: "info" is known, "Info" is not.
std::optional<Level> levelFromName(std::string_view name)
{
    if (name == "debug")
        return Level::Debug;
    if (name == "info")
        return Level::Info;
    if (name == "warning")
        return Level::Warning;
    if (name == "error")
        return Level::Error;
    if (name == "fatal")
        return Level::Critical;
    return std::nullopt;
}

} // namespace markora::logging
