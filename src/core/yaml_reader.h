#pragma once
// YAML text to the dynamic value type, with safe loading and bounded work.
#include "core/json.h"

#include <string>

namespace markora {

/// Parses one YAML document with safe loading into the dynamic value type (plain scalars
/// resolved like YAML 1.1, quoted scalars stay text, mapping order kept). Throws
/// std::runtime_error with the parser's message on a syntax error, on a second document, on
/// anything the parser cannot make into a document, and on nesting or alias expansion beyond
/// fixed bounds.
Json yaml_to_json(const std::string& yaml_text);

} // namespace markora
