#pragma once

#include <string_view>

namespace orvane::shell {

// The content security policy sent with every response of the packaged page. The page is one script and one
// style sheet of its own: no inline script, no eval, no inline style sheets or style attributes (React sets
// styles through the style object, which the policy does not govern). It reaches the network only through
// the backend's commands, so it may connect to nothing but its own packaged files; no frames, plugins, forms,
// base URL or embedding.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
    "connect-src 'self'; object-src 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

}  // namespace orvane::shell
