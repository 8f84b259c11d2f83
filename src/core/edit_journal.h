#pragma once
// The edit journal: every change to the open document is appended to a file of its own in the
// application data folder before the change is shown as done, so a crash, a kill or a power
// cut loses no finished edit. A clean save or a deliberate discard removes the file.
//
// File form: records, each "MJ2 <payload bytes> <crc32 hex> <payload>\n", the payload one
// compact JSON object. The first record names the document's base: the label file as it was
// opened (its size, modification time and a hash of its bytes; none when there was no file)
// and how many shapes the document held then. Each later record is one change: a run of shapes
// replaced, and the image flags when they changed. An edit of one shape among a million writes
// that shape, whatever the document's size. Recovery replays the changes over the base, which
// must still be the same bytes. A record cut short by a crash fails its length or checksum and
// is skipped with everything after it. When the changes outgrow the base, the file is rewritten
// as one record of the whole state, which later changes follow instead of the base.
#include "core/file_stamp.h"
#include "core/json.h"
#include "core/label_file.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>
#include <string_view>

namespace markora {

/// The document as the journal keeps it: the shapes as a label file holds them, and the image flags.
struct JournalState
{
    QVector<ShapeRecord> shapes;
    Json flags = Json::object();
};

/// One change of the document: the shapes [first, first + removed) replaced by `shapes`, and
/// the image flags, when they changed.
struct JournalChange
{
    int first = 0;
    int removed = 0;
    QVector<ShapeRecord> shapes;
    std::optional<Json> flags;

    bool empty() const { return removed == 0 && shapes.isEmpty() && !flags; }
};

/// What the changes of a journal start from: the document as it was opened.
struct JournalBase
{
    QString labelFile; ///< the label file it was read from or will be saved to
    std::optional<FileStamp> file; ///< that file's bytes as read; none: there was no file
    int shapes = 0; ///< the shapes the document held

    /// Whether `now` (the same document opened again) starts where this base did.
    bool matches(const JournalBase& now) const;
};

/// What a journal left by an earlier session holds.
struct JournalFound
{
    QString journalPath;
    QString imagePath;
    QDateTime time; ///< when its last good record was written
    JournalBase base; ///< what its first changes follow
    std::optional<JournalState> whole; ///< a whole state the changes follow instead of the base
    QVector<JournalChange> changes;

    /// The state the changes lead to from `start` (the whole state when there is one, else the
    /// document as opened again); none when they do not fit it.
    std::optional<JournalState> replay(const JournalState& start) const;
};

/// Applies `change` to `state`; false (and `state` unchanged) when its positions do not fit.
bool applyChange(JournalState& state, const JournalChange& change);

class EditJournal
{
public:
    /// fsync runs at most this often while records come in; image change and close sync at once.
    static constexpr int SYNC_INTERVAL_MS = 200;
    /// When the changes after the start pass this size (or the base file's own size, when
    /// larger), the file is rewritten as one record of the whole state.
    static constexpr qint64 COMPACT_BYTES = 4 * 1024 * 1024;
    /// Journals untouched for longer are removed at start.
    static constexpr int MAX_AGE_DAYS = 30;

    /// `folder` empty: the "journal" folder in the application data location.
    explicit EditJournal(const QString& folder = QString());
    ~EditJournal();
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    QString folder() const { return _folder; }
    /// The journal file of an image: keyed by a hash of its absolute path.
    QString pathFor(const QString& imagePath) const;
    /// Where a journal put aside by "Later" waits.
    QString laterPathFor(const QString& imagePath) const;

    /// Makes `imagePath` the journalled document (syncing the previous one), whose changes
    /// start from `base`.
    void begin(const QString& imagePath, const JournalBase& base);
    /// Appends one change; `whole` gives the state after it, asked for only when the file is
    /// rewritten whole (compaction, or after a failed write). Throws std::runtime_error when the
    /// file cannot be written (the caller shows it: the change itself stands).
    using WholeState = std::function<JournalState()>;
    void record(const JournalChange& change, const WholeState& whole);
    /// Forces what was appended onto the disk.
    void sync();
    /// Syncs and stops journalling (closing the window or the document).
    void end();
    /// Deletes the document's journal (a clean save, a discard); the next record starts afresh
    /// from `base` (the file just saved, or the one opened).
    void discard(const JournalBase& base);
    /// Moves the document's journal aside, to be offered again the next time ("Later").
    void putAside(const QString& imagePath);

    /// The journal of `imagePath` worth offering: its last good record is newer than the label
    /// file (or there is none). The one put aside by "Later" is looked at second.
    std::optional<JournalFound> pending(const QString& imagePath, const QString& labelFile) const;
    /// Removes journals older than MAX_AGE_DAYS and those whose image no longer exists.
    void prune() const;

    /// Reads a journal file: its start and every whole change after it. None when not even the
    /// first record is whole.
    static std::optional<JournalFound> read(const QString& journalPath);

    /// COMPACT_BYTES, smaller in tests.
    qint64 compactBytes = COMPACT_BYTES;

    /// Test hook: the next record is cut after `bytes` bytes and the process is killed, as a
    /// crash in the middle of the write would leave it. From MARKORA_TEST_TEAR_JOURNAL.
    std::optional<qint64> tearNextRecordAt;

private:
    void appendRecord(std::string_view payload);
    /// Starts the file afresh: the base, then the whole state when given, then `first`.
    void writeStart(const JournalState* whole, std::string_view first);
    void closeFile();

    QString _folder;
    QString _imagePath;
    QString _path;
    JournalBase _base;
    bool _started = false; ///< the file holds this document's start; false: the next record starts it
    bool _broken = false; ///< a write failed: the next record starts the file afresh, whole
    QFile _file; ///< the journal open for appending (unbuffered: each record goes straight to the system)
    qint64 _size = 0;
    qint64 _startSize = 0; ///< bytes of the records the file starts with
    bool _unsynced = false;
    QElapsedTimer _sinceSync;
    QTimer _syncTimer;
};

} // namespace markora
