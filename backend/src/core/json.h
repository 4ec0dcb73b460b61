#pragma once

#include <nlohmann/json.hpp>

namespace orvane {

// Key order is part of the wire format (snapshots, events, results), so every object keeps insertion order.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvane
