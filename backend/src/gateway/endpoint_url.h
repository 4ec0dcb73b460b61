#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace orvane::gateway {

// The trimmed base parsed as an absolute URL, its path replaced by `path`, its query and fragment dropped.
// Fails with the URL parser's message.
Result<std::string> provider_control_endpoint_url(std::string_view base, std::string_view path);

}  // namespace orvane::gateway
