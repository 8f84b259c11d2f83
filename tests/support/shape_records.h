#pragma once
// Comparing label-file records field by field, for tests of what survives a round trip.
#include "core/label_file.h"

#include <QVector>

namespace markora::test {

/// True when both lists hold the same records in the same order, every field equal.
inline bool sameRecords(const QVector<ShapeRecord>& a, const QVector<ShapeRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].label != b[i].label || a[i].points != b[i].points || a[i].shape_type != b[i].shape_type
            || a[i].flags != b[i].flags || a[i].group_id != b[i].group_id || a[i].other_data != b[i].other_data)
            return false;
    }
    return true;
}

} // namespace markora::test
