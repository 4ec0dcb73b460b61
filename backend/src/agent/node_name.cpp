// The node name the page suggests: the host's name from the environment or `hostname`.
#include "agent/node_name.h"

#include <cstdlib>

#include "core/text.h"
#include "core/utf8.h"
#include "host/child_process.h"

namespace orvane::agent {

namespace {

constexpr const char* kFallbackNodeName = "local-provider-node";

// A variable that is set and valid UTF-8; otherwise nothing.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string provider_default_node_name() {
  // Only one variable is ever the candidate: a blank COMPUTERNAME does not fall through to HOSTNAME.
  std::optional<std::string> candidate = unicode_env("COMPUTERNAME");
  if (!candidate) candidate = unicode_env("HOSTNAME");
  if (candidate && !trim_unicode_space(*candidate).empty()) return *candidate;

  host::ChildSpec spec;
  spec.program = "hostname";
  spec.search_path = true;
  spec.in = host::ChildInput::kNull;
  if (auto captured = host::run_and_capture(std::move(spec))) {
    std::string text = utf8::to_valid(std::move(captured->out.text));
    std::string_view trimmed = trim_unicode_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return kFallbackNodeName;
}

}  // namespace orvane::agent
