#pragma once
// Renaming and merging labels in the shapes of a label file.
#include "core/json.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace markora {

/// Label changes: each old label (UTF-8) to its new one.
using LabelChanges = std::map<std::string, std::string>;

/// Gives every shape of the label document `data` whose label is a key of `changes` the mapped
/// label, and nothing else. Returns one note per changed shape ("shapes[3]: car -> Car").
std::vector<std::string> relabel_shapes(Json& data, const LabelChanges& changes);

/// Why the label file reader would refuse a keypoints shape that relabelling `before` into
/// `after` gave a new label (its new label's template has another point count, or there is
/// none), naming the first such shape; nullopt when every relabelled keypoints shape still fits.
std::optional<std::string> relabelled_keypoints_fault(const Json& before, const Json& after);

} // namespace markora
