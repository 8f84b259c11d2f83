#pragma once
// The temporary files a writer leaves when it is killed midway (kill -9, a power cut): each
// writer makes them beside its target under a name of its own, so a rerun can find them.
#include <QString>
#include <QStringList>

namespace markora {

/// The name the label-file rewrite (labels rename, merge, lint --fix) writes `file_name` under
/// before renaming it over the file: ".NAME.XXXXXX".
QString rewrite_temporary_template(const QString& file_name);

/// Removes from `folder` (not below it) the temporary files of the label-file rewrite and of the
/// exports' image links ("NAME.partPID-TID", unless process PID still runs here: a shard of the
/// same export); other files, hidden ones too, stay. Returns how many were removed.
int remove_leftovers(const QString& folder);
/// remove_leftovers for the folder of each file, once per folder.
int remove_leftovers_beside(const QStringList& files);

} // namespace markora
