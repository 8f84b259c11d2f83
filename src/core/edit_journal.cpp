/*
 * Logs shape edits to a file per image so that they can be recovered if the program dies before
 * they reach the label file. A journal is a run of framed records: a header naming the image and
 * its base, perhaps a whole state, then changes, each a splice of the shape list. After begin(),
 * record() starts the file through writeStart() or extends it through appendRecord(), which spaces
 * out the syncs to disk. For recovery, pending() has read() take records up to the first bad one,
 * and replay() applies them in order. Writer and reader must agree on frame layout and member
 * names.
 */
#include "core/edit_journal.h"

#include "core/file_io.h"
#include "core/image_buffer.h"
#include "core/json_writer.h"
#include "core/keypoints_record.h"
#include "core/logger.h"
#include "core/shape_record.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <zlib.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace markora {

namespace {

/// A whole number that fits T; anything else (a fraction, 1e300, a number beyond T) throws, since
/// converting it would be undefined.
template <typename T> T wholeNumber(const Json& value)
{
    // The JSON library keeps a parsed non-negative integer as unsigned, so it is compared as such:
    // for an int, 3000000000 fails the test and reaches the throw instead of wrapping to a
    // negative number.
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(n);
    } else if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max())
            return static_cast<T>(n);
    }
    throw std::out_of_range("a journal record holds " + value.dump() + " where a whole number belongs");
}

// A value that is no number makes get() throw too; either way read() catches it and stops at that
// record.
double finiteNumber(const Json& value)
{
    const double n = value.get<double>();
    if (!std::isfinite(n))
        throw std::out_of_range("a journal record holds a coordinate that is not finite");
    return n;
}

const QByteArray kMagic = QByteArrayLiteral("MJ2 ");
const QString kSuffix = QStringLiteral(".journal");
// Ends in kSuffix as well, so the "*.journal" pattern in prune() also finds the journals put
// aside.
const QString kLaterSuffix = QStringLiteral(".later.journal");

// Returns the error for the caller to throw, after it has set _broken.
std::runtime_error writeError(const QString& path, const QString& why)
{
    return std::runtime_error(QStringLiteral("Cannot write the edit journal %1: %2").arg(path, why).toStdString());
}

/// What a record's frame puts before `payload` (a newline follows it).
QByteArray frameHead(std::string_view payload)
{
    // The checksum covers the payload alone. For the payload {} the head is "MJ2 2 ", eight hex
    // digits and a space.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), uInt(payload.size()));
    QByteArray out = kMagic;
    out += QByteArray::number(qulonglong(payload.size()));
    out += ' ';
    // The padding matters: frameAt() expects the closing space exactly nine bytes after the one
    // that ends the length, so a checksum of 1a2b must be written 00001a2b.
    out += QByteArray::number(qulonglong(crc), 16).rightJustified(8, '0');
    out += ' ';
    return out;
}

// Copies the payload into one buffer so that an appended record goes out in a single write_all()
// call; writeFramed() avoids that copy for the start of a file.
QByteArray frame(std::string_view payload)
{
    QByteArray out = frameHead(payload);
    out.append(payload.data(), int(payload.size()));
    out += '\n';
    return out;
}

/// About the text of one point and of the rest of a shape, for reserving a record's text.
constexpr size_t BYTES_PER_POINT = 24;
constexpr size_t BYTES_PER_SHAPE = 128;

/// Appends `text` as a JSON string: plain printable ASCII as it is, anything else as the JSON
/// library spells it (escapes, and a refusal of text that is not UTF-8).
void appendJsonString(std::string& out, std::string_view text)
{
    // Bytes of a multi-byte UTF-8 character fail this test whether char is signed (negative, so
    // below 0x20) or unsigned (above 0x7f).
    const bool plain
        = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (!plain) {
        out += Json(std::string(text)).dump();
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void appendJsonValue(std::string& out, const Json& value)
{
    if (value.is_string())
        appendJsonString(out, value.get_ref<const std::string&>());
    else
        out += value.dump();
}

/// Appends the compact JSON text of toEntry(`r`) without building its values: the points of a
/// big document are millions of values, and the first record of its journal holds them all.
void appendEntryText(std::string& out, const ShapeRecord& r)
{
    static const Json noMembers = Json::object();
    // A name's index here is its case number in writeOwn, so the two must change together.
    static const std::array<std::string_view, 5> own {"label", "points", "group_id", "shape_type", "flags"};
    const Json& other = r.other_data.is_object() ? r.other_data : noMembers;
    const auto writeOwn = [&out, &r](size_t which) {
        switch (which) {
        case 0:
            appendJsonString(out, r.label.toStdString());
            break;
        case 1: {
            const QVector<QPointF> points
                = r.shape_type == QLatin1String("keypoints") ? written_keypoints(r) : r.points;
            out += '[';
            for (int i = 0; i < points.size(); ++i) {
                out += i ? ",[" : "[";
                append_json_float(out, points[i].x());
                out += ',';
                append_json_float(out, points[i].y());
                out += ']';
            }
            out += ']';
            break;
        }
        case 2:
            // An absent group is written as null, which recordOf() reads back as absent.
            out += r.group_id ? std::to_string(*r.group_id) : std::string("null");
            break;
        case 3:
            appendJsonString(out, r.shape_type.toStdString());
            break;
        default:
            out += (r.flags.is_object() ? r.flags : noMembers).dump();
        }
    };
    // toEntry's order: the further members as they are (its own ones overwritten in place), then
    // its own ones the further members do not hold.
    out += '{';
    bool first = true;
    const auto member = [&out, &first](std::string_view key) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
    };
    // Marks which of the own members came up among the further ones. With other_data {"label":
    // "x", "note": 1} the text holds label (its value taken from r.label), note, then points,
    // group_id, shape_type and flags.
    std::array<bool, own.size()> written {};
    for (auto it = other.begin(); it != other.end(); ++it) {
        member(it.key());
        // A key that is none of the five gives own.size(), here 5, and is written with its own
        // value.
        const size_t which = size_t(std::find(own.begin(), own.end(), it.key()) - own.begin());
        if (which < own.size()) {
            written[which] = true;
            writeOwn(which);
        } else {
            appendJsonValue(out, it.value());
        }
    }
    for (size_t which = 0; which < own.size(); ++which) {
        if (!written[which]) {
            member(own[which]);
            writeOwn(which);
        }
    }
    // The mask and the visibility are not among the five own members; recordOf() first collects
    // them as further members and then moves them into their fields.
    if (r.shape_type == QLatin1String("mask")) {
        member("mask");
        appendJsonString(out, mask_member(r.mask));
    }
    if (r.shape_type == QLatin1String("keypoints")) {
        member("visibility");
        out += Json(std::vector<int>(r.visibility.begin(), r.visibility.end())).dump();
    }
    out += '}';
}

/// The compact text of a record: the members of `before`, the shapes [from, to) as "shapes",
/// then the members of `after`.
std::string recordText(const Json& before, const QVector<ShapeRecord>& shapes, int from, int to, const Json& after)
{
    // Opens up the finished text of `before` to add to it: {"first":2} becomes
    // {"first":2,"shapes":[...],"flags":{...}}.
    std::string out = before.dump();
    // Growing the text of a big document step by step would copy it over and over.
    size_t expected = out.size() + 64;
    // An estimate only: a shape of 1000 points counts 24128 bytes. If it falls short the string
    // still grows, at the price of a copy.
    for (int i = from; i < to; ++i)
        expected += size_t(shapes[i].points.size()) * BYTES_PER_POINT + BYTES_PER_SHAPE;
    out.reserve(expected);
    advise_huge_pages(out.data(), out.capacity());
    out.pop_back(); // the closing brace
    // An empty `before` leaves just the opening brace, after which a comma would not be valid
    // JSON.
    out += before.empty() ? "\"shapes\":[" : ",\"shapes\":[";
    for (int i = from; i < to; ++i) {
        if (i > from)
            out += ',';
        appendEntryText(out, shapes[i]);
    }
    out += ']';
    for (auto it = after.begin(); it != after.end(); ++it) {
        out += ',';
        out += Json(it.key()).dump();
        out += ':';
        out += it.value().dump();
    }
    out += '}';
    return out;
}

/// The inverse of toEntry: the members it writes, and everything else as further members.
ShapeRecord recordOf(const Json& entry)
{
    ShapeRecord r;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        if (key == "label") {
            r.label = QString::fromStdString(v.get<std::string>());
        } else if (key == "points") {
            for (const Json& p : v)
                r.points.append(QPointF(finiteNumber(p.at(0)), finiteNumber(p.at(1))));
        } else if (key == "group_id") {
            if (!v.is_null())
                r.group_id = wholeNumber<int>(v);
        } else if (key == "shape_type") {
            r.shape_type = QString::fromStdString(v.get<std::string>());
        } else if (key == "flags") {
            r.flags = v;
        } else {
            r.other_data[key] = v;
        }
    }
    // Done after the loop because decoding the mask needs the points and the shape type, which may
    // come later in the entry. A mask that is not a string stays a further member.
    const auto mask = r.other_data.find("mask");
    if (r.shape_type == QLatin1String("mask") && mask != r.other_data.end() && mask->is_string()) {
        r.mask = mask_of_member(r.points, mask->get_ref<const std::string&>());
        r.other_data.erase(mask);
    }
    if (r.shape_type == QLatin1String("keypoints") && r.other_data.contains("visibility")) {
        for (const Json& v : r.other_data["visibility"])
            r.visibility.append(v.get<int>());
        r.other_data.erase("visibility");
    }
    return r;
}

/// The text of a change record.
std::string changeText(const JournalChange& change)
{
    // The flags are written only when the change carries them. changeOf() leaves them unset when
    // the member is missing, and applyChange() then keeps the state's flags, whereas an empty map
    // would replace them.
    const Json before {
        {"time", QDateTime::currentMSecsSinceEpoch()}, {"first", change.first}, {"removed", change.removed}};
    Json after = Json::object();
    if (change.flags)
        after["flags"] = *change.flags;
    return recordText(before, change.shapes, 0, change.shapes.size(), after);
}

/// Writes one framed record into a file started afresh; the text is not copied into a frame.
bool writeFramed(QSaveFile& out, std::string_view text, qint64& size)
{
    // Head, text and newline must follow one another without a gap, as frameAt() expects. `size`
    // grows only once all three are written.
    const QByteArray head = frameHead(text);
    if (!write_all(out, head) || !write_all(out, text.data(), qint64(text.size())) || !write_all(out, "\n", 1))
        return false;
    size += head.size() + qint64(text.size()) + 1;
    return true;
}

// One entry that cannot be read throws, so the record as a whole is refused rather than kept with
// a shape missing, which would shift the positions later changes refer to.
QVector<ShapeRecord> recordsOf(const Json& entries)
{
    QVector<ShapeRecord> shapes;
    shapes.reserve(int(std::min<size_t>(entries.size(), size_t(std::numeric_limits<int>::max()))));
    for (const Json& entry : entries)
        shapes.append(recordOf(entry));
    return shapes;
}

/// The flags member of a record: a map of names to true or false.
Json flagsOf(const Json& flags)
{
    if (!flags.is_object())
        throw std::invalid_argument("a journal record holds image flags that are no map");
    for (const auto& [name, value] : flags.items())
        if (!value.is_boolean())
            throw std::invalid_argument("a journal record holds an image flag that is not true or false");
    return flags;
}

// A null base is what writeStart() writes when there is no file stamp. A stamp that is present but
// unreadable is refused, so it cannot pass for "no file".
JournalBase baseOf(const Json& header)
{
    JournalBase base;
    base.labelFile = QString::fromStdString(header.at("label").get<std::string>());
    const Json& file = header.at("base");
    if (!file.is_null()) {
        base.file = FileStamp::fromJson(file);
        if (!base.file)
            throw std::invalid_argument("a journal names a base it cannot read");
    }
    base.shapes = wholeNumber<int>(header.at("shapes"));
    if (base.shapes < 0)
        throw std::out_of_range("a journal's base holds fewer than no shapes");
    return base;
}

// Only the lower bounds can be checked here; whether the range fits the shape list depends on the
// state and is checked by applyChange().
JournalChange changeOf(const Json& record)
{
    JournalChange change;
    change.first = wholeNumber<int>(record.at("first"));
    change.removed = wholeNumber<int>(record.at("removed"));
    if (change.first < 0 || change.removed < 0)
        throw std::out_of_range("a journal change starts before the first shape");
    change.shapes = recordsOf(record.at("shapes"));
    if (record.contains("flags"))
        change.flags = flagsOf(record.at("flags"));
    return change;
}

/// One framed record of `all` from `at`: its payload, and where the next one starts. None when
/// the frame is cut short or fails its length or checksum.
std::optional<std::pair<QByteArray, int>> frameAt(const QByteArray& all, int at)
{
    // Traced for the payload {} at 0: the length ends at 5, the checksum at 14, the payload fills
    // 15 and 16, the newline is at 17, and the next record starts at 18.
    if (all.mid(at, kMagic.size()) != kMagic)
        return std::nullopt;
    const int lengthEnd = all.indexOf(' ', at + kMagic.size());
    if (lengthEnd < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 length = all.mid(at + kMagic.size(), lengthEnd - at - kMagic.size()).toLongLong(&ok);
    const int crcEnd = lengthEnd + 9;
    if (!ok || length < 0 || crcEnd >= all.size() || all[crcEnd] != ' ')
        return std::nullopt;
    // Kept in 64 bits until compared with the size of the data: a damaged length such as
    // 3000000000 does not fit an int. Past the check, the casts to int below lose nothing.
    const qint64 end = crcEnd + 1 + length;
    if (end >= all.size() || all[int(end)] != '\n')
        return std::nullopt;
    QByteArray payload = all.mid(crcEnd + 1, int(length));
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.constData()), uInt(payload.size()));
    // Text that is not hex converts to 0, which would match a payload whose checksum happens to be
    // 0; `ok` rules that out.
    if (all.mid(lengthEnd + 1, 8).toULongLong(&ok, 16) != crc || !ok)
        return std::nullopt;
    return std::make_pair(std::move(payload), int(end) + 1);
}

} // namespace

// Paths are compared in absolute form. Two bases without a file match on path and shape count
// alone; when just one has a file they do not match.
bool JournalBase::matches(const JournalBase& now) const
{
    if (QFileInfo(labelFile).absoluteFilePath() != QFileInfo(now.labelFile).absoluteFilePath() || shapes != now.shapes
        || file.has_value() != now.file.has_value())
        return false;
    return !file || file->sameBytes(*now.file);
}

// Replaces `removed` shapes from `first` on by the change's shapes. With six shapes, first 2,
// removed 3 and one new shape, shape 2 is overwritten, 3 and 4 are erased, and four remain. The
// range is checked before anything is touched, so false means the state is unchanged.
bool applyChange(JournalState& state, const JournalChange& change)
{
    QVector<ShapeRecord>& shapes = state.shapes;
    // Summed in 64 bits, since two large ints read from a file could overflow.
    if (change.first < 0 || change.removed < 0 || qint64(change.first) + change.removed > shapes.size())
        return false;
    // The common edit replaces shapes one for one: assigned in place, nothing after them moves.
    const int same = std::min(change.removed, int(change.shapes.size()));
    for (int i = 0; i < same; ++i)
        shapes[change.first + i] = change.shapes[i];
    if (change.removed > same)
        shapes.erase(shapes.begin() + change.first + same, shapes.begin() + change.first + change.removed);
    else if (change.shapes.size() > same)
        shapes.insert(change.first + same, change.shapes.size() - same, ShapeRecord());
    // Fills the blank records just inserted; when the change has no more shapes than it removes,
    // the loop does not run.
    for (int i = same; i < change.shapes.size(); ++i)
        shapes[change.first + i] = change.shapes[i];
    if (change.flags)
        state.flags = *change.flags;
    return true;
}

// `start` is ignored when the journal holds a whole state, as the changes kept are those recorded
// after it. A change that does not fit gives none rather than a state replayed halfway.
std::optional<JournalState> JournalFound::replay(const JournalState& start) const
{
    JournalState state = whole ? *whole : start;
    for (const JournalChange& change : changes)
        if (!applyChange(state, change))
            return std::nullopt;
    return state;
}

EditJournal::EditJournal(const QString& folder)
    : _folder(folder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journal")
            : folder)
{
    _syncTimer.setSingleShot(true);
    QObject::connect(&_syncTimer, &QTimer::timeout, [this] { sync(); });
    // For tests: the number of bytes of the next appended record to write before appendRecord()
    // kills the process. Text that is not a number counts as 0.
    if (const QByteArray tear = qgetenv("MARKORA_TEST_TEAR_JOURNAL"); !tear.isEmpty())
        tearNextRecordAt = tear.toLongLong();
}

// Leaves the file on disk, so edits that were not discarded can still be offered later.
EditJournal::~EditJournal()
{
    end();
}

// The absolute path is hashed, so a relative and an absolute spelling of the same path share a
// journal, and the name is of fixed length and free of separators. An image that is moved no
// longer finds its journal.
QString EditJournal::pathFor(const QString& imagePath) const
{
    const QByteArray key
        = QCryptographicHash::hash(QFileInfo(imagePath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex();
    return _folder + QLatin1Char('/') + QString::fromLatin1(key) + kSuffix;
}

QString EditJournal::laterPathFor(const QString& imagePath) const
{
    QString path = pathFor(imagePath);
    path.chop(kSuffix.size());
    return path + kLaterSuffix;
}

// Writes nothing yet: an earlier journal of this image stays on disk until the first record()
// replaces it, so it must be read or put aside before then.
void EditJournal::begin(const QString& imagePath, const JournalBase& base)
{
    end();
    _imagePath = QFileInfo(imagePath).absoluteFilePath();
    _path = pathFor(imagePath);
    _base = base;
    _started = false;
}

// `whole` must return the state with `change` already applied, because the branches that use it do
// not write the change itself.
void EditJournal::record(const JournalChange& change, const WholeState& whole)
{
    if (_path.isEmpty() || change.empty())
        return;
    if (_broken && whole) {
        // What the file holds after a failed write is unknown: it starts afresh, whole.
        const JournalState state = whole();
        writeStart(&state, {});
        return;
    }
    // The first change creates the file, header and change together, replacing whatever journal
    // had this path.
    if (!_started) {
        writeStart(nullptr, changeText(change));
        return;
    }
    // Changes may grow to compactBytes, or to the base file's own size when that is larger: a
    // big document is rewritten whole once its changes have cost as much as reading it.
    const qint64 room = std::max(compactBytes, _base.file ? _base.file->size() : qint64(0));
    // Only growth since the start counts. With a start of 30 MB and room for 40 MB, the first
    // change to arrive after the file has passed 70 MB triggers the rewrite; the test comes before
    // the append, so the last record may overshoot.
    if (_size - _startSize > room && whole) {
        const JournalState state = whole();
        writeStart(&state, {});
        return;
    }
    appendRecord(changeText(change));
}

// Writes the header, then the whole state or the first change if given, and leaves _file open for
// appending. On failure it throws with _broken set and _started false.
void EditJournal::writeStart(const JournalState* whole, std::string_view first)
{
    closeFile();
    QDir().mkpath(_folder);
    const Json header {{"time", QDateTime::currentMSecsSinceEpoch()}, {"image", _imagePath.toStdString()},
        {"label", _base.labelFile.toStdString()}, {"base", _base.file ? _base.file->toJson() : Json(nullptr)},
        {"shapes", _base.shapes}};
    // Replaced atomically: the previous journal stays readable until the new one is complete.
    QSaveFile out(_path);
    QString why;
    qint64 size = 0;
    bool written = out.open(QIODevice::WriteOnly) && writeFramed(out, header.dump(), size);
    if (written && whole) {
        const Json before {{"time", QDateTime::currentMSecsSinceEpoch()}, {"whole", true}};
        written = writeFramed(
            out, recordText(before, whole->shapes, 0, whole->shapes.size(), Json {{"flags", whole->flags}}), size);
    }
    // Taken before the first change is written, so that change already counts towards the growth
    // record() measures.
    const qint64 startSize = size;
    if (written && !first.empty())
        written = writeFramed(out, first, size);
    // From here `why` carries the outcome: empty means the new journal is in place. After
    // cancelWriting(), commit() drops the temporary file and leaves the old journal alone.
    if (!written) {
        why = out.errorString();
        out.cancelWriting();
        out.commit();
    } else if (commit_atomically(out, why)) {
        why.clear();
    }
    if (!why.isEmpty()) {
        _broken = true;
        throw writeError(_path, why);
    }
    _file.setFileName(_path);
    // Opened only after the commit, so the handle belongs to the new file and not the one it
    // replaced. Unbuffered, each record is handed to the system as it is written and outlives a
    // crash of the process.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        _broken = true;
        throw writeError(_path, _file.errorString());
    }
    _size = size;
    _startSize = startSize;
    _started = true;
    _broken = false;
    _unsynced = false;
    _sinceSync.start();
}

void EditJournal::appendRecord(std::string_view payload)
{
    const QByteArray bytes = frame(payload);
    if (tearNextRecordAt) {
        write_all(_file, bytes.constData(), std::min<qint64>(*tearNextRecordAt, bytes.size()));
        ::raise(SIGKILL);
    }
    if (!write_all(_file, bytes)) {
        const QString why = _file.errorString();
        _broken = true; // the file may end in a partial record
        throw writeError(_path, why);
    }
    _size += bytes.size();
    _unsynced = true;
    // Syncs at once when the last sync is long enough ago, otherwise arms the timer for the rest
    // of the interval. If that were 1000 ms and 300 had passed, it would fire in 700; further
    // records do not push it back.
    if (!_sinceSync.isValid() || _sinceSync.elapsed() >= SYNC_INTERVAL_MS)
        sync();
    else if (!_syncTimer.isActive())
        _syncTimer.start(int(SYNC_INTERVAL_MS - _sinceSync.elapsed()));
}

// Record data has already left the process; fdatasync() makes it outlast a power failure too. The
// clock restarts even when there was nothing to sync.
void EditJournal::sync()
{
    _syncTimer.stop();
    if (_file.isOpen() && _unsynced)
        ::fdatasync(_file.handle());
    _unsynced = false;
    _sinceSync.start();
}

// The sync must come first, as it needs the open handle. With _started cleared, the next record()
// writes a new file instead of appending.
void EditJournal::closeFile()
{
    sync();
    _file.close();
    _size = 0;
    _started = false;
}

// With the path empty, record() and discard() do nothing until the next begin().
void EditJournal::end()
{
    closeFile();
    _path.clear();
    _imagePath.clear();
    _broken = false;
}

// Drops both the journal and the one put aside, and takes `base` as the new starting point. The
// path is kept, so the next change starts a new journal without another begin().
void EditJournal::discard(const JournalBase& base)
{
    if (_path.isEmpty())
        return;
    closeFile();
    QFile::remove(_path);
    QFile::remove(laterPathFor(_imagePath));
    _base = base;
    _broken = false;
}

void EditJournal::putAside(const QString& imagePath)
{
    const QString from = pathFor(imagePath);
    if (!QFileInfo::exists(from))
        return; // the one offered was put aside already
    // Otherwise the open handle would follow the renamed file, and later changes would be appended
    // to the journal put aside.
    if (from == _path)
        closeFile();
    const QString to = laterPathFor(imagePath);
    // QFile::rename() does not overwrite, so an older journal put aside has to go first.
    QFile::remove(to);
    QFile::rename(from, to);
}

// Tries the current journal before the one put aside. One whose last readable record is no newer
// than the label file is passed over: a record of 12:00 is skipped if the file was saved at 12:05.
// Without a label file, time does not matter.
std::optional<JournalFound> EditJournal::pending(const QString& imagePath, const QString& labelFile) const
{
    const QFileInfo label(labelFile);
    for (const QString& path : {pathFor(imagePath), laterPathFor(imagePath)}) {
        std::optional<JournalFound> found = read(path);
        if (!found)
            continue;
        if (label.exists() && found->time <= label.lastModified())
            continue;
        return found;
    }
    return std::nullopt;
}

// Returns what can be used up to the first record that is cut short, damaged or malformed, so a
// torn end costs only what follows the last good record.
std::optional<JournalFound> EditJournal::read(const QString& journalPath)
{
    QFile file(journalPath);
    QString why;
    if (!open_regular_file(file, journalPath, why))
        return std::nullopt;
    const QByteArray all = file.readAll();
    std::optional<JournalFound> found;
    int at = 0;
    while (at < all.size()) {
        const std::optional<std::pair<QByteArray, int>> next = frameAt(all, at);
        if (!next)
            break;
        try {
            const Json record = Json::parse(next->first.toStdString());
            const qint64 time = wholeNumber<qint64>(record.at("time"));
            if (!found) {
                if (!record.contains("image"))
                    break;
                // Built apart and moved in only when complete: if baseOf() throws, `found` stays
                // empty and the journal counts as none.
                JournalFound start;
                start.imagePath = QString::fromStdString(record.at("image").get<std::string>());
                start.base = baseOf(record);
                found = std::move(start);
            } else if (record.contains("whole")) {
                JournalState whole;
                whole.shapes = recordsOf(record.at("shapes"));
                whole.flags = flagsOf(record.at("flags"));
                found->whole = std::move(whole);
                // The whole state already includes the changes before it; replaying them on top
                // would apply them twice.
                found->changes.clear();
            } else {
                found->changes.append(changeOf(record));
            }
            // Reached only after the record was taken in, so the time belongs to the last change
            // that replay() will apply.
            found->time = QDateTime::fromMSecsSinceEpoch(time);
        } catch (const std::exception&) {
            break;
        }
        at = next->second;
    }
    // A start and nothing after it holds nothing to recover.
    if (!found || (!found->whole && found->changes.isEmpty()))
        return std::nullopt;
    found->journalPath = journalPath;
    return found;
}

// Removes files by age, and younger journals too when they hold nothing to recover or their image
// is gone. The "*.new" files go by age alone.
void EditJournal::prune() const
{
    const QDateTime oldest = QDateTime::currentDateTime().addDays(-MAX_AGE_DAYS);
    QDirIterator it(_folder, {QStringLiteral("*") + kSuffix, QStringLiteral("*.new")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        bool remove = it.fileInfo().lastModified() < oldest;
        if (!remove && path.endsWith(kSuffix)) {
            const std::optional<JournalFound> found = read(path);
            remove = !found || !QFileInfo::exists(found->imagePath);
        }
        if (remove) {
            LOG_INFO("Removing the edit journal " + path.toStdString());
            QFile::remove(path);
        }
    }
}

} // namespace markora
