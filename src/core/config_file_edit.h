#pragma once
// Changing a few settings of a YAML configuration file the way a person editing it by hand
// would: the lines of those settings change, every other line (comments, order, blank lines,
// quoting) stays as the user wrote it.
#include "core/json.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace markora {

/// The entries to set inside one top-level mapping: each key with its new value (a text, a
/// list of texts or null).
using ConfigEntries = std::vector<std::pair<std::string, Json>>;

/// The YAML text of `text` after setting `entries` inside the top-level mapping `section`:
/// a line that holds an entry gets its new value (keeping its trailing comment), an entry that
/// is missing is added at the end of the section, a missing section is added at the end.
/// Throws std::runtime_error, naming the reason, when `text` is no YAML mapping, when the
/// section is written in a form other than a block mapping, or when the result would read
/// back as anything but the old settings with these entries changed.
std::string with_config_entries(const std::string& text, const std::string& section, const ConfigEntries& entries);

/// with_config_entries applied to the file at `path` (a missing file counts as empty), written
/// atomically: on any failure it throws std::runtime_error and the file stays as it was.
void write_config_entries(const QString& path, const std::string& section, const ConfigEntries& entries);

} // namespace markora
