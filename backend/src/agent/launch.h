#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_services.h"
#include "core/json.h"
#include "core/result.h"
#include "host/child_process.h"

// Launch preparation: where the agent and its files are, its argument list and its environment.
namespace orvane::agent {

inline constexpr std::string_view kStateFileName = "provider-agent-state.json";
inline constexpr std::string_view kControlFileName = "provider-agent-control.json";
// Appended to every child's PATH so the local inference tools are found even from a bare desktop session.
inline constexpr std::string_view kFallbackSearchPath =
    "/opt/homebrew/bin:/usr/local/bin:/Applications/Ollama.app/Contents/Resources:/usr/bin:/bin:/usr/sbin:/"
    "sbin";

struct NormalizedProviderArgs {
  std::vector<std::string> args;
  std::vector<std::filesystem::path> file_paths;
};

// Paths as text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

Result<std::filesystem::path> provider_app_data_dir(const AppServices& app);
Result<std::filesystem::path> provider_binary_path(const AppServices& app);
// The files the page suggests in the data directory (created if need be): {"statePath",
// "supervisorControlPath"}.
Result<Json> provider_default_paths(const AppServices& app);

std::filesystem::path normalize_provider_file_path(std::string_view value,
                                                   const std::filesystem::path& data_dir);
Result<NormalizedProviderArgs> normalize_provider_command_args(const std::vector<std::string>& args,
                                                               const std::filesystem::path& data_dir);
Result<void> ensure_provider_file_parent_dirs(const std::vector<std::filesystem::path>& paths);

void push_path_entries(std::vector<std::string>& entries, std::set<std::string>& seen,
                       const std::optional<std::string>& value);
// The child's PATH: the caller's entries, then the desktop process's own, then the fallback, without
// blanks or repeats.
std::string provider_child_search_path(const std::optional<std::string>& caller_path,
                                       const std::optional<std::string>& process_path);
// The caller's variables that would change how the agent's program is loaded or which files its C library
// reads: every LD_* variable of the dynamic loader, and the variables the C library itself drops for
// set-user-ID programs (GCONV_PATH, GETCONF_DIR, GLIBC_TUNABLES, HOSTALIASES, LOCALDOMAIN, LOCPATH,
// MALLOC_TRACE, NIS_PATH, NLSPATH, RES_OPTIONS, RESOLV_HOST_CONF, TMPDIR, TZDIR). Fails with "environment
// variable NAME is not allowed" for the first one, and with "environment variable name NAME is not valid" for
// a name that is empty or holds "=" (the loader would read it as another name).
Result<void> check_caller_environment(const std::map<std::string, std::string>& caller_env);
// The child's whole environment as NAME=VALUE texts: this process's environment, overridden by the
// caller's variables, with PATH rebuilt.
std::vector<std::string> provider_child_environment(const std::map<std::string, std::string>& caller_env);

// The agent's child, prepared alike for a supervised run and a one-shot run.
struct PreparedChild {
  host::ChildSpec spec;
  std::filesystem::path data_dir;
  std::filesystem::path control_path;  // absolute; empty for a one-shot run
};

// The caller's variables checked before anything is touched, then the data directory, absolute file-path
// arguments, their parent directories (then the control file's, if any), the agent's location and its
// environment.
Result<PreparedChild> prepare_agent_child(const AppServices& app, const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& env,
                                          const std::optional<std::string>& cwd,
                                          const std::string* control_path);

}  // namespace orvane::agent
