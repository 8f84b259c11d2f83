// Snapshots that share the copies of unchanged shapes.
#include "widgets/canvas/commands/shape_snapshot.h"

namespace markora {

ShapeList shareUnchanged(const ShapeList& previous, const ShapeList& live, SnapshotChange* change)
{
    // A store after an edit compares instead of copying: a snapshot of 50,000 shapes of which
    // one changed copies one.
    const int n = live.size();
    const int m = previous.size();
    int head = 0;
    while (head < n && head < m && live[head]->identical(*previous[head]))
        ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head && live[n - 1 - tail]->identical(*previous[m - 1 - tail]))
        ++tail;
    ShapeList snapshot;
    snapshot.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (i < head)
            snapshot.append(previous[i]);
        else if (i >= n - tail)
            snapshot.append(previous[m - (n - i)]);
        else
            snapshot.append(live[i]->copy());
    }
    if (change)
        *change = SnapshotChange {head, m - tail, n - tail};
    return snapshot;
}

SnapshotChange differingPositions(const ShapeList& before, const ShapeList& after)
{
    const int n = after.size();
    const int m = before.size();
    int head = 0;
    while (head < n && head < m && after[head] == before[head])
        ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head && after[n - 1 - tail] == before[m - 1 - tail])
        ++tail;
    return SnapshotChange {head, m - tail, n - tail};
}

ShapeList liveCopies(const ShapeList& snapshot)
{
    ShapeList live;
    live.reserve(snapshot.size());
    for (const ShapePtr& stored : snapshot) {
        ShapePtr shape = stored->copy();
        shape->selected = false;
        live.append(std::move(shape));
    }
    return live;
}

} // namespace markora
