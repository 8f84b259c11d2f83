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
/// group_id, shape_type and flags (a further member of the same name gives up its value), and
/// for a mask its "mask" last, for keypoints "visibility" last.
Json toEntry(const ShapeRecord& record);

/// A mask entry's "mask" member: the Base64 (one line) of its box as a 1-bit grey PNG.
std::string mask_member(const PixelMask& mask);
/// The pixels of a mask entry with these `points` and "mask" text. Throws std::invalid_argument
/// with the reason when the points are not the whole-number corners of a box, the text is not
/// Base64 of a grey PNG, or the PNG's size is not the box's.
PixelMask mask_of_member(const QVector<QPointF>& points, std::string_view base64);
/// Whether the box of a mask lies inside an image of `width` × `height`; throws
/// std::invalid_argument naming the box and the image when it does not.
void check_mask_inside(const PixelMask& mask, int width, int height);

} // namespace markora
