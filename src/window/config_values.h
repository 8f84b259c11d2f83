#pragma once
// Small readers of the window's configuration map shared by its concern files.
#include "core/json.h"

#include <QString>

namespace markora::detail {

/// The application name as the window shows it in titles and messages.
inline const QString kAppName = QStringLiteral("markora");

/// Whether `key` holds exactly true (absent or any other value counts as false).
inline bool configTrue(const Json& config, const char* key)
{
    const auto it = config.find(key);
    return it != config.end() && it->is_boolean() && it->get<bool>();
}

} // namespace markora::detail
