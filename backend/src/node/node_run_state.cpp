/*
 * Stores the state of a running `orvane node run` as JSON under the data directory and tells
 * whether the recorded supervisor is still alive. Reading refuses a record that lacks a nonzero
 * supervisor PID, a start time or a status, so such a file reads as no run. Removal rereads the
 * file and deletes it only if it still names the caller's PID. Liveness compares the live
 * process's start time and boot id with the recorded ones, so a reused PID is not taken for the
 * run.
 */
#include "node/node_run_state.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/json.h"
#include "core/replace_file.h"

namespace orvane::node {

namespace fs = std::filesystem;

namespace {

fs::path state_path(const fs::path& data_dir) { return data_dir / kNodeRunStateFileName; }

template <class Number>
std::optional<Number> unsigned_member(const Json& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<Number>();
}

std::optional<std::string> text_member(const Json& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<NodeRunState> read_node_run_state(const fs::path& data_dir) {
  std::ifstream in(state_path(data_dir), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Json record = Json::parse(text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const auto pid = unsigned_member<std::uint32_t>(record, "supervisorPid");
  const auto start_time = unsigned_member<std::uint64_t>(record, "supervisorStartTime");
  auto status = text_member(record, "status");
  if (!pid || *pid == 0 || !start_time || !status) return std::nullopt;
  NodeRunState state;
  state.supervisor_pid = *pid;
  state.supervisor_start_time = *start_time;
  // A missing boot id becomes empty, which node_run_alive treats as unknown.
  state.boot_id = text_member(record, "bootId").value_or("");
  state.status = std::move(*status);
  state.agent_pid = unsigned_member<std::uint32_t>(record, "agentPid");
  // Restarts default to 0 when the member is absent.
  state.restarts = static_cast<int>(unsigned_member<std::uint32_t>(record, "restarts").value_or(0));
  state.runtime_state = text_member(record, "runtimeState");
  return state;
}

Result<void> write_node_run_state(const fs::path& data_dir, const NodeRunState& state) {
  Json record = Json::object();
  record["supervisorPid"] = state.supervisor_pid;
  record["supervisorStartTime"] = state.supervisor_start_time;
  record["bootId"] = state.boot_id;
  record["status"] = state.status;
  record["agentPid"] = nullable(state.agent_pid);
  record["restarts"] = state.restarts;
  record["runtimeState"] = nullable(state.runtime_state);
  std::error_code ec;
  // A failure here is not returned by itself; only the write's result is.
  fs::create_directories(data_dir, ec);
  return replace_file_atomically(state_path(data_dir), to_json_text(record));
}

void remove_node_run_state(const fs::path& data_dir, std::uint32_t supervisor_pid) {
  auto stored = read_node_run_state(data_dir);
  // Leaves in place a file that names another supervisor PID or holds no valid record.
  if (!stored || stored->supervisor_pid != supervisor_pid) return;
  std::error_code ec;
  fs::remove(state_path(data_dir), ec);
}

bool node_run_alive(const NodeRunState& state, const ProcessInspector& processes) {
  auto identity = processes.identify(static_cast<pid_t>(state.supervisor_pid));
  // No such process, or a different start time, means the PID no longer belongs to the recorded
  // supervisor.
  if (!identity || identity->start_time != state.supervisor_start_time) return false;
  // Boot ids are compared only when both are known; an empty id on either side is accepted.
  return state.boot_id.empty() || identity->boot_id.empty() || state.boot_id == identity->boot_id;
}

}  // namespace orvane::node
