// Journalling one edit of a document of polygons (20 points each): what the window pays on a
// mouse release (the changed shape made a record and appended), whatever the document's size.
// Floors: the same record bytes written with write() alone and with write()+fdatasync(), and
// the whole state serialised and written with fdatasync (what a journal that copied the
// document would pay per edit, and what a compaction pays).
#include "core/edit_journal.h"
#include "core/shape.h"
#include "core/shape_record.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

using namespace markora;

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QList<ShapePtr> makeShapes(int count)
{
    QRandomGenerator rng(1);
    QList<ShapePtr> shapes;
    for (int i = 0; i < count; ++i) {
        ShapeRecord r;
        r.label = QStringLiteral("label%1").arg(i % 17);
        for (int p = 0; p < 20; ++p)
            r.points.append(QPointF(rng.bounded(4000.0), rng.bounded(3000.0)));
        shapes.append(toShape(r));
    }
    return shapes;
}

JournalState stateOf(const QList<ShapePtr>& shapes)
{
    JournalState s;
    s.shapes.reserve(shapes.size());
    for (const ShapePtr& shape : shapes)
        s.shapes.append(toRecord(*shape));
    return s;
}

const QString kImage = QStringLiteral("/nonexistent/photo.png");

/// One vertex moved, then the whole journalling step the window runs on release. With
/// `fdatasync` 1 every record is also synced at once (the journal itself syncs at most every
/// 200 ms, so releases in quick succession share one sync).
void BM_JournalOneVertexMove(benchmark::State& state)
{
    const bool syncEach = state.range(1) != 0;
    QList<ShapePtr> shapes = makeShapes(int(state.range(0)));
    EditJournal journal(tempDir().filePath(QStringLiteral("j")));
    journal.begin(kImage, JournalBase {QString(), std::nullopt, int(shapes.size())});
    QRandomGenerator rng(2);
    for (auto _ : state) {
        const int at = int(rng.bounded(shapes.size()));
        shapes[at]->points[3] += QPointF(0.5, 0.25);
        journal.record(JournalChange {at, 1, {toRecord(*shapes[at])}, {}}, [&shapes] { return stateOf(shapes); });
        if (syncEach)
            journal.sync();
    }
    state.counters["journal_MB"] = double(QFileInfo(journal.pathFor(kImage)).size()) / 1e6;
}
BENCHMARK(BM_JournalOneVertexMove)
    ->ArgNames({"shapes", "fdatasync"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

/// A compaction: the whole state, written and synced.
void BM_JournalWholeRecord(benchmark::State& state)
{
    const QList<ShapePtr> shapes = makeShapes(int(state.range(0)));
    EditJournal journal(tempDir().filePath(QStringLiteral("j")));
    journal.compactBytes = 0; // every record after the first rewrites the file whole
    journal.begin(kImage, JournalBase {QString(), std::nullopt, int(shapes.size())});
    const JournalChange change {0, 1, {toRecord(*shapes[0])}, {}};
    journal.record(change, {});
    for (auto _ : state)
        journal.record(change, [&shapes] { return stateOf(shapes); });
    state.counters["file_MB"] = double(QFileInfo(journal.pathFor(kImage)).size()) / 1e6;
}
BENCHMARK(BM_JournalWholeRecord)->Arg(10000)->Unit(benchmark::kMillisecond);

/// Floor: one change record (one 20-point polygon) serialised and appended with write() alone,
/// and with write()+fdatasync(): the same bytes the journal writes for a vertex move.
void BM_FloorAppend(benchmark::State& state)
{
    const QList<ShapePtr> one = makeShapes(1);
    const QByteArray path = QFile::encodeName(tempDir().filePath(QStringLiteral("floor")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    const bool sync = state.range(0) != 0;
    std::size_t size = 0;
    for (auto _ : state) {
        const Json payload {
            {"time", 0}, {"first", 1}, {"removed", 1}, {"shapes", Json::array({toEntry(toRecord(*one[0]))})}};
        const std::string bytes = payload.dump() + "\n";
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        if (sync)
            ::fdatasync(fd);
        size = bytes.size();
    }
    ::close(fd);
    state.counters["record_bytes"] = double(size);
}
BENCHMARK(BM_FloorAppend)->ArgName("fdatasync")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// Floor of a journal without diffs: the whole state in label-file form, written and synced.
void BM_FloorWholeStateWriteSync(benchmark::State& state)
{
    const QList<ShapePtr> shapes = makeShapes(int(state.range(0)));
    const QByteArray path = QFile::encodeName(tempDir().filePath(QStringLiteral("whole")));
    for (auto _ : state) {
        Json array = Json::array();
        for (const ShapePtr& s : shapes)
            array.push_back(toEntry(toRecord(*s)));
        const std::string bytes = array.dump();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fdatasync(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_FloorWholeStateWriteSync)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
