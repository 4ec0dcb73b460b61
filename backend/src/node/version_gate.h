#pragma once
// Before the node starts, the platform is asked whether this version is still accepted, as the window asks
// before each start.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvane::node {

// Asks the provider API at `provider_base_url` (nothing is asked when it is blank). Answers the text that
// tells why the node must not start (with the download page), nothing when it may start, or the error when
// the platform could not be asked. `abandoned` is polled while the request waits. Any thread.
Result<std::optional<std::string>> check_version_gate(std::string_view provider_base_url,
                                                      std::function<bool()> abandoned);

}  // namespace orvane::node
