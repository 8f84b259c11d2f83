#pragma once
// Reading values out of a configuration map: one rule per kind of value (flag, number, text,
// list, colour) for the whole program. A missing key or a value of the wrong kind gives the
// caller's fallback; nothing here throws or adds keys.
#include "core/json.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace markora::config {

/// The value under `key` of `map`; null when `map` is no map or has no such key.
const Json& member(const Json& map, const char* key);

/// A flag: true or false as written, `fallback` for anything else.
bool flag(const Json& value, bool fallback = false);
/// Whether `key` of `map` holds exactly true.
inline bool isTrue(const Json& map, const char* key)
{
    return flag(member(map, key));
}

/// A number (integer or floating point), none for anything else.
std::optional<double> number(const Json& value);
/// An integer, none for anything else (a floating point number included).
std::optional<int> integer(const Json& value);

/// A text, empty for anything else.
QString text(const Json& value);
/// The texts of a list (entries that are no text are skipped); empty for anything else.
QStringList texts(const Json& value);

/// A colour: a list of red, green, blue and optionally alpha, numbers clamped to 0-255 (further
/// entries are ignored); none for anything else.
std::optional<QColor> color(const Json& value);

} // namespace markora::config
