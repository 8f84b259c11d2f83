#pragma once
// Path helpers and names shared by the window's concern files.
#include "core/config_value.h"
#include "core/json.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace markora::detail {

/// The application name as the window shows it in titles and messages.
inline const QString kAppName = QStringLiteral("markora");

/// The directory part of `path` as written ("" for a bare file name).
inline QString dirName(const QString& path)
{
    const int sep = path.lastIndexOf(QLatin1Char('/'));
    if (sep < 0)
        return QString();
    return sep == 0 ? QStringLiteral("/") : path.left(sep);
}

/// `name` inside `dir` as written; an absolute `name` or an empty `dir` leaves `name` as it is.
inline QString joinPath(const QString& dir, const QString& name)
{
    if (dir.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

/// The key sequences the configuration gives the command `name`: a text gives one, a list
/// several, null none.
inline QStringList configuredShortcuts(const Json& config, const char* name)
{
    const Json& value = config::member(config::member(config, "shortcuts"), name);
    return value.is_string() ? QStringList {config::text(value)} : config::texts(value);
}

} // namespace markora::detail
