/*
 * Prepares a launch of the agent: it finds the agent binary and the data directory, and rewrites
 * relative file-path flags to sit under that directory. It also creates the parent folders those
 * files need and builds the child's environment with a merged search path. prepare_agent_child
 * runs these in a fixed order, so a refused environment name stops the launch before any folder is
 * made. It answers a spec holding the program, arguments, environment and working directory.
 */
#include "launch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/build_variant.h"
#include "core/os_error.h"
#include "core/text.h"
#include "core/utf8.h"
#include "orvane/build_settings.h"

// The process's own environment, read by provider_child_environment as the base for the child.
extern char** environ;

namespace orvane::agent {

namespace fs = std::filesystem;

// Native path bytes are made into valid UTF-8 text so they can go into JSON and arguments.
std::string path_text(const fs::path& path) { return utf8::to_valid(std::string_view(path.native())); }

Result<fs::path> provider_app_data_dir(const AppServices& app) { return app.paths().app_data_dir(); }

namespace {

// Metadata lookup that follows symbolic links; a file or a directory alike counts.
bool entry_exists(const fs::path& path) {
  struct stat info;
  // stat follows links, so a dangling symbolic link counts as missing.
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// The first candidate that exists wins: ORVANE_DEV_AGENT, then "kestrune" beside the executable,
// then the bundled relative path under the resource folder, then under the development folder.
// Only existence is checked here.
Result<fs::path> provider_binary_path(const AppServices& app) {
  const fs::path relative{std::string(build_settings::kBundledAgentRelativePath)};
  // Development executables and the tests: the agent named by ORVANE_DEV_AGENT comes before the search.
  if (auto agent = build_variant::development_agent()) return *agent;
  if (auto dir = app.paths().executable_dir()) {
    if (auto candidate = *dir / "kestrune"; entry_exists(candidate)) return candidate;
  }
  if (auto dir = app.paths().resource_dir()) {
    if (auto candidate = *dir / relative; entry_exists(candidate)) return candidate;
  }
  // An empty development folder is skipped, since joining it would make the candidate relative to
  // the working directory.
  if (auto dir = app.paths().development_dir(); dir && !dir->empty()) {
    if (auto candidate = *dir / relative; entry_exists(candidate)) return candidate;
  }
  return make_error("missing bundled provider binary: " +
                    std::string(build_settings::kBundledAgentRelativePath));
}

// The data directory is created first, so both answered paths have an existing parent.
Result<Json> provider_default_paths(const AppServices& app) {
  auto dir = provider_app_data_dir(app);
  if (!dir) return make_error(dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  Json out = Json::object();
  out["statePath"] = path_text(*dir / kStateFileName);
  out["supervisorControlPath"] = path_text(*dir / kControlFileName);
  return out;
}

// An absolute value is kept as given; "run/ctl" becomes <data>/run/ctl.
fs::path normalize_provider_file_path(std::string_view value, const fs::path& data_dir) {
  fs::path path{std::string(value)};
  if (path.is_absolute()) return path;
  return data_dir / path;
}

// Only the two file flags take the next argument as a path. The flag is copied, its value is
// replaced by the normalized path and the path is collected for folder creation. E.g.
// {"--state-path","s.json"} gives {"--state-path","<data>/s.json"}. A file flag in last place is
// an error.
Result<NormalizedProviderArgs> normalize_provider_command_args(const std::vector<std::string>& args,
                                                               const fs::path& data_dir) {
  NormalizedProviderArgs out;
  out.args.reserve(args.size());
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    out.args.push_back(arg);
    if (arg == "--state-path" || arg == "--supervisor-control-path") {
      if (i + 1 >= args.size()) return make_error("missing value for provider file path flag: " + arg);
      fs::path path = normalize_provider_file_path(args[i + 1], data_dir);
      out.args.push_back(path_text(path));
      out.file_paths.push_back(std::move(path));
      // Stepping over the value keeps it from being read as a flag itself.
      i += 2;
    } else {
      i += 1;
    }
  }
  return out;
}

Result<void> ensure_provider_file_parent_dirs(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    fs::path parent = path.parent_path();
    if (parent.empty()) continue;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return make_error(os_error_text(ec.value()));
  }
  return {};
}

// Splits on ':' and drops pieces that are empty or all whitespace. It keeps pieces untrimmed and
// keeps only the first occurrence across all calls sharing `seen`. E.g. "/a::/b:/a" adds /a and
// /b.
void push_path_entries(std::vector<std::string>& entries, std::set<std::string>& seen,
                       const std::optional<std::string>& value) {
  if (!value) return;
  std::string_view rest = *value;
  for (;;) {
    auto colon = rest.find(':');
    std::string_view piece = rest.substr(0, colon);
    if (!trim_unicode_space(piece).empty()) {
      std::string text(piece);
      if (seen.insert(text).second) entries.push_back(std::move(text));
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
}

// Caller entries come first, then the process PATH, then the fallback, so a duplicate keeps its
// earliest position. E.g. caller "/x:/usr/bin" and process "/usr/bin:/bin" start
// "/x:/usr/bin:/bin".
std::string provider_child_search_path(const std::optional<std::string>& caller_path,
                                       const std::optional<std::string>& process_path) {
  std::vector<std::string> entries;
  std::set<std::string> seen;
  push_path_entries(entries, seen, caller_path);
  push_path_entries(entries, seen, process_path);
  push_path_entries(entries, seen, std::string(kFallbackSearchPath));
  std::string joined;
  for (const auto& entry : entries) {
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

// The map is ordered, so the first refused name in name order is the one reported. Every name
// starting "LD_" is refused, besides the fixed list.
Result<void> check_caller_environment(const std::map<std::string, std::string>& caller_env) {
  static constexpr std::string_view kRefused[] = {
      "GCONV_PATH",       "GETCONF_DIR",  "GLIBC_TUNABLES", "HOSTALIASES", "LOCALDOMAIN",
      "LOCPATH",          "MALLOC_TRACE", "NIS_PATH",       "NLSPATH",     "RES_OPTIONS",
      "RESOLV_HOST_CONF", "TMPDIR",       "TZDIR",
  };
  for (const auto& entry : caller_env) {
    const std::string& name = entry.first;
    if (name.empty() || name.find('=') != std::string::npos)
      return make_error("environment variable name " + name + " is not valid");
    const bool refused = name.starts_with("LD_") || std::find(std::begin(kRefused), std::end(kRefused),
                                                              std::string_view(name)) != std::end(kRefused);
    if (refused) return make_error("environment variable " + name + " is not allowed");
  }
  return {};
}

// Caller values replace inherited variables of the same name, and PATH is always replaced by the
// merged search path. Inherited entries keep their order, then the overrides follow in name order.
// The process PATH counts only when set and valid UTF-8.
std::vector<std::string> provider_child_environment(const std::map<std::string, std::string>& caller_env) {
  std::optional<std::string> process_path;
  if (const char* value = std::getenv("PATH"); value != nullptr && utf8::is_valid(value))
    process_path = value;
  std::optional<std::string> caller_path;
  if (auto it = caller_env.find("PATH"); it != caller_env.end()) caller_path = it->second;

  std::map<std::string, std::string> overrides = caller_env;
  overrides["PATH"] = provider_child_search_path(caller_path, process_path);

  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view pair = *entry;
    // An entry with no '=' uses the whole entry as its name.
    auto eq = pair.find('=');
    std::string name(pair.substr(0, eq));
    if (overrides.count(name) != 0) continue;
    out.emplace_back(pair);
  }
  for (const auto& [name, value] : overrides) {
    std::string pair = name;
    pair += '=';
    pair += value;
    out.push_back(std::move(pair));
  }
  return out;
}

// A null `control_path` means no control file; prepared.control_path is then left empty. Folders
// are created before the binary lookup, so a missing binary still leaves them in place.
Result<PreparedChild> prepare_agent_child(const AppServices& app, const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& env,
                                          const std::optional<std::string>& cwd,
                                          const std::string* control_path) {
  if (auto checked = check_caller_environment(env); !checked) return make_error(checked.error());
  PreparedChild prepared;
  auto data_dir = provider_app_data_dir(app);
  if (!data_dir) return make_error(data_dir.error());
  prepared.data_dir = *data_dir;
  auto normalized = normalize_provider_command_args(args, *data_dir);
  if (!normalized) return make_error(normalized.error());
  std::vector<fs::path> parents = normalized->file_paths;
  if (control_path != nullptr) {
    prepared.control_path = normalize_provider_file_path(*control_path, *data_dir);
    parents.push_back(prepared.control_path);
  }
  if (auto made = ensure_provider_file_parent_dirs(parents); !made) return make_error(made.error());
  auto binary = provider_binary_path(app);
  if (!binary) return make_error(binary.error());

  prepared.spec.program = binary->native();
  prepared.spec.args = std::move(normalized->args);
  prepared.spec.env = provider_child_environment(env);
  prepared.spec.cwd = cwd;
  return prepared;
}

}  // namespace orvane::agent
