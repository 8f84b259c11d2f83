#pragma once
// The label-file form of a keypoints shape: points in template order, then "visibility" after
// "flags", a point of visibility 0 written as [0, 0].
#include "core/label_file.h"

#include <optional>
#include <string>

namespace markora {

/// Moves the "visibility" member of a keypoints record out of its further members and checks
/// the record against its label's template. The fault, naming the shape, when there is one.
std::optional<std::string> adopt_keypoints(ShapeRecord& record);

/// The points as a keypoints record writes them: unlabelled ones as [0, 0].
QVector<QPointF> written_keypoints(const ShapeRecord& record);

} // namespace markora
