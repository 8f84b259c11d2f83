#include "dataset/leftovers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <limits>
#include <set>

#include <signal.h>
#include <sys/types.h>

namespace markora {

namespace {

// QTemporaryFile fills the six X of a template with letters and digits.
const QRegularExpression REWRITE_TEMPORARY(QStringLiteral("^\\..+\\.json\\.[A-Za-z0-9]{6}$"));
const QRegularExpression IMAGE_LINK_TEMPORARY(QStringLiteral("^.+\\.part([0-9]+)-[0-9]+$"));

/// A link made by a process that still runs here (another shard of a job array) is not left over.
bool made_by_a_live_process(const QRegularExpressionMatch& match)
{
    bool ok = false;
    const long long pid = match.captured(1).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QString rewrite_temporary_template(const QString& file_name)
{
    return QStringLiteral(".%1.XXXXXX").arg(file_name);
}

int remove_leftovers(const QString& folder)
{
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch link = IMAGE_LINK_TEMPORARY.match(name);
        const bool leftover
            = REWRITE_TEMPORARY.match(name).hasMatch() || (link.hasMatch() && !made_by_a_live_process(link));
        if (!leftover)
            continue;
        if (QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

int remove_leftovers_beside(const QStringList& files)
{
    std::set<QString> folders;
    for (const QString& file : files)
        folders.insert(QFileInfo(file).absolutePath());
    int removed = 0;
    for (const QString& folder : folders)
        removed += remove_leftovers(folder);
    return removed;
}

} // namespace markora
