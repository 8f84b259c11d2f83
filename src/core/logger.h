#pragma once
// The program's one console logger "markora": coloured records on standard error,
// "[LEVEL  ] unit:function:line - message". Messages are finished texts, never templates.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace markora::logging {

enum class Level
{
    Debug,
    Info,
    Warning,
    Error,
    Critical
};

/// Writes one record from the given source location (used through the LOG_* macros).
void write(Level level, const char* file, const char* function, int line, const std::string& message);
void write(Level level, const char* file, const char* function, int line, const QString& message);
void write(Level level, const char* file, const char* function, int line, const char* message);

/// Records below `level` are dropped.
void setLevel(Level level);
Level level();

/// The level chosen by a --logger-level name: "debug", "info", "warning", "error", and
/// "fatal", which lets only critical records through. Unknown names give nothing.
std::optional<Level> levelFromName(std::string_view name);

/// One record exactly as it is written, without the line break.
std::string formatRecord(
    Level level, std::string_view file, std::string_view function, int line, std::string_view message);

} // namespace markora::logging

#define MARKORA_LOG_AT(lvl, msg) ::markora::logging::write((lvl), __FILE__, __func__, __LINE__, (msg))
#define LOG_DEBUG(msg) MARKORA_LOG_AT(::markora::logging::Level::Debug, msg)
#define LOG_INFO(msg) MARKORA_LOG_AT(::markora::logging::Level::Info, msg)
#define LOG_WARNING(msg) MARKORA_LOG_AT(::markora::logging::Level::Warning, msg)
#define LOG_ERROR(msg) MARKORA_LOG_AT(::markora::logging::Level::Error, msg)
#define LOG_CRITICAL(msg) MARKORA_LOG_AT(::markora::logging::Level::Critical, msg)
