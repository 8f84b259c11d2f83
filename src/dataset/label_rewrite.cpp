/*
 * Changes label files in place and keeps a manifest from which each change can be undone.
 * relabel_label_file reads a document, applies the changes to a copy and calls
 * rewrite_label_document, which writes a temporary file, adds a record to the ChangeManifest and
 * then renames the file over the target. Undoing goes the other way: read_change_manifest loads
 * the records, and undo_change restores one file from the compressed copy in its record. Hashes of
 * the content before and after tie both halves together, so undo acts only on a file that is still
 * as the run left it.
 */
#include "dataset/label_rewrite.h"

#include "core/file_io.h"
#include "dataset/leftovers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace markora {

namespace {

// Written by add() and required by read_change_manifest; with a different text, existing manifests
// would be refused.
const char* const kManifestKind = "markora label changes";

[[noreturn]] void fail(const QString& text)
{
    throw LabelDocumentError(text.toStdString());
}

std::string sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// `ok` must be checked before the result is used: an empty file is a success with no bytes, and a
// failed read may return only part of the content.
QByteArray read_file(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    const QByteArray bytes = file.readAll();
    *ok = file.error() == QFileDevice::NoError;
    return bytes;
}

std::string json_text(const std::string& value)
{
    return Json(value).dump();
}

} // namespace

ChangeManifest::ChangeManifest(QString path, std::string command)
    : _path(std::move(path))
    , _command(std::move(command))
{
}

// finish() can throw, and an exception that leaves a destructor ends the program.
ChangeManifest::~ChangeManifest()
{
    try {
        finish();
    } catch (...) {
        // A manifest without its end is still read by undo.
    }
}

// The file is created by the first add(), so a run that changes nothing leaves no manifest behind.
bool ChangeManifest::used() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _file != nullptr;
}

// Writes the JSON by hand, one record at a time, so that each change is on file before its label
// file is replaced. The separator goes before a record, not after it, so the text ends in a
// complete record and read_change_manifest can close it by appending the end.
void ChangeManifest::add(const Json& record)
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::string text;
    if (!_file) {
        _file = std::make_unique<QFile>(_path);
        // NewOnly: the record of an earlier run is never replaced.
        if (!_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QString error = _file->errorString();
            // Without the reset, used() would report a manifest that was never created.
            _file.reset();
            fail(QStringLiteral("cannot create the manifest %1: %2").arg(_path, error));
        }
        const QString created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        text = "{\n  \"kind\": " + json_text(kManifestKind) + ",\n  \"created\": " + json_text(created.toStdString())
            + ",\n  \"command\": " + json_text(_command) + ",\n  \"files\": [\n    ";
    } else {
        text = ",\n    ";
    }
    text += record.dump();
    if (_file->write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !_file->flush())
        fail(QStringLiteral("cannot write the manifest %1: %2").arg(_path, _file->errorString()));
}

void ChangeManifest::finish()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_file || _finished)
        return;
    // Set before writing, so that the destructor does not append the end a second time after a
    // failed call.
    _finished = true;
    static const char kEnd[] = "\n  ]\n}\n";
    // The size less one leaves out the terminating zero byte of the literal.
    if (_file->write(kEnd, sizeof kEnd - 1) != static_cast<qint64>(sizeof kEnd - 1) || !_file->flush())
        fail(QStringLiteral("cannot write the manifest %1: %2").arg(_path, _file->errorString()));
    _file->close();
}

QString default_manifest_path(const QString& folder)
{
    const QDir dir = folder.isEmpty() ? QDir::current() : QDir(folder);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = QStringLiteral(".markora-relabel-%1").arg(stamp);
    QString name = base + QStringLiteral(".json");
    // The stamp is exact only to the second, so a second run within it gets the suffix -2, the
    // next one -3. Nothing is created here; NewOnly in add() settles who gets the name.
    for (int n = 2; QFileInfo::exists(dir.absoluteFilePath(name)); ++n)
        name = QStringLiteral("%1-%2.json").arg(base).arg(n);
    return dir.absoluteFilePath(name);
}

void rewrite_label_document(const LabelDocument& doc, const Json& changed, const std::vector<std::string>& notes,
    ChangeManifest* manifest, bool reformat, bool dry_run)
{
    if (!reformat) {
        // Renders the unchanged data and compares it with the bytes read. A file that already
        // differs there would have unrelated lines rewritten along with the real change; zero
        // means no such difference.
        const int line = first_difference_beyond_version(doc.bytes, render_label_document(doc.data));
        if (line)
            fail(QStringLiteral("not in the label file's written form, so line %1 would change too "
                                "(--reformat rewrites such files anyway)")
                     .arg(line));
    }
    // Placed after the form check, so a dry run reports that refusal too but writes neither a file
    // nor a record.
    if (dry_run)
        return;

    Json normalised;
    const Json* written_data = &changed;
    if (reformat) {
        // The written form has points as floating-point numbers, as the window writes them.
        normalised = changed;
        // Turns an integer coordinate such as 12 into the double 12.0. Entries or points of
        // another form are passed over unchanged.
        for (Json& entry : normalised["shapes"]) {
            if (!entry.is_object() || !entry.contains("points") || !entry["points"].is_array())
                continue;
            for (Json& point : entry["points"])
                if (point.is_array())
                    for (Json& coordinate : point)
                        if (coordinate.is_number())
                            coordinate = coordinate.get<double>();
        }
        written_data = &normalised;
    }

    const QFileInfo info(doc.path);
    // Resolves symbolic links, so that the rename replaces the real file and not the link to it.
    // The result is empty when the file no longer exists.
    const QString target = info.canonicalFilePath();
    if (target.isEmpty())
        fail(QStringLiteral("the file is gone"));
    const QFileInfo target_info(target);
    // Created in the target's own folder, because a rename cannot cross file systems. Automatic
    // removal is off, as the name is used after this object has closed it; the catch block below
    // cleans up instead.
    QTemporaryFile reserved(target_info.dir().filePath(rewrite_temporary_template(target_info.fileName())));
    reserved.setAutoRemove(false);
    if (!reserved.open())
        fail(QStringLiteral("cannot write beside it: %1").arg(reserved.errorString()));
    const QString temp = reserved.fileName();
    reserved.close();
    try {
        write_label_document(*written_data, temp);
        bool ok = false;
        // The hash is taken from the bytes on disk, since undo_change will compare it with what it
        // reads from there.
        const QByteArray written = read_file(temp, &ok);
        if (!ok)
            fail(QStringLiteral("cannot read back what was written"));
        // A temporary file is created for its owner only, so without this the replaced file would
        // lose its access rights.
        QFile::setPermissions(temp, QFile::permissions(target));

        // Someone else's edit since the file was read wins: it is neither overwritten nor recorded.
        const QFileInfo now(target);
        if (now.lastModified() != doc.modified || now.size() != doc.bytes.size())
            fail(QStringLiteral("it changed while being worked on; left as it is"));

        // The record goes in before the rename, so no file is replaced without one. If the rename
        // then fails, the file still has its old hash and undo_change reports it as already
        // restored.
        if (manifest) {
            Json record = Json::object();
            record["path"] = target.toStdString();
            record["before_sha256"] = sha256(doc.bytes);
            record["after_sha256"] = sha256(written);
            record["before_mtime_ms"] = doc.modified.toMSecsSinceEpoch();
            record["changes"] = notes;
            // Compressed bytes are not valid JSON text, hence Base64; undo_change reverses the two
            // steps in the opposite order.
            record["before"] = qCompress(doc.bytes).toBase64().toStdString();
            manifest->add(record);
        }
        // std::rename replaces an existing target on POSIX systems, whereas QFile::rename refuses
        // to.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
            fail(QStringLiteral("cannot replace it: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

RelabelOutcome relabel_label_file(
    const QString& path, const LabelChanges& changes, ChangeManifest* manifest, bool reformat, bool dry_run)
{
    RelabelOutcome outcome;
    LabelDocument doc;
    try {
        doc = LabelDocument::read(path);
    } catch (const std::exception& e) {
        outcome.kind = RelabelOutcome::Unreadable;
        outcome.reason = e.what();
        return outcome;
    }
    // doc.data must stay as read: the keypoints check compares it with the changed copy, and the
    // rewrite renders it for the form check.
    Json data = doc.data;
    const std::vector<std::string> notes = relabel_shapes(data, changes);
    if (notes.empty())
        return outcome;
    // A keypoints shape belongs to its template: a label whose template does not fit would
    // leave a file the reader refuses.
    if (const std::optional<std::string> fault = relabelled_keypoints_fault(doc.data, data)) {
        outcome.kind = RelabelOutcome::Failed;
        outcome.reason = *fault;
        return outcome;
    }
    // Only LabelDocumentError becomes a Failed outcome; other exceptions reach the caller.
    try {
        rewrite_label_document(doc, data, notes, manifest, reformat, dry_run);
        outcome.kind = RelabelOutcome::Changed;
        outcome.shapes = notes.size();
    } catch (const LabelDocumentError& e) {
        outcome.kind = RelabelOutcome::Failed;
        outcome.reason = e.what();
    }
    return outcome;
}

Json read_change_manifest(const QString& path, bool* complete)
{
    bool ok = false;
    const QByteArray bytes = read_file(path, &ok);
    if (!ok)
        fail(QStringLiteral("cannot read the manifest %1").arg(path));
    Json manifest;
    bool whole = true;
    try {
        manifest = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception&) {
        // Records are written one by one; an interrupted run leaves the list unclosed.
        const QByteArray closed = bytes + "\n  ]\n}\n";
        try {
            manifest = Json::parse(closed.constBegin(), closed.constEnd());
            whole = false;
        } catch (const Json::exception&) {
            fail(QStringLiteral("%1 is no manifest of label changes (not JSON)").arg(path));
        }
    }
    // The object test comes first, as value() throws on other types. Indexing a missing "files"
    // adds a null, which is not an array and so is refused.
    if (!manifest.is_object() || manifest.value("kind", Json()) != kManifestKind || !manifest["files"].is_array())
        fail(QStringLiteral("%1 is no manifest of label changes").arg(path));
    if (complete)
        *complete = whole;
    return manifest;
}

// Checks everything before it writes: the record is complete, its copy matches its own hash, and
// the file's present hash is known. A refusal therefore leaves the file as it was, with the reason
// in the outcome.
UndoOutcome undo_change(const Json& record, bool dry_run)
{
    UndoOutcome outcome;
    // Gives empty text for a member that is absent or not a string, so a malformed record is
    // refused and does not throw.
    const auto text = [&record](const char* key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    outcome.path = QString::fromStdString(text("path"));
    const auto refuse = [&outcome](const QString& reason) {
        outcome.kind = UndoOutcome::Refused;
        outcome.reason = reason;
        return outcome;
    };
    if (outcome.path.isEmpty() || text("before").empty())
        return refuse(QStringLiteral("the manifest record is incomplete"));
    const QByteArray before = qUncompress(QByteArray::fromBase64(QByteArray::fromStdString(text("before"))));
    if (before.isEmpty() || sha256(before) != text("before_sha256"))
        return refuse(QStringLiteral("the manifest's copy of the file is damaged"));

    bool ok = false;
    const QByteArray current = read_file(outcome.path, &ok);
    if (!ok)
        return refuse(QStringLiteral("the file cannot be read (moved or deleted since)"));
    const std::string current_hash = sha256(current);
    // Comes before the comparison with after_sha256, so running undo twice is harmless and a
    // record whose rename never happened is no error.
    if (current_hash == text("before_sha256")) {
        outcome.kind = UndoOutcome::AlreadyRestored;
        return outcome;
    }
    if (current_hash != text("after_sha256"))
        return refuse(QStringLiteral("changed since the run that the manifest records"));
    // A dry run reports Restored for a file that has passed the checks, without writing it.
    if (dry_run) {
        outcome.kind = UndoOutcome::Restored;
        return outcome;
    }

    // QSaveFile writes beside the file and replaces it only on commit, so a failed write leaves
    // the current content in place.
    QSaveFile file(outcome.path);
    QString why;
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, before))
        why = file.errorString();
    else if (!commit_atomically(file, why) && why.isEmpty())
        why = file.errorString();
    if (!why.isEmpty())
        return refuse(QStringLiteral("cannot write it: %1").arg(why));
    // Must follow the commit, which gives the file a new time. It is opened ReadWrite because
    // WriteOnly alone would truncate it, and failing to set the time does not turn the outcome
    // into a refusal.
    const auto mtime = record.find("before_mtime_ms");
    if (mtime != record.end() && mtime->is_number_integer()) {
        QFile restored(outcome.path);
        if (restored.open(QIODevice::ReadWrite))
            restored.setFileTime(
                QDateTime::fromMSecsSinceEpoch(mtime->get<qint64>()), QFileDevice::FileModificationTime);
    }
    outcome.kind = UndoOutcome::Restored;
    return outcome;
}

} // namespace markora
