/*
 * Turns loosely typed configuration values into the types the program uses, checking the kind
 * before each conversion so that a wrong kind yields a fallback, an empty result or none. Callers
 * usually chain the calls: member finds the value, then a reader such as flag or color converts
 * it.
 */
#include "core/config_value.h"

#include <algorithm>
#include <cmath>

namespace markora::config {

namespace {
constexpr int COLOR_COMPONENT_MAX = 255;
} // namespace

const Json& member(const Json& map, const char* key)
{
    // One shared null serves all misses. The result is a reference into `map` otherwise, so it
    // must not outlive the map.
    static const Json none;
    if (!map.is_object())
        return none;
    const auto it = map.find(key);
    return it == map.end() ? none : *it;
}

bool flag(const Json& value, bool fallback)
{
    return value.is_boolean() ? value.get<bool>() : fallback;
}

std::optional<double> number(const Json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

std::optional<int> integer(const Json& value)
{
    if (!value.is_number_integer())
        return std::nullopt;
    return value.get<int>();
}

QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QStringList texts(const Json& value)
{
    QStringList result;
    if (value.is_array())
        for (const Json& entry : value)
            if (entry.is_string())
                result.append(text(entry));
    return result;
}

std::optional<QColor> color(const Json& value)
{
    if (!value.is_array() || value.size() < 3)
        return std::nullopt;
    int components[4] = {0, 0, 0, COLOR_COMPONENT_MAX};
    // [300, -5, 12.7] gives 255, 0, 12 and the default alpha 255.
    for (std::size_t i = 0; i < std::min<std::size_t>(value.size(), 4); ++i) {
        if (!value[i].is_number())
            return std::nullopt;
        const double v = value[i].get<double>();
        // clamp passes NaN through, and converting NaN to int is undefined, hence the separate
        // test.
        components[i] = std::isnan(v) ? 0 : int(std::clamp(v, 0.0, double(COLOR_COMPONENT_MAX)));
    }
    return QColor(components[0], components[1], components[2], components[3]);
}

} // namespace markora::config
