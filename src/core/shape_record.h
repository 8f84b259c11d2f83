#pragma once
// The one mapping between a Shape and its entry in a label file, used by saving, loading and
// the dataset utilities alike.
#include "core/json.h"
#include "core/label_file.h"
#include "core/shape.h"

namespace markora {

/// The label-file record of `shape`: its label (empty when none), points, type, flags (an empty
/// map when none), group and further members.
ShapeRecord toRecord(const Shape& shape);

/// A closed shape made from `record`: label, type, group, points in order, flags and further
/// members as the record holds them. Throws std::invalid_argument for an unknown type.
ShapePtr toShape(const ShapeRecord& record);

/// The JSON entry written for `record`: its further members first, then label, points,
/// group_id, shape_type and flags (a further member of the same name gives up its value).
Json toEntry(const ShapeRecord& record);

} // namespace markora
