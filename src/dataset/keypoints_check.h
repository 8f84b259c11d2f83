#pragma once
// The dataset utilities' view of keypoints shape entries: the one rule of the label-file
// reader (template, counts, visibility values) and the counts the statistics report.
#include "core/json.h"

#include <array>
#include <map>
#include <optional>
#include <string>

namespace markora {

/// Whether `entry` is a keypoints shape entry.
bool is_keypoints_entry(const Json& entry);

/// The fault of a keypoints shape entry (no template for its label, a point or visibility
/// count other than the template's, a visibility outside 0, 1, 2), or nullopt when it is sound.
std::optional<std::string> keypoints_fault(const Json& entry);

/// Keypoint name -> shapes in which it has visibility 0, 1, 2.
using KeypointCounts = std::map<std::string, std::array<long long, 3>>;

/// Adds the visibilities of a sound keypoints entry to `counts`; an unsound one adds nothing.
void count_keypoints(const Json& entry, KeypointCounts& counts);

} // namespace markora
