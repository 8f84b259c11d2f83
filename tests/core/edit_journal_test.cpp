// The edit journal on disk: changes replayed over the base after a crash, torn and damaged
// records, the base that must still be the same bytes, the offer rule against the label file,
// compaction, removal and pruning.
#include "core/edit_journal.h"
#include "core/shape_record.h"
#include "support/file_bytes.h"
#include "support/shape_records.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

namespace markora {
using markora::test::readFileIfAny;
using markora::test::writeFile;

namespace {

// The coordinates are picked to expose any rounding in the text form: 0.1 + 0.2 is
// 0.30000000000000004 as a double, and x / 3.0 mostly has no finite decimal. For x = 0 the second
// point starts at 1e-17, while for x = 1 that addend is lost and the value stays 1.
ShapeRecord shape(const QString& label, double x, const QString& type = QStringLiteral("polygon"))
{
    ShapeRecord r;
    r.label = label;
    r.shape_type = type;
    r.points = {{x, 0.1 + 0.2}, {x + 1e-17, 123456.789012345}, {x / 3.0, 7}};
    return r;
}

/// A change that puts `r` in at `at`.
JournalChange added(int at, const ShapeRecord& r)
{
    // The removed count keeps its default, so the change only inserts: over five shapes, added(0,
    // r) replays to six with r at the head.
    JournalChange c;
    c.first = at;
    c.shapes = {r};
    return c;
}

// Labels s0 to s4 and x values 0, 10, 20, 30, 40 make each shape distinct, so a change replayed at
// the wrong position shows up in the comparison.
JournalState fiveShapes()
{
    JournalState s;
    for (int i = 0; i < 5; ++i)
        s.shapes.append(shape(QStringLiteral("s%1").arg(i), i * 10));
    s.flags = Json {{"night", false}, {"blurred", true}};
    return s;
}

// Gives each test its own temporary folder with an image in it and a journal whose files go to a
// subfolder. Members are built in declaration order, so dir must stay above j, whose initializer
// asks it for a path. Destruction runs the other way, so the journal is gone before the folder is
// deleted.
class EditJournalTest : public ::testing::Test
{
protected:
    // Only the image is written. The label file does not exist until a test creates it, so
    // baseNow() yields a base without a file stamp by default.
    void SetUp() override
    {
        image = dir.filePath(QStringLiteral("photo.png"));
        labelFile = dir.filePath(QStringLiteral("photo.json"));
        writeFile(image, "not really a picture");
    }

    /// The base of a document of `shapes` shapes read from the label file as it is now.
    JournalBase baseNow(int shapes) const
    {
        // An absent label file leaves the stamp empty, which is how a base says there was no file.
        // The shape count is taken from the caller and not read from the file, so a test may pair
        // any bytes with any count.
        JournalBase base;
        base.labelFile = labelFile;
        if (QFileInfo::exists(labelFile))
            base.file = FileStamp::ofBytes(labelFile, readFileIfAny(labelFile).toStdString());
        base.shapes = shapes;
        return base;
    }

    std::optional<JournalState> replayed(const JournalState& start) const
    {
        // Reads from disk by path rather than from j, and usually while j is still in use, so a
        // record must be in the file by the time record() returns. The result is empty both when
        // nothing can be read and when the changes do not fit `start`.
        const std::optional<JournalFound> found = EditJournal::read(j.pathFor(image));
        return found ? found->replay(start) : std::nullopt;
    }

    QTemporaryDir dir;
    QString image;
    QString labelFile;
    EditJournal j {dir.filePath(QStringLiteral("journals"))};
};

TEST_F(EditJournalTest, EveryKindOfChangeReplaysOverTheBaseExactly)
{
    const JournalState base = fiveShapes();
    j.begin(image, baseNow(base.shapes.size()));

    ShapeRecord odd = shape(QStringLiteral("odd \"quoted\" 标签"), 5, QStringLiteral("circle"));
    odd.group_id = 7;
    odd.flags = Json {{"z", true}, {"a", false}};
    // The nested keys "points" and "label" are named like a shape's own fields but must come back
    // as plain data inside other_data, the null included.
    odd.other_data = Json {{"note", "kept"}, {"score", 0.25}, {"nested", {{"points", {1, 2.5}}, {"label", nullptr}}}};
    ShapeRecord moved = base.shapes[3];
    moved.points[1] = QPointF(1.0 / 3.0, 2);
    const QVector<ShapeRecord>& b = base.shapes;
    // A change is written as first, removed, shapes, flags; an empty last member leaves the flags
    // as they were. The steps build on each other, so positions count in the list the previous
    // step left. For "two replaced by three" that list is moved, odd, b[2], b[1]: taking two out
    // at 1 drops odd and b[2], and b[0], b[3], odd go in, giving moved, b[0], b[3], odd, b[1].
    const struct
    {
        const char* name;
        JournalChange change;
        QVector<ShapeRecord> after; ///< the shapes after it, written out by hand
        Json flags;
    } steps[] = {
        {"one vertex moved", {3, 1, {moved}, {}}, {b[0], b[1], b[2], moved, b[4]}, base.flags},
        {"inserted in the middle", {2, 0, {odd}, {}}, {b[0], b[1], odd, b[2], moved, b[4]}, base.flags},
        {"deleted at the head", {0, 1, {}, {}}, {b[1], odd, b[2], moved, b[4]}, base.flags},
        {"deleted at the tail", {4, 1, {}, {}}, {b[1], odd, b[2], moved}, base.flags},
        {"image flag only", {0, 0, {}, Json {{"night", true}, {"blurred", true}}}, {b[1], odd, b[2], moved},
            Json {{"night", true}, {"blurred", true}}},
        {"reordered", {0, 4, {moved, odd, b[2], b[1]}, {}}, {moved, odd, b[2], b[1]},
            Json {{"night", true}, {"blurred", true}}},
        {"two replaced by three", {1, 2, {b[0], b[3], odd}, {}}, {moved, b[0], b[3], odd, b[1]},
            Json {{"night", true}, {"blurred", true}}},
        {"everything deleted", {0, 5, {}, {}}, {}, Json {{"night", true}, {"blurred", true}}},
        {"and one back", {0, 0, {odd}, {}}, {odd}, Json {{"night", true}, {"blurred", true}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        j.record(step.change, {});
        // Replay starts from the untouched base each time and runs through every record so far, so
        // the ninth step checks all nine changes in sequence.
        const std::optional<JournalState> state = replayed(base);
        ASSERT_TRUE(state);
        EXPECT_TRUE(test::sameRecords(state->shapes, step.after));
        EXPECT_EQ(state->flags, step.flags);
    }
    const std::optional<JournalFound> found = EditJournal::read(j.pathFor(image));
    EXPECT_EQ(found->imagePath, QFileInfo(image).absoluteFilePath());
    EXPECT_TRUE(found->base.matches(baseNow(base.shapes.size())));
    // An empty change adds nothing.
    const qint64 size = QFileInfo(j.pathFor(image)).size();
    j.record(JournalChange {}, {});
    EXPECT_EQ(QFileInfo(j.pathFor(image)).size(), size);
    // The file lives in the journal folder, never beside the image.
    EXPECT_TRUE(j.pathFor(image).startsWith(dir.filePath(QStringLiteral("journals"))));
    // Only plain files are listed, so the journals subfolder does not count, and no label file was
    // written in this test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("photo.png")});
}

TEST_F(EditJournalTest, AnEditOfOneShapeWritesThatShapeWhateverTheDocumentHolds)
{
    // The base is a label file of 20,000 shapes; the journal never copies it.
    QByteArray big(4 * 1024 * 1024, ' ');
    // Spaces do as well as real JSON here, because the stamp is taken of the raw bytes and the
    // count of 20000 is passed in by hand.
    writeFile(labelFile, big);
    j.begin(image, baseNow(20000));
    const ShapeRecord one = shape(QStringLiteral("one"), 1);
    j.record(JournalChange {12345, 1, {one}, {}}, {});
    // This size covers the start of the journal plus one change. The next measurement subtracts
    // it, leaving the cost of a single change on its own.
    const qint64 first = QFileInfo(j.pathFor(image)).size();
    j.record(JournalChange {19999, 1, {one}, {}}, {});
    const qint64 second = QFileInfo(j.pathFor(image)).size() - first;
    const qint64 shapeText = qint64(Json(toEntry(one)).dump().size());
    EXPECT_LT(first, 600 + shapeText) << "the start names the base, it does not hold it";
    // The second change may cost its shape's text plus 100 bytes for the frame, time and
    // positions. Copying even a sliver of the 4 MiB base would go over that.
    EXPECT_LT(second, 100 + shapeText);
}

TEST_F(EditJournalTest, ALastRecordCutAtAnyByteOrDamagedIsSkippedAndTheOneBeforeIsRecovered)
{
    const JournalState base = fiveShapes();
    j.begin(image, baseNow(base.shapes.size()));
    ShapeRecord relabelled = base.shapes[1];
    relabelled.label = QStringLiteral("relabelled");
    j.record(JournalChange {1, 1, {relabelled}, {}}, {});
    // Marks where the first change ends and the second begins. The cut loop and the damage loop
    // below both take their boundary from it.
    const qint64 firstEnd = QFileInfo(j.pathFor(image)).size();
    ShapeRecord grown = relabelled;
    grown.points.append(QPointF(9.5, 9.25));
    j.record(JournalChange {1, 1, {grown}, {}}, {});
    j.end();
    const QByteArray whole = readFileIfAny(j.pathFor(image));
    ASSERT_GT(whole.size(), firstEnd);
    JournalState afterFirst = base;
    afterFirst.shapes[1] = relabelled;
    JournalState afterSecond = base;
    afterSecond.shapes[1] = grown;

    const QString cut = dir.filePath(QStringLiteral("cut.journal"));
    // The upper bound is included on purpose: at whole.size() nothing is cut, and both changes
    // must replay.
    for (qint64 at = 0; at <= whole.size(); ++at) {
        writeFile(cut, whole.left(int(at)));
        const std::optional<JournalFound> found = EditJournal::read(cut);
        SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(whole.size()));
        // Even a cut that leaves the start of the journal intact gives nothing, since without one
        // complete change there is nothing to recover. At firstEnd - 1 a single missing byte is
        // enough to lose the change.
        if (at < firstEnd) {
            EXPECT_FALSE(found) << "a torn first change offers nothing";
            continue;
        }
        ASSERT_TRUE(found);
        // Only the full length yields the second change. One byte short, with just the closing
        // newline missing, still falls back to the first.
        const JournalState& expected = at < whole.size() ? afterFirst : afterSecond;
        EXPECT_TRUE(test::sameRecords(found->replay(base)->shapes, expected.shapes));
    }
    // A flipped byte anywhere in the last record (header, checksum or payload) fails its check.
    for (qint64 at = firstEnd; at < whole.size(); at += 7) {
        QByteArray damaged = whole;
        // Flipping the lowest bit turns a digit into another digit, '0' into '1' for example, so a
        // damaged length or checksum can still look well formed and has to be caught by the check
        // itself. Starting from a new copy each round keeps the damage to one byte.
        damaged[int(at)] = char(damaged[int(at)] ^ 0x01);
        writeFile(cut, damaged);
        const std::optional<JournalFound> found = EditJournal::read(cut);
        ASSERT_TRUE(found) << at;
        EXPECT_TRUE(test::sameRecords(found->replay(base)->shapes, afterFirst.shapes)) << "flipped byte at " << at;
    }
}

/// A record framed as the journal frames its own (magic, length, CRC-32), around any payload.
QByteArray framed(const QByteArray& payload)
{
    // The checksum covers the payload alone, not the magic or the length. Zero is zlib's starting
    // value for a new CRC.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.constData()), uInt(payload.size()));
    // The length is decimal and the CRC is hexadecimal, padded to eight digits because number()
    // drops leading zeros: ab12 is written as 0000ab12.
    return "MJ2 " + QByteArray::number(payload.size()) + ' '
        + QByteArray::number(qulonglong(crc), 16).rightJustified(8, '0') + ' ' + payload + '\n';
}

TEST_F(EditJournalTest, ARecordWithNumbersNoConversionHoldsIsRefusedAndTheOneBeforeIsRecovered)
{
    const JournalState base = fiveShapes();
    j.begin(image, baseNow(base.shapes.size()));
    const ShapeRecord kept = shape(QStringLiteral("kept"), 1);
    j.record(added(0, kept), {});
    j.end();
    const QByteArray whole = readFileIfAny(j.pathFor(image));
    const QByteArray shapeText = R"({"label": "x", "points": [[1, 2], [3, 4], [5, 6]], "shape_type": "polygon"})";
    // Each payload gets a correct frame, so the checksum passes and the refusal has to come from
    // reading the values. Several would look harmless after a careless cast: 4294967297 is 2^32 +
    // 1 and becomes 1 in 32 bits, 0.5 becomes 0, and 18446744073709551615 becomes -1 as a signed
    // 64-bit number.
    const struct
    {
        const char* name;
        QByteArray payload;
    } cases[] = {
        {"first beyond int", R"({"time": 1, "first": 1e300, "removed": 0, "shapes": []})"},
        {"removed beyond int", R"({"time": 1, "first": 0, "removed": 4294967297, "shapes": []})"},
        {"a negative first", R"({"time": 1, "first": -1, "removed": 0, "shapes": []})"},
        {"a fractional first", R"({"time": 1, "first": 0.5, "removed": 0, "shapes": []})"},
        // Read as they are, these would replace the first shape.
        {"time of 1e300", R"({"time": 1e300, "first": 0, "removed": 1, "shapes": [)" + shapeText + "]}"},
        {"time beyond 64 bits",
            R"({"time": 18446744073709551615, "first": 0, "removed": 1, "shapes": [)" + shapeText + "]}"},
        {"group ID of 1e300",
            R"({"time": 1, "first": 0, "removed": 1, "shapes": [{"label": "x", "group_id": 1e300}]})"},
        {"group ID beyond int",
            R"({"time": 1, "first": 0, "removed": 1, "shapes": [{"label": "x", "group_id": 3000000000}]})"},
        {"a point beyond double",
            R"({"time": 1, "first": 0, "removed": 1, "shapes": [{"label": "x", "points": [[1e400, 0]]}]})"},
        {"flags that are no map", R"({"time": 1, "first": 0, "removed": 1, "shapes": [], "flags": [true]})"},
    };
    const QString path = dir.filePath(QStringLiteral("hostile.journal"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, whole + framed(c.payload));
        const std::optional<JournalFound> found = EditJournal::read(path);
        ASSERT_TRUE(found);
        const std::optional<JournalState> state = found->replay(base);
        ASSERT_TRUE(state);
        // Five base shapes and the kept one make six. Cases that remove a shape and add none would
        // leave five if they were applied.
        EXPECT_EQ(state->shapes.size(), base.shapes.size() + 1);
        // The count cannot tell when one shape replaces another, as six stay six, so the label at
        // the head is checked too.
        EXPECT_EQ(state->shapes[0].label, kept.label);
    }
    // The same frame around sound numbers is read, so the cases above fail on their numbers alone.
    writeFile(path, whole + framed(R"({"time": 1, "first": 0, "removed": 1, "shapes": [)" + shapeText + "]}"));
    std::optional<JournalFound> found = EditJournal::read(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->replay(base)->shapes[0].label, QStringLiteral("x"));

    // Positions past the shapes the base holds: the changes do not fit it, nothing is replayed.
    writeFile(path, whole + framed(R"({"time": 1, "first": 6, "removed": 1, "shapes": []})"));
    // Reading succeeds because the numbers are sound in themselves. Only replay knows that six
    // shapes, the five of the base and the kept one, end at position 5, so removing one at 6 fails
    // and the whole result is withheld, the valid first change included.
    found = EditJournal::read(path);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->replay(base));
}

TEST_F(EditJournalTest, TheBaseMatchesOnlyTheSameBytesAtTheSamePathWithTheSameShapes)
{
    writeFile(labelFile, R"({"shapes": [1, 2, 3]})");
    const JournalBase opened = baseNow(3);
    // Overwrites the label file on disk and stamps the new bytes. `opened` keeps the stamp it took
    // earlier, so it can still be compared after each rewrite.
    const auto rewritten = [this](const QByteArray& bytes) {
        writeFile(labelFile, bytes);
        return baseNow(3);
    };
    JournalBase otherShapes = opened;
    otherShapes.shapes = 4;
    JournalBase otherPath = opened;
    otherPath.labelFile = dir.filePath(QStringLiteral("elsewhere/photo.json"));
    JournalBase none = opened;
    none.file.reset();

    // Touched without a change of its bytes: still the base.
    QFile lf(labelFile);
    // Setting a file time needs an open file. ReadWrite keeps the contents, whereas WriteOnly
    // alone would truncate them and spoil the comparison.
    ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(-90), QFileDevice::FileModificationTime));
    lf.close();
    EXPECT_TRUE(opened.matches(baseNow(3)));
    // Shows that the time really moved, so the match just above cannot be due to equal timestamps.
    EXPECT_NE(baseNow(3).file->modifiedMs(), opened.file->modifiedMs());

    // The rewritten() entries change the file as the table is built, so it must come after the
    // check that relies on the original bytes.
    const struct
    {
        const char* name;
        JournalBase now;
    } changed[] = {
        {"one byte other, same size", rewritten(R"({"shapes": [1, 2, 4]})")},
        {"longer", rewritten(R"({"shapes": [1, 2, 3] })")},
        {"another shape count", otherShapes},
        {"another label file", otherPath},
        {"the file gone", none},
    };
    for (const auto& c : changed) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(opened.matches(c.now));
    }
    EXPECT_FALSE(none.matches(opened)) << "a label file that appeared";
    // Two bases that both lack a label file count as the same, which lets work on a never saved
    // image be recovered.
    EXPECT_TRUE(none.matches(none));
}

TEST_F(EditJournalTest, OfferedOnlyWhenNewerThanTheLabelFile)
{
    // No label file: offered.
    j.begin(image, baseNow(0));
    j.record(added(0, shape(QStringLiteral("a"), 1)), {});
    ASSERT_TRUE(j.pending(image, labelFile));

    // A label file written after the last record wins: nothing to offer.
    writeFile(labelFile, "{}");
    QFile lf(labelFile);
    ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
    // The time is set a minute ahead instead of relying on the order of two quick writes, which
    // could fall on the same file timestamp.
    ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    lf.close();
    EXPECT_FALSE(j.pending(image, labelFile));

    // An older label file: offered, with that file as its base.
    ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    lf.close();
    // The first journal was begun without a label file. Beginning again names the file that exists
    // by now, which the base check at the end depends on.
    j.begin(image, baseNow(0));
    j.record(added(0, shape(QStringLiteral("b"), 2)), {});
    const std::optional<JournalFound> found = j.pending(image, labelFile);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->base.matches(baseNow(0)));
}

TEST_F(EditJournalTest, DiscardRemovesLaterKeepsAndCompactionBoundsTheFile)
{
    j.compactBytes = 4000;
    const JournalState base = fiveShapes();
    j.begin(image, baseNow(base.shapes.size()));
    JournalState s = base;
    int wholes = 0;
    for (int step = 0; step < 200; ++step) {
        const int at = step % 5;
        // The state is edited before record() is called, because the callback returns `s` as it
        // stands and a compacted journal must already contain this change.
        s.shapes[at].points[0] = QPointF(step, step * 0.5);
        j.record(JournalChange {at, 1, {s.shapes[at]}, {}}, [&s, &wholes] {
            ++wholes;
            return s;
        });
        // The extra 2000 bytes leave room for the file to pass the limit before it is rewritten,
        // and for the rewritten state itself.
        EXPECT_LT(QFileInfo(j.pathFor(image)).size(), 4000 + 2000) << step;
    }
    EXPECT_GE(wholes, 1) << "never compacted";
    // At most 20 rewrites in 200 edits, so compaction has to gain enough room for about ten more
    // changes each time.
    EXPECT_LE(wholes, 200 / 10) << "compacted on nearly every edit";
    std::optional<JournalFound> found = EditJournal::read(j.pathFor(image));
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->whole);
    // Once whole, the changes follow that state, not the base.
    EXPECT_TRUE(test::sameRecords(found->replay(JournalState {})->shapes, s.shapes));

    // Later: put aside, still offered; the next record starts a fresh journal beside it.
    j.putAside(image);
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(image)));
    ASSERT_TRUE(j.pending(image, labelFile));
    EXPECT_EQ(j.pending(image, labelFile)->journalPath, j.laterPathFor(image));
    // No begin() comes between putAside() and this record, so the new journal carries on with the
    // earlier base. Over its five shapes, removing the one at position 4 leaves four.
    j.record(JournalChange {4, 1, {}, {}}, {});
    found = EditJournal::read(j.pathFor(image));
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->whole);
    EXPECT_EQ(found->replay(base)->shapes.size(), 4);

    // Discard (a clean save or "No"): both gone.
    j.discard(baseNow(4));
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(image)));
    EXPECT_FALSE(QFileInfo::exists(j.laterPathFor(image)));
    // pending() also looks at the journal put aside, so it stays empty only if discard() removed
    // both files.
    EXPECT_FALSE(j.pending(image, labelFile));
}

TEST_F(EditJournalTest, ABigBaseIsNotRewrittenWholeUntilItsChangesCostAsMuch)
{
    writeFile(labelFile, QByteArray(20000, ' '));
    // The limit is set far below the 20000 bytes of the label file, so any rewrite held back past
    // 1000 bytes is due to the size of the base.
    j.compactBytes = 1000;
    j.begin(image, baseNow(1));
    ShapeRecord r = shape(QStringLiteral("s"), 1);
    std::optional<qint64> sizeAtFirstWhole;
    qint64 largest = 0;
    for (int step = 0; step < 400; ++step) {
        r.points[1] = QPointF(step, -step);
        // Measured before the call because the callback runs inside record(). The first time it
        // runs, this is the size the journal had reached before the rewrite.
        const qint64 before = QFileInfo(j.pathFor(image)).size();
        j.record(JournalChange {0, 1, {r}, {}}, [&r, &sizeAtFirstWhole, before] {
            if (!sizeAtFirstWhole)
                sizeAtFirstWhole = before;
            return JournalState {{r}, Json::object()};
        });
        largest = std::max(largest, QFileInfo(j.pathFor(image)).size());
    }
    ASSERT_TRUE(sizeAtFirstWhole) << "never rewritten whole";
    EXPECT_GT(*sizeAtFirstWhole, 20000) << "rewritten whole before its changes passed the base's size";
    // The largest size over all 400 steps is bounded, so the journal may pass the base's size by
    // only a small margin before it is rewritten.
    EXPECT_LT(largest, 20000 + 2000);
    // Replaying over an empty state works only because the journal now holds a whole state of its
    // own. A change that removes a shape at 0 would not fit an empty list.
    EXPECT_TRUE(test::sameRecords(replayed(JournalState {})->shapes, {r}));
}

TEST(FileStampTest, ALabelFileHasTheStampOfItsBytesWhenReadAndWhenWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.json"));
    LabelFile written;
    written.save(path, Json::array({toEntry(shape(QStringLiteral("a"), 1))}), QStringLiteral("a.png"), 3, 4);
    ASSERT_TRUE(written.stamp);
    const QByteArray bytes = readFileIfAny(path);
    // This stamp is computed straight from the bytes on disk and serves as the reference for both
    // the one left by save() and the one left by load().
    const FileStamp ofBytes = FileStamp::ofBytes(path, bytes.toStdString());
    EXPECT_TRUE(written.stamp->sameBytes(ofBytes));
    EXPECT_EQ(written.stamp->size(), bytes.size());
    LabelFile read;
    read.load(path, LabelFile::ImageFile::Leave);
    ASSERT_TRUE(read.stamp);
    EXPECT_TRUE(read.stamp->sameBytes(ofBytes));
    EXPECT_EQ(read.stamp->modifiedMs(), QFileInfo(path).lastModified().toMSecsSinceEpoch());
    // Its JSON form reads back to the same stamp.
    EXPECT_TRUE(FileStamp::fromJson(read.stamp->toJson())->sameBytes(ofBytes));
    QByteArray other = bytes;
    // One flipped bit in the middle keeps the size equal, so the stamps can differ only through
    // the content.
    other[other.size() / 2] = char(other[other.size() / 2] ^ 0x20);
    EXPECT_FALSE(FileStamp::ofBytes(path, other.toStdString()).sameBytes(ofBytes));
}

TEST_F(EditJournalTest, PruneRemovesOldJournalsAndThoseOfVanishedImages)
{
    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    const QString old = dir.filePath(QStringLiteral("old.png"));
    writeFile(gone, "x");
    writeFile(old, "x");
    // Each image stands for one outcome: the first is present with a fresh journal, the second has
    // a fresh journal but loses its image, and the third keeps its image but has an old journal.
    // Each removal therefore has a single cause.
    for (const QString& img : {image, gone, old}) {
        j.begin(img, JournalBase {});
        j.record(added(0, shape(QStringLiteral("a"), 1)), {});
    }
    // Ends work on the last journal, that of old.png, before its time is set by hand, since a
    // later write would make it look new again.
    j.end();
    QFile::remove(gone);
    QFile f(j.pathFor(old));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // One day past the limit keeps the test clear of the exact boundary.
    ASSERT_TRUE(f.setFileTime(
        QDateTime::currentDateTime().addDays(-(EditJournal::MAX_AGE_DAYS + 1)), QFileDevice::FileModificationTime));
    f.close();

    j.prune();
    EXPECT_TRUE(QFileInfo::exists(j.pathFor(image)));
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(gone)));
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(old)));
}

} // namespace
} // namespace markora
