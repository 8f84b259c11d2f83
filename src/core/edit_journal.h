#pragma once
// The edit journal: every change to the open document is appended to a file of its own in the
// application data folder before the change is shown as done, so a crash, a kill or a power
// cut loses no finished edit. A clean save or a deliberate discard removes the file.
//
// File form: records, each "MJ1 <payload bytes> <crc32 hex> <payload>\n", the payload one
// compact JSON object. A journal file starts with a full record (the whole state); later
// records replace a middle run of shapes (the unchanged head and tail are kept), so an edit of
// one shape among thousands writes one shape. A record cut short by a crash fails its length
// or checksum and is skipped with everything after it.
#include "core/json.h"
#include "core/label_file.h"

#include <QDateTime>
#include <QFile>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <optional>
#include <string_view>

namespace markora {

/// The document as the journal keeps it: the shapes as a label file holds them, and the image flags.
struct JournalState
{
    QVector<ShapeRecord> shapes;
    Json flags = Json::object();
};

/// What a journal left by an earlier session holds.
struct JournalFound
{
    QString journalPath;
    QString imagePath;
    QDateTime time;          ///< when its last good record was written
    JournalState state;      ///< the state of that record
    bool labelFileChanged = false; ///< the label file is not the one the journal started from
    Json base;               ///< the label file's stamp when the journal started (null: none)
};

class EditJournal
{
public:
    /// fsync runs at most this often while records come in; image change and close sync at once.
    static constexpr int SYNC_INTERVAL_MS = 200;
    /// When the records after the full one pass this size (or the full record's own size, when
    /// larger), the file is rewritten as one full record.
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

    /// Makes `imagePath` the journalled document (syncing the previous one). `labelFile` is the
    /// label file the document was read from or will be saved to (it need not exist).
    void begin(const QString& imagePath, const QString& labelFile);
    /// Appends the state after one change; throws std::runtime_error when the file cannot be
    /// written (the caller shows it: the change itself stands).
    void record(const JournalState& state);
    /// Forces what was appended onto the disk.
    void sync();
    /// Syncs and stops journalling (closing the window or the document).
    void end();
    /// Deletes the document's journal (a clean save, a discard); the next record starts afresh
    /// from `labelFile` as it is now (empty: the label file given to begin).
    void discard(const QString& labelFile = QString());
    /// Moves the document's journal aside, to be offered again the next time ("Later").
    void putAside(const QString& imagePath);

    /// The journal of `imagePath` worth offering: its last good record is newer than the label
    /// file (or there is none). The one put aside by "Later" is looked at second.
    std::optional<JournalFound> pending(const QString& imagePath, const QString& labelFile) const;
    /// Removes journals older than MAX_AGE_DAYS and those whose image no longer exists.
    void prune() const;

    /// Reads a journal file: the state of its last good record. None when not even the first
    /// record is whole.
    static std::optional<JournalFound> read(const QString& journalPath);

    /// COMPACT_BYTES, smaller in tests.
    qint64 compactBytes = COMPACT_BYTES;

    /// Test hook: the next record is cut after `bytes` bytes and the process is killed, as a
    /// crash in the middle of the write would leave it. From MARKORA_TEST_TEAR_JOURNAL.
    std::optional<qint64> tearNextRecordAt;

private:
    void appendRecord(std::string_view payload);
    void writeFull(const JournalState& state);
    void closeFile();

    QString _folder;
    QString _imagePath;
    QString _path;
    QString _labelFile;
    Json _base;                       ///< the label file's stamp when journalling began
    std::optional<JournalState> _last; ///< what the file holds now; none: the next record is full
    QFile _file; ///< the journal open for appending (unbuffered: each record goes straight to the system)
    qint64 _size = 0;
    qint64 _fullSize = 0; ///< bytes of the full record the file starts with
    bool _unsynced = false;
    QElapsedTimer _sinceSync;
    QTimer _syncTimer;
};

} // namespace markora
