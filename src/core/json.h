#pragma once
// The one dynamic value type of configuration maps and label files: keeps key order.
#include <nlohmann/json.hpp>

namespace markora {
using Json = nlohmann::ordered_json;
}
