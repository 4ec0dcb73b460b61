#pragma once

#include <string>
#include <string_view>

namespace orvane::shell {

// The script-message handler the bridge listens on.
inline constexpr std::string_view kBridgeHandlerName = "orvane";
// The page-global function that receives event batches (a JSON text of [{event, payload}, ...]).
inline constexpr std::string_view kEventSinkName = "__ORVANE_IPC_EVENTS__";

// The main-frame script injected before any page script: defines window.__ORVANE_IPC__ and keeps the
// invocation key in a closure the page cannot reach.
std::string bridge_script(std::string_view invocation_key);

// `text` as the body of a single-quoted JavaScript string literal. Not a JSON escaper: it wraps text that is
// already JSON, so it escapes only what would end the literal (backslash, quote, CR, LF, U+2028, U+2029) and
// leaves the JSON's own double quotes alone.
std::string js_single_quoted(std::string_view text);

}  // namespace orvane::shell
