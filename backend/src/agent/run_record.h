#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/process_inspector.h"
#include "core/result.h"

// The record of supervised runs in the data directory ("provider-agent-run.json"), so that a later copy
// of the app finds an agent an earlier one left running. A run is added when it starts and removed by its
// exit waiter; runs whose process is gone stay until the next look prunes them.
namespace orvane::agent {

inline constexpr std::string_view kRunRecordFileName = "provider-agent-run.json";

// A run is known again by its process id, start time and boot id. The program it ran at the start is kept
// for people who read the file; it does not decide, since an agent may exec another program (a script that
// starts the real agent). A record of an older copy has no boot id: it is matched on id and start time.
struct AgentRunRecord {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;  // the kernel's start time of the process
  std::string boot_id;           // empty: written by an older copy, the boot is unknown
  std::string executable;
  std::string control_path;  // absolute
  std::string started_at;    // wall clock, RFC 3339
  bool operator==(const AgentRunRecord&) const = default;
};

// The page's picture of a leftover: {"pid":N,"controlPath":"...","startedAt":"..."}.
Json leftover_json(const AgentRunRecord& record);

// The records file of one data directory. Every change is one read-modify-write of the file under the
// registry's own lock (held for that alone, never with another), replacing the file atomically.
class AgentRunRegistry {
 public:
  explicit AgentRunRegistry(const ProcessInspector& processes) : processes_(processes) {}

  // Any thread. Records a run that just started. Nothing is recorded when the process cannot be identified
  // (it already ended).
  Result<void> add(const std::filesystem::path& data_dir, pid_t pid, const std::string& control_path);

  // Any thread. Removes the run of this process id, if recorded.
  void remove(const std::filesystem::path& data_dir, std::uint32_t pid);

  // Any thread. The oldest recorded run whose very process still lives (same id, start time and boot),
  // leaving out the process `except` (this copy's own run). Records of processes that are gone, or whose id
  // now belongs to another process, are removed on the way.
  std::optional<AgentRunRecord> find_leftover(const std::filesystem::path& data_dir,
                                              std::optional<std::uint32_t> except);

  // Any thread. Whether the recorded process is still that very process.
  bool alive(const AgentRunRecord& record) const;

  // Any thread. The record of the run with this process id, as written when it started.
  std::optional<AgentRunRecord> find(const std::filesystem::path& data_dir, std::uint32_t pid);

  const ProcessInspector& processes() const { return processes_; }

 private:
  const ProcessInspector& processes_;
  std::mutex mutex_;
};

// The records as written; a missing or unreadable file holds none, and unreadable entries are skipped.
std::vector<AgentRunRecord> read_run_records(const std::filesystem::path& data_dir);
// Replaces the file (removes it when there is nothing to record).
Result<void> write_run_records(const std::filesystem::path& data_dir,
                               const std::vector<AgentRunRecord>& runs);

}  // namespace orvane::agent
