// The edit journal on disk: what is read back after a crash, torn and damaged records, the offer
// rule against the label file, removal and pruning.
#include "core/edit_journal.h"
#include "support/shape_records.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

namespace markora {
namespace {

ShapeRecord shape(const QString& label, double x, const QString& type = QStringLiteral("polygon"))
{
    ShapeRecord r;
    r.label = label;
    r.shape_type = type;
    r.points = {{x, 0.1 + 0.2}, {x + 1e-17, 123456.789012345}, {x / 3.0, 7}};
    return r;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class EditJournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        image = dir.filePath(QStringLiteral("photo.png"));
        labelFile = dir.filePath(QStringLiteral("photo.json"));
        writeAll(image, "not really a picture");
    }

    QTemporaryDir dir;
    QString image;
    QString labelFile;
    EditJournal j{dir.filePath(QStringLiteral("journals"))};
};

TEST_F(EditJournalTest, EveryKindOfChangeReadsBackExactly)
{
    j.begin(image, labelFile);

    ShapeRecord odd = shape(QStringLiteral("odd \"quoted\" 标签"), 5, QStringLiteral("circle"));
    odd.group_id = 7;
    odd.flags = Json{{"z", true}, {"a", false}};
    odd.other_data = Json{{"note", "kept"}, {"score", 0.25}, {"nested", {{"points", {1, 2.5}}, {"label", nullptr}}}};
    JournalState s;
    s.flags = Json{{"night", false}, {"blurred", true}};
    QVector<JournalState> steps;
    for (int i = 0; i < 6; ++i)
        s.shapes.append(shape(QStringLiteral("s%1").arg(i), i * 10));
    steps.append(s);                               // full
    s.shapes[3].points[1] = QPointF(1.0 / 3.0, 2); // one vertex moved
    steps.append(s);
    s.shapes.insert(2, odd);                       // inserted in the middle
    steps.append(s);
    s.shapes.remove(0);                            // deleted at the head
    steps.append(s);
    s.shapes.removeLast();                         // and at the tail
    steps.append(s);
    s.flags["night"] = true;                       // image flag only
    steps.append(s);
    std::swap(s.shapes[0], s.shapes[4]);           // reordered
    steps.append(s);
    s.shapes.clear();                              // everything deleted
    steps.append(s);
    s.shapes.append(odd);                          // and one back
    steps.append(s);

    for (int i = 0; i < steps.size(); ++i) {
        j.record(steps[i]);
        const std::optional<JournalFound> found = EditJournal::read(j.pathFor(image));
        ASSERT_TRUE(found) << i;
        EXPECT_TRUE(test::sameRecords(found->state.shapes, steps[i].shapes)) << "step " << i;
        EXPECT_EQ(found->state.flags, steps[i].flags) << "step " << i;
        EXPECT_EQ(found->imagePath, QFileInfo(image).absoluteFilePath());
    }
    // An unchanged state adds nothing.
    const qint64 size = QFileInfo(j.pathFor(image)).size();
    j.record(steps.last());
    EXPECT_EQ(QFileInfo(j.pathFor(image)).size(), size);
    // The file lives in the journal folder, never beside the image.
    EXPECT_TRUE(j.pathFor(image).startsWith(dir.filePath(QStringLiteral("journals"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("photo.png")});
}

TEST_F(EditJournalTest, ALastRecordCutAtAnyByteOrDamagedIsSkippedAndTheOneBeforeIsRecovered)
{
    j.begin(image, labelFile);
    JournalState first;
    for (int i = 0; i < 3; ++i)
        first.shapes.append(shape(QStringLiteral("s%1").arg(i), i));
    j.record(first);
    const qint64 firstEnd = QFileInfo(j.pathFor(image)).size();
    JournalState second = first;
    second.shapes[1].label = QStringLiteral("relabelled");
    second.shapes[1].points.append(QPointF(9.5, 9.25));
    j.record(second);
    j.end();
    const QByteArray whole = readAll(j.pathFor(image));
    ASSERT_GT(whole.size(), firstEnd);

    const QString cut = dir.filePath(QStringLiteral("cut.journal"));
    for (qint64 at = 0; at <= whole.size(); ++at) {
        writeAll(cut, whole.left(int(at)));
        const std::optional<JournalFound> found = EditJournal::read(cut);
        SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(whole.size()));
        if (at < firstEnd) {
            EXPECT_FALSE(found) << "a torn first record offers nothing";
        } else if (at < whole.size()) {
            ASSERT_TRUE(found);
            EXPECT_TRUE(test::sameRecords(found->state.shapes, first.shapes));
        } else {
            ASSERT_TRUE(found);
            EXPECT_TRUE(test::sameRecords(found->state.shapes, second.shapes));
        }
    }
    // A flipped byte anywhere in the last record (header, checksum or payload) fails its check.
    for (qint64 at = firstEnd; at < whole.size(); at += 7) {
        QByteArray damaged = whole;
        damaged[int(at)] = char(damaged[int(at)] ^ 0x01);
        writeAll(cut, damaged);
        const std::optional<JournalFound> found = EditJournal::read(cut);
        ASSERT_TRUE(found) << at;
        EXPECT_TRUE(test::sameRecords(found->state.shapes, first.shapes)) << "flipped byte at " << at;
    }
}

/// A record framed as the journal frames its own (magic, length, CRC-32), around any payload.
QByteArray framed(const QByteArray& payload)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.constData()), uInt(payload.size()));
    return "MJ1 " + QByteArray::number(payload.size()) + ' ' + QByteArray::number(qulonglong(crc), 16).rightJustified(8, '0')
           + ' ' + payload + '\n';
}

TEST_F(EditJournalTest, ARecordWithNumbersNoConversionHoldsIsRefusedAndTheOneBeforeIsRecovered)
{
    j.begin(image, labelFile);
    JournalState first;
    first.shapes.append(shape(QStringLiteral("kept"), 1));
    j.record(first);
    j.end();
    const QByteArray whole = readAll(j.pathFor(image));
    const QByteArray shapeText = R"({"label": "x", "points": [[1, 2], [3, 4], [5, 6]], "shape_type": "polygon"})";
    const struct
    {
        const char* name;
        QByteArray payload;
    } cases[] = {
        {"head beyond int", R"({"time": 1, "head": 1e300, "tail": 0, "shapes": []})"},
        {"tail beyond int", R"({"time": 1, "head": 0, "tail": 4294967297, "shapes": []})"},
        {"head and tail overflowing their sum", R"({"time": 1, "head": 2147483647, "tail": 2147483647, "shapes": []})"},
        {"a fractional head", R"({"time": 1, "head": 0.5, "tail": 0, "shapes": []})"},
        // Read as they are, these would replace the shape.
        {"time of 1e300", R"({"time": 1e300, "head": 0, "tail": 0, "shapes": [)" + shapeText + "]}"},
        {"time beyond 64 bits", R"({"time": 18446744073709551615, "head": 0, "tail": 0, "shapes": [)" + shapeText + "]}"},
        {"group ID of 1e300", R"({"time": 1, "head": 0, "tail": 0, "shapes": [{"label": "x", "group_id": 1e300}]})"},
        {"group ID beyond int", R"({"time": 1, "head": 0, "tail": 0, "shapes": [{"label": "x", "group_id": 3000000000}]})"},
        {"a point beyond double", R"({"time": 1, "head": 0, "tail": 0, "shapes": [{"label": "x", "points": [[1e400, 0]]}]})"},
    };
    const QString path = dir.filePath(QStringLiteral("hostile.journal"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, whole + framed(c.payload));
        const std::optional<JournalFound> found = EditJournal::read(path);
        ASSERT_TRUE(found);
        EXPECT_TRUE(test::sameRecords(found->state.shapes, first.shapes));
    }
    // The same frame around sound numbers is read, so the cases above fail on their numbers alone.
    writeAll(path, whole + framed(R"({"time": 1, "head": 0, "tail": 1, "shapes": [)" + shapeText + "]}"));
    const std::optional<JournalFound> found = EditJournal::read(path);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->state.shapes.size(), 2);
    EXPECT_EQ(found->state.shapes[0].label, QStringLiteral("x"));
}

TEST_F(EditJournalTest, OfferedOnlyWhenNewerThanTheLabelFileAndSaysWhenThatFileChanged)
{
    JournalState s;
    s.shapes.append(shape(QStringLiteral("a"), 1));

    // No label file: offered.
    j.begin(image, labelFile);
    j.record(s);
    std::optional<JournalFound> found = j.pending(image, labelFile);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->labelFileChanged);

    // A label file written after the last record wins: nothing to offer.
    writeAll(labelFile, "{}");
    QFile lf(labelFile);
    ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    lf.close();
    EXPECT_FALSE(j.pending(image, labelFile));

    // Journal started from that label file, then the file changed elsewhere before the last record.
    ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    lf.close();
    j.begin(image, labelFile);
    s.shapes.append(shape(QStringLiteral("b"), 2));
    j.record(s);
    found = j.pending(image, labelFile);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->labelFileChanged);
    writeAll(labelFile, "{\"changed\": true}");
    ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(-30), QFileDevice::FileModificationTime));
    lf.close();
    found = j.pending(image, labelFile);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->labelFileChanged);
}

TEST_F(EditJournalTest, DiscardRemovesLaterKeepsAndCompactionBoundsTheFile)
{
    j.compactBytes = 4000;
    j.begin(image, labelFile);
    JournalState s;
    for (int i = 0; i < 5; ++i)
        s.shapes.append(shape(QStringLiteral("s%1").arg(i), i));
    for (int step = 0; step < 200; ++step) {
        s.shapes[step % 5].points[0] = QPointF(step, step * 0.5);
        j.record(s);
        EXPECT_LT(QFileInfo(j.pathFor(image)).size(), 4000 + 2000) << step;
    }
    std::optional<JournalFound> found = EditJournal::read(j.pathFor(image));
    ASSERT_TRUE(found);
    EXPECT_TRUE(test::sameRecords(found->state.shapes, s.shapes));

    // Later: put aside, still offered; the next record starts a fresh journal beside it.
    j.putAside(image);
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(image)));
    ASSERT_TRUE(j.pending(image, labelFile));
    EXPECT_EQ(j.pending(image, labelFile)->journalPath, j.laterPathFor(image));
    s.shapes.removeLast();
    j.record(s);
    EXPECT_TRUE(test::sameRecords(EditJournal::read(j.pathFor(image))->state.shapes, s.shapes));

    // Discard (a clean save or "No"): both gone.
    j.discard();
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(image)));
    EXPECT_FALSE(QFileInfo::exists(j.laterPathFor(image)));
    EXPECT_FALSE(j.pending(image, labelFile));
}

TEST_F(EditJournalTest, ADocumentLargerThanTheCompactionSizeIsNotRewrittenOnEveryEdit)
{
    JournalState s;
    for (int i = 0; i < 40; ++i)
        s.shapes.append(shape(QStringLiteral("s%1").arg(i), i));
    j.compactBytes = 1000;
    j.begin(image, labelFile);
    j.record(s);
    const qint64 full = QFileInfo(j.pathFor(image)).size();
    ASSERT_GT(full, j.compactBytes);

    // An append always grows the file, so a file that did not grow was rewritten whole.
    const int edits = 200;
    int rewrites = 0;
    qint64 previous = full;
    for (int step = 0; step < edits; ++step) {
        s.shapes[step % 40].points[1] = QPointF(step, -step);
        j.record(s);
        const qint64 size = QFileInfo(j.pathFor(image)).size();
        rewrites += size <= previous ? 1 : 0;
        EXPECT_LT(size, 2 * full + 1000) << step;
        previous = size;
    }
    EXPECT_GE(rewrites, 1) << "never compacted";
    EXPECT_LE(rewrites, edits / 10) << "compacted on nearly every edit";
    EXPECT_TRUE(test::sameRecords(EditJournal::read(j.pathFor(image))->state.shapes, s.shapes));
}

TEST_F(EditJournalTest, PruneRemovesOldJournalsAndThoseOfVanishedImages)
{
    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    const QString old = dir.filePath(QStringLiteral("old.png"));
    writeAll(gone, "x");
    writeAll(old, "x");
    JournalState s;
    s.shapes.append(shape(QStringLiteral("a"), 1));
    for (const QString& img : {image, gone, old}) {
        j.begin(img, QString());
        j.record(s);
    }
    j.end();
    QFile::remove(gone);
    QFile f(j.pathFor(old));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-(EditJournal::MAX_AGE_DAYS + 1)),
                              QFileDevice::FileModificationTime));
    f.close();

    j.prune();
    EXPECT_TRUE(QFileInfo::exists(j.pathFor(image)));
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(gone)));
    EXPECT_FALSE(QFileInfo::exists(j.pathFor(old)));
}

} // namespace
} // namespace markora
