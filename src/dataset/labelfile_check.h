#pragma once
// The consistency check of a label file against its image, for test suites and pipelines.
#include "dataset/check_failed.h"

#include <QString>

namespace markora {

/// Returns when the label file is consistent with its image; otherwise throws CheckFailed (with
/// an empty message and a `reason()`) at the first unmet condition: the file exists, is UTF-8
/// JSON, has `imagePath`, its image can be read, the image size equals `imageHeight` ×
/// `imageWidth`, and every shape has `label` and `points` with each point inside 0..width,
/// 0..height. `imageHeight` or `imageWidth` missing throws std::out_of_range naming the key.
/// An image read from disk is first turned upright by its EXIF orientation.
void assert_labelfile_sanity(const QString& filename);

} // namespace markora
