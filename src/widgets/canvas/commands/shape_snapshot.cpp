// The recorded shapes and the ranges of positions that steps change.
#include "widgets/canvas/commands/shape_snapshot.h"

#include <algorithm>

namespace markora {

SnapshotChange changedPositions(const ShapeList& recorded, const ShapeList& live)
{
    const int n = live.size();
    const int m = recorded.size();
    int head = 0;
    while (head < n && head < m && live[head]->sameButView(*recorded[head]))
        ++head;
    // The tail stops where the head run ended, so equal neighbours are not counted twice: with A A
    // recorded and A A A live, head is 2, tail stays 0 and the result is {2, 2, 3}, one insertion
    // at 2.
    int tail = 0;
    while (tail < n - head && tail < m - head && live[n - 1 - tail]->sameButView(*recorded[m - 1 - tail]))
        ++tail;
    return SnapshotChange {head, m - tail, n - tail};
}

bool fitsSizes(const SnapshotChange& change, int before, int after)
{
    // The last test requires the unchanged tail to be equally long in both lists.
    return 0 <= change.first && change.first <= change.beforeEnd && change.beforeEnd <= before
        && change.first <= change.afterEnd && change.afterEnd <= after
        && before - change.beforeEnd == after - change.afterEnd;
}

ShapeList recordedCopies(const ShapeList& live, int from, int to)
{
    ShapeList copies;
    copies.reserve(to - from);
    for (int i = from; i < to; ++i)
        copies.append(live[i]->copy());
    return copies;
}

void replaceRange(ShapeList& list, int first, int count, const ShapeList& by)
{
    // Positions present on both sides are overwritten in place, so only the difference in length
    // moves the shapes behind them.
    const int common = std::min(count, int(by.size()));
    for (int i = 0; i < common; ++i)
        list[first + i] = by[i];
    // Here `by` is used up, and what remains of the old range goes.
    if (count > common) {
        list.erase(list.begin() + first + common, list.begin() + first + count);
        return;
    }
    if (first + common == list.size()) {
        for (int i = common; i < by.size(); ++i)
            list.append(by[i]);
        return;
    }
    if (by.size() - common > 1) {
        // One pass instead of moving the tail once per shape inserted.
        ShapeList joined;
        // With 5 shapes, first 1, count 1 and 3 in `by`, common is 1 and the parts are 2 + 2 + 3 =
        // 7.
        joined.reserve(list.size() + by.size() - common);
        joined.append(list.mid(0, first + common));
        joined.append(by.mid(common));
        joined.append(list.mid(first + common));
        list = std::move(joined);
        return;
    }
    // At most one shape is left to insert by now.
    for (int i = common; i < by.size(); ++i)
        list.insert(first + i, by[i]);
}

ShapeList liveCopies(const ShapeList& recorded)
{
    ShapeList live;
    live.reserve(recorded.size());
    for (const ShapePtr& stored : recorded) {
        ShapePtr shape = stored->copy();
        shape->selected = false;
        live.append(std::move(shape));
    }
    return live;
}

} // namespace markora
