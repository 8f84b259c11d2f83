#pragma once
// The layered configuration: shipped defaults, then ~/.markorarc or YAML text, then the
// command-line overrides.
#include "core/json.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace markora {

using ValidateItem = std::function<void(const std::string& key, const Json& value)>;

/// Builds the configuration; with neither argument, the defaults alone.
Json get_config(const std::optional<QString>& config_file_or_yaml = std::nullopt,
    const std::optional<Json>& config_from_args = std::nullopt);

/// The parsed shipped defaults; creates ~/.markorarc as their copy when nothing is there.
Json get_default_config();
/// The parsed shipped defaults alone, touching no file.
Json shipped_default_config();

/// The user configuration file, ~/.markorarc.
QString user_config_path();

/// Merges `new_dict` into `target_dict` in place, descending only into mappings the target has.
void update_dict(Json& target_dict, const Json& new_dict, const ValidateItem& validate_item = {});

/// Throws std::invalid_argument for the refused values of validate_label, shape_color, labels,
/// language, skeletons.
void validate_config_item(const std::string& key, const Json& value);

} // namespace markora
