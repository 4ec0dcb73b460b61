/*
 * Keeps a JSON file of the form {"runs":[...]} in the data directory that lists supervised agent
 * runs. read_run_records parses it leniently, and write_run_records either replaces it atomically
 * or deletes it when there is nothing left to record. Each AgentRunRegistry method does one read,
 * or one read-modify-write, of that file while holding the registry mutex. alive asks the
 * ProcessInspector for the process's current identity and compares it with the recorded start time
 * and boot id. add and find_leftover both drop records whose process is gone.
 */
#include "run_record.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/decode.h"
#include "core/os_error.h"
#include "core/replace_file.h"
#include "core/rfc3339.h"

namespace orvane::agent {

namespace fs = std::filesystem;

namespace {

// A record file never lists more runs than this; the oldest go first.
constexpr std::size_t kMaxRecords = 16;

fs::path record_path(const fs::path& data_dir) { return data_dir / kRunRecordFileName; }

Json record_json(const AgentRunRecord& record) {
  Json out = Json::object();
  out["pid"] = record.pid;
  out["startTime"] = record.start_time;
  out["bootId"] = record.boot_id;
  out["executable"] = record.executable;
  out["controlPath"] = record.control_path;
  out["startedAt"] = record.started_at;
  return out;
}

Result<std::uint64_t> as_unsigned(const Json& value) {
  if (!value.is_number_unsigned()) return make_error(decode::invalid_type(value, "u64"));
  return value.get<std::uint64_t>();
}

std::optional<AgentRunRecord> record_from(const Json& value) {
  // The pid is read into a 64-bit local first, so an out-of-range value can be rejected before it
  // is narrowed.
  std::uint64_t pid = 0;
  auto record = decode::read_record<AgentRunRecord>(
      value, "AgentRunRecord", [&](decode::MemberReader& reader, AgentRunRecord& out) {
        reader.required("pid", pid, as_unsigned);
        reader.required("startTime", out.start_time, as_unsigned);
        reader.optional("bootId", out.boot_id, decode::as_string);
        reader.required("executable", out.executable, decode::as_string);
        reader.required("controlPath", out.control_path, decode::as_string);
        reader.required("startedAt", out.started_at, decode::as_string);
      });
  // A failed decode, a pid of 0, or a pid above 0x7fffffff drops the whole entry. For example, a
  // pid of 2147483648 is skipped just like malformed JSON, which keeps the later cast to pid_t
  // within the positive 32-bit range.
  if (!record || pid == 0 || pid > 0x7fffffff) return std::nullopt;
  record->pid = static_cast<std::uint32_t>(pid);
  return std::move(*record);
}

}  // namespace

Json leftover_json(const AgentRunRecord& record) {
  Json out = Json::object();
  out["pid"] = record.pid;
  out["controlPath"] = record.control_path;
  out["startedAt"] = record.started_at;
  return out;
}

std::vector<AgentRunRecord> read_run_records(const fs::path& data_dir) {
  std::ifstream in(record_path(data_dir), std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The parse runs without exceptions, so unreadable text yields a value that is not an object,
  // and the file then counts as holding no runs.
  const Json parsed = Json::parse(text, nullptr, false);
  std::vector<AgentRunRecord> runs;
  if (!parsed.is_object() || !parsed.contains("runs") || !parsed["runs"].is_array()) return runs;
  for (const auto& entry : parsed["runs"]) {
    if (auto record = record_from(entry)) runs.push_back(std::move(*record));
  }
  return runs;
}

Result<void> write_run_records(const fs::path& data_dir, const std::vector<AgentRunRecord>& runs) {
  if (runs.empty()) {
    std::error_code ec;
    // A file that is already missing is not an error for std::filesystem::remove, so clearing an
    // absent file succeeds.
    fs::remove(record_path(data_dir), ec);
    if (ec) return make_error(os_error_text(ec.value()));
    return {};
  }
  Json list = Json::array();
  for (const auto& run : runs) list.push_back(record_json(run));
  Json file = Json::object();
  file["runs"] = std::move(list);
  return replace_file_atomically(record_path(data_dir), to_json_text(file));
}

bool AgentRunRegistry::alive(const AgentRunRecord& record) const {
  auto identity = processes_.identify(static_cast<pid_t>(record.pid));
  // A reused process id with a different start time fails here.
  if (!identity || identity->start_time != record.start_time) return false;
  // A record that outlived a reboot names a process of that boot, never one of this boot.
  return record.boot_id.empty() || identity->boot_id.empty() || record.boot_id == identity->boot_id;
}

Result<void> AgentRunRegistry::add(const fs::path& data_dir, pid_t pid, const std::string& control_path) {
  auto identity = processes_.identify(pid);
  // Success with no write, since a process that already ended leaves nothing to record.
  if (!identity) return {};
  AgentRunRecord record;
  record.pid = static_cast<std::uint32_t>(pid);
  record.start_time = identity->start_time;
  record.boot_id = identity->boot_id;
  record.executable = identity->executable;
  record.control_path = control_path;
  record.started_at = rfc3339_now();

  // The new process is identified before the lock is taken, so only the file cycle runs under it.
  std::lock_guard lock(mutex_);
  std::vector<AgentRunRecord> runs;
  // Both dead records and any record with the same pid are dropped, so each pid appears at most
  // once and the new run goes last.
  for (auto& run : read_run_records(data_dir)) {
    if (run.pid != record.pid && alive(run)) runs.push_back(std::move(run));
  }
  runs.push_back(std::move(record));
  // Only the newest kMaxRecords are kept. For example, 17 entries lose the first one.
  if (runs.size() > kMaxRecords) runs.erase(runs.begin(), runs.end() - kMaxRecords);
  return write_run_records(data_dir, runs);
}

void AgentRunRegistry::remove(const fs::path& data_dir, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  auto runs = read_run_records(data_dir);
  const auto before = runs.size();
  std::erase_if(runs, [&](const AgentRunRecord& run) { return run.pid == pid; });
  // The file is written only when an entry was actually removed, and a failed write is ignored.
  if (runs.size() != before) (void)write_run_records(data_dir, runs);
}

std::optional<AgentRunRecord> AgentRunRegistry::find(const fs::path& data_dir, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  for (auto& run : read_run_records(data_dir)) {
    if (run.pid == pid) return std::move(run);
  }
  return std::nullopt;
}

std::optional<AgentRunRecord> AgentRunRegistry::find_leftover(const fs::path& data_dir,
                                                              std::optional<std::uint32_t> except) {
  std::lock_guard lock(mutex_);
  auto runs = read_run_records(data_dir);
  std::vector<AgentRunRecord> live;
  for (auto& run : runs) {
    if (alive(run)) live.push_back(std::move(run));
  }
  // The file is rewritten only when pruning changed the list. A failed write still leaves the
  // in-memory result usable.
  if (live.size() != runs.size()) (void)write_run_records(data_dir, live);
  for (auto& run : live) {
    // Records stay in the order they were added, so the first live one that is not `except` is the
    // oldest.
    if (!except || run.pid != *except) return std::move(run);
  }
  return std::nullopt;
}

}  // namespace orvane::agent
