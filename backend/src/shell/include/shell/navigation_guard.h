#pragma once

#include <string_view>

#include "shell/app_context.h"

namespace orvane::shell {

// Main thread. Whether the window may navigate (any frame) to `uri`: the packaged page's own scheme, and the
// development server in builds that load it. Everything else is refused.
bool navigation_allowed(std::string_view uri, const AppContext& context);

}  // namespace orvane::shell
