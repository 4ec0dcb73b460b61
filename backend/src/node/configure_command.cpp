/*
 * Implements the "orvane node configure" command. It loads the stored node profile, or defaults
 * built from the data directory, and checks every option before anything is written. The form's
 * rules then fill the base URL and runtime model id that follow from a changed framework or model.
 * Keys are read from standard input, never from the command line. With nothing to change, the
 * profile is printed with the keys masked; otherwise the profile is written, then the keys.
 */
#include "node/configure_command.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent/node_name.h"
#include "console_output.h"
#include "core/text.h"
#include "core/translation.h"
#include "node/agent_arguments.h"
#include "node/framework_defaults.h"
#include "node/node_keys.h"
#include "node/node_profile_store.h"
#include "orvane/build_settings.h"

namespace orvane::node {
namespace {

// Chooses how checked_value validates and converts an option's text.
enum class ValueKind { kText, kFramework, kLogLevel, kP2pLimit, kTotalLimit };

struct ValueOption {
  std::string_view flag;
  std::string_view member;
  ValueKind kind;
};

// One option per profile member, named like the agent flag it becomes.
constexpr std::array<ValueOption, 12> kValueOptions = {{
    {"--model", "modelCode", ValueKind::kText},
    {"--api-format", "apiFormat", ValueKind::kFramework},
    {"--base-url", "baseUrl", ValueKind::kText},
    {"--runtime-model-id", "runtimeModelId", ValueKind::kText},
    {"--node-name", "nodeName", ValueKind::kText},
    {"--provider-base-url", "providerBaseUrl", ValueKind::kText},
    {"--relay-ws-url", "relayWsUrl", ValueKind::kText},
    {"--state-path", "statePath", ValueKind::kText},
    {"--log-level", "logLevel", ValueKind::kLogLevel},
    {"--max-p2p-connections", "maxP2pConnections", ValueKind::kP2pLimit},
    {"--max-total-concurrency", "maxTotalConcurrency", ValueKind::kTotalLimit},
    {"--supervisor-control-path", "supervisorControlPath", ValueKind::kText},
}};

// Prints the error alone and exits with kExitFailure.
int configure_failure(const std::string& text) {
  write_text(stderr, "orvane node configure: " + text + "\n");
  return kExitFailure;
}

// For a badly formed command, the usage text follows the error and the exit code is kExitUsage.
int configure_usage_error(const std::string& text) {
  write_text(stderr, "orvane node configure: " + text + "\n\n" + node_usage());
  return kExitUsage;
}

// The profile a node starts from: the page's defaults with the host's name and paths.
Json default_node_profile(const std::filesystem::path& data_dir) {
  return Json{{"id", "provider-local"},
              {"modelCode", "qwen3.8:27b"},
              {"apiFormat", "unsloth"},
              {"baseUrl", "http://127.0.0.1:8888"},
              {"runtimeModelId", ""},
              {"nodeName", agent::provider_default_node_name()},
              {"providerBaseUrl", build_settings::kProviderApiOrigin},
              {"relayWsUrl", build_settings::kRelayWsOrigin},
              {"statePath", (data_dir / "provider-agent-state.json").string()},
              {"logLevel", "info"},
              {"p2pEnabled", false},
              {"maxP2pConnections", 8},
              {"maxTotalConcurrency", 1},
              {"supervisorControlPath", (data_dir / "provider-agent-control.json").string()}};
}

// A limit typed on the command line: a whole number within its range.
std::optional<long> parse_limit(std::string_view text, long min, long max) {
  // Only unsigned digits, at most 6 of them, so stol always fits. "0008" gives 8, while "-1",
  // "1.5" and "+2" are refused; a value in form but outside min..max is refused too.
  const std::string value(trim_unicode_space(text));
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 6) {
    return std::nullopt;
  }
  const long number = std::stol(value);
  if (number < min || number > max) return std::nullopt;
  return number;
}

Result<Json> checked_value(const ValueOption& option, const std::string& text) {
  switch (option.kind) {
    case ValueKind::kText:
      // Text values are trimmed; an empty value is kept and clears the member.
      return Json(std::string(trim_unicode_space(text)));
    case ValueKind::kFramework: {
      auto framework = normalize_framework(text);
      if (!framework) return framework.failure();
      return Json(*framework);
    }
    case ValueKind::kLogLevel: {
      const std::string level = ascii_lower(trim_unicode_space(text));
      // Case is folded and empty is accepted.
      if (level == "" || level == "debug" || level == "info" || level == "warn" || level == "error") {
        return Json(level);
      }
      return make_error(fill(tr("invalid value for %s: %s (expected debug, info, warn, error or empty)"),
                             {option.flag, text}));
    }
    case ValueKind::kP2pLimit:
    case ValueKind::kTotalLimit: {
      // The same ranges as clamp_max_p2p_connections and clamp_max_total_concurrency.
      const long max = option.kind == ValueKind::kP2pLimit ? 1000 : 2;
      if (auto limit = parse_limit(text, 1, max)) return Json(*limit);
      return make_error(fill(tr("invalid value for %s: %s (expected a whole number from 1 to %s)"),
                             {option.flag, text, std::to_string(max)}));
    }
  }
  // Every enumerator returns above, so only a value outside the enum gets here.
  return make_error("unreachable");
}

// What the form does when the framework or the model changes, unless the same command sets the field too:
// a new framework brings its default local URL; a new model or framework the built-in model's runtime id,
// else none (the agent's own choice) rather than an id that belonged to the old one.
void apply_form_rules(Json& record, const std::set<std::string, std::less<>>& given) {
  // A missing or non-string member reads as empty text.
  const auto text_of = [&](const char* member) {
    const auto found = record.find(member);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  auto framework = normalize_framework(text_of("apiFormat"));
  // A stored framework that is not supported skips both rules; an empty one counts as the default.
  if (!framework) return;
  // Example: "--api-format vllm" alone replaces baseUrl with that framework's default URL, while
  // "--api-format vllm --base-url X" keeps X.
  if (given.contains("apiFormat") && !given.contains("baseUrl")) {
    record["baseUrl"] = framework_default_url(*framework);
  }
  if ((given.contains("modelCode") || given.contains("apiFormat")) && !given.contains("runtimeModelId")) {
    // When the model has no built-in runtime id, the member is set to empty, not left at the old
    // model's id.
    record["runtimeModelId"] = builtin_runtime_model_id(text_of("modelCode"), *framework).value_or("");
  }
}

std::string read_key_line() {
  std::string line;
  std::getline(std::cin, line);
  // Drops the carriage return of a CRLF line, so piped Windows text gives the same key.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::string(trim_unicode_space(line));
}

std::string masked(const std::string& key) {
  if (key.empty()) return "";
  // Shows the last 4 characters only for keys of 12 or more: a 20-character key shows "********"
  // and its last 4, while an 8-character key shows just "********".
  return key.size() >= 12 ? "********" + key.substr(key.size() - 4) : "********";
}

int print_profile(const Json& record, const ProviderCredentials& keys) {
  Json shown = record;
  // The keys shown come from the credential store, not from any key members in the record.
  shown["apiKey"] = masked(keys.api_key);
  shown["runtimeApiKey"] = masked(keys.runtime_api_key);
  write_text(stdout, shown.dump(2) + "\n");
  return kExitSuccess;
}

}  // namespace

int run_configure_command(const std::vector<std::string>& args, const NodeEnvironment& environment) {
  auto config_dir = environment.paths.app_config_dir();
  if (!config_dir) return configure_failure(config_dir.error());
  auto data_dir = environment.paths.app_data_dir();
  if (!data_dir) return configure_failure(data_dir.error());
  auto stored = read_node_profile(*config_dir);
  if (!stored) return configure_failure(stored.error());
  // With no stored profile, the defaults are used; they are written only if something changes.
  Json record = stored->value_or(default_node_profile(*data_dir));
  const NodeKeys keys(environment.credentials, *config_dir);

  // Everything is read and checked first; nothing is written unless every value is good.
  bool read_api_key = false;
  bool read_runtime_key = false;
  bool changed = false;
  std::set<std::string, std::less<>> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> value;
    // Splits "--model=x" into flag and value; only flags starting with "--" are split, and
    // "--model=" gives an empty value.
    if (const auto equals = flag.find('='); flag.starts_with("--") && equals != std::string::npos) {
      value = flag.substr(equals + 1);
      flag.resize(equals);
    }
    // Help wins wherever it appears and returns before anything is written.
    if (flag == "--help" || flag == "-h") {
      write_text(stdout, node_usage());
      return kExitSuccess;
    }
    if (flag == "--api-key-stdin" || flag == "--runtime-api-key-stdin") {
      (flag == "--api-key-stdin" ? read_api_key : read_runtime_key) = true;
      continue;
    }
    if (flag == "--p2p-enabled" || flag == "--no-p2p-enabled") {
      record["p2pEnabled"] = flag == "--p2p-enabled";
      changed = true;
      continue;
    }
    // Refused outright, so a key never appears in the process's arguments.
    if (flag == "--api-key" || flag == "--runtime-api-key") {
      return configure_usage_error(
          fill(tr("%s is not taken on the command line; use %s-stdin"), {flag, flag}));
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : kValueOptions) {
      if (candidate.flag == flag) option = &candidate;
    }
    if (option == nullptr) return configure_usage_error(fill(tr("unknown option %s"), {args[i]}));
    if (!value) {
      if (i + 1 >= args.size()) return configure_usage_error(fill(tr("missing value for %s"), {flag}));
      // The next argument is taken as the value even if it starts with "--".
      value = args[++i];
    }
    auto checked = checked_value(*option, *value);
    if (!checked) return configure_failure(checked.error());
    record[std::string(option->member)] = *checked;
    // Records the members set explicitly, so apply_form_rules does not overwrite them.
    given.emplace(option->member);
    changed = true;
  }
  apply_form_rules(record, given);

  auto current_keys = keys.load();
  if (!current_keys) return configure_failure(current_keys.error());
  // With no change and no key to read, the command only prints.
  if (!changed && !read_api_key && !read_runtime_key) return print_profile(record, *current_keys);

  ProviderCredentials new_keys = *current_keys;
  // The API key's line is read first, then the runtime key's, whatever order the flags came in.
  if (read_api_key) new_keys.api_key = read_key_line();
  if (read_runtime_key) new_keys.runtime_api_key = read_key_line();
  // An empty API key is refused, but an empty runtime key is stored and clears it.
  if (read_api_key && new_keys.api_key.empty()) return configure_failure(tr("no API key on standard input"));

  // The profile is written before the keys, so a failed key save still leaves the new profile in
  // place.
  auto written = write_node_profile(*config_dir, record);
  if (!written) return configure_failure(written.error());
  if (read_api_key || read_runtime_key) {
    auto place = keys.save(new_keys);
    if (!place) return configure_failure(place.error());
    // key_file_created is true when the keys went to a file instead of a Secret Service.
    if (place->key_file_created) {
      write_text(stderr,
                 fill(tr("warning: no Secret Service is reachable; the keys are kept in %s, readable by "
                         "you only\n"),
                      {place->key_file.string()}));
    }
  }
  return kExitSuccess;
}

}  // namespace orvane::node
