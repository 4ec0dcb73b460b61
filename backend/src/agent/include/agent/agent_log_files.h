#pragma once
// Where the persistent agent log lives: <data>/logs/agent.log, rotated at 10 MiB into agent.log.1 (the
// newest older file) … agent.log.5.
#include <filesystem>
#include <string_view>

namespace orvane::agent {

inline constexpr std::string_view kLogFolderName = "logs";
inline constexpr std::string_view kAgentLogFileName = "agent.log";
inline constexpr int kKeptLogFiles = 5;

// The folder that holds the log files of this data directory. Any thread.
std::filesystem::path agent_log_folder(const std::filesystem::path& data_dir);

// The current log file (`index` 0) or an older one (1 is the newest of them). Any thread.
std::filesystem::path agent_log_file(const std::filesystem::path& data_dir, int index = 0);

}  // namespace orvane::agent
