#pragma once
// JSON values; objects keep their keys in ascending byte order.
#include <nlohmann/json.hpp>

namespace fw {
using Json = nlohmann::json;
}
