#pragma once
// Rewriting label files in place, safely and reversibly: each file is written in the label
// file's written form beside itself and renamed over the original only after the manifest holds
// what it was, so `undo` can restore it; a file changed since is never overwritten.
#include "dataset/label_document.h"
#include "dataset/relabel.h"

#include <QFile>
#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace markora {

/// The record of one run that rewrote label files. It is written as the run goes, each file's
/// record before that file is replaced, so that an interrupted run can be taken back too.
class ChangeManifest
{
public:
    /// Nothing is created until the first record; `command` is stored for the reader.
    ChangeManifest(QString path, std::string command);
    ~ChangeManifest();
    ChangeManifest(const ChangeManifest&) = delete;
    ChangeManifest& operator=(const ChangeManifest&) = delete;

    const QString& path() const { return _path; }
    /// True once a record was written.
    bool used() const;
    /// Appends one record and flushes it to the file; safe to call from several threads.
    /// Throws LabelDocumentError when the manifest cannot be written (it is never overwritten).
    void add(const Json& record);
    /// Ends the list; the manifest is then one complete JSON document.
    void finish();

private:
    QString _path;
    std::string _command;
    mutable std::mutex _mutex;
    std::unique_ptr<QFile> _file;
    bool _finished = false;
};

/// `.markora-relabel-YYYYMMDDTHHMMSSZ.json` in `folder` (the current folder when empty), with a
/// number added when that name is taken.
QString default_manifest_path(const QString& folder = QString());

/// Replaces `doc`'s file with `changed`, written by LabelFile's writer. Unless `reformat`, the
/// file must be in the written form already (the unchanged document renders to its bytes, the
/// version line aside), so that nothing but the change shows; otherwise LabelDocumentError
/// names the first line that would change too. `notes` describe the change in the manifest.
/// With `dry_run` only the form is checked and nothing is written.
void rewrite_label_document(const LabelDocument& doc, const Json& changed, const std::vector<std::string>& notes,
    ChangeManifest* manifest, bool reformat, bool dry_run);

/// What relabelling one label file came to.
struct RelabelOutcome
{
    enum Kind
    {
        Unchanged,
        Changed,
        Unreadable,
        Failed
    };
    Kind kind = Unchanged;
    std::size_t shapes = 0; ///< shapes changed (or that would change, with dry_run)
    std::string reason; ///< why the file is Unreadable or Failed
};

/// Reads the label file at `path`, applies `changes` to its shapes and rewrites it as
/// rewrite_label_document does. A file that cannot be read or rewritten is an outcome, not an
/// exception, so one bad file never stops the others.
RelabelOutcome relabel_label_file(
    const QString& path, const LabelChanges& changes, ChangeManifest* manifest, bool reformat, bool dry_run);

/// Reads a manifest; an interrupted run's manifest lacks its end and is read as far as it
/// goes (`complete` then false). Throws LabelDocumentError when it is no manifest.
Json read_change_manifest(const QString& path, bool* complete = nullptr);

struct UndoOutcome
{
    enum Kind
    {
        Restored,
        AlreadyRestored,
        Refused
    };
    Kind kind = Refused;
    QString path;
    QString reason; ///< why a file was refused
};

/// Puts back the file of one manifest record: only when its bytes are still those the run
/// wrote (then its earlier bytes and modification time return); a file that already holds its
/// earlier bytes is left alone; any other file is refused. With `dry_run` nothing is written.
UndoOutcome undo_change(const Json& record, bool dry_run);

} // namespace markora
