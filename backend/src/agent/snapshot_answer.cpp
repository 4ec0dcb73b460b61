/*
 * Builds the snapshot JSON the page reads. The general overload writes the fields, and the runtime
 * overload picks the status and stop reason from a runtime record and passes them on.
 */
#include "snapshot_answer.h"

namespace orvane::agent {

Json process_snapshot_json(std::string_view status, const std::optional<std::uint32_t>& pid,
                           const std::optional<std::int32_t>& last_exit_code,
                           const std::optional<std::string>& stop_reason,
                           const std::optional<ProviderRuntimeSnapshot>& runtime) {
  Json out = Json::object();
  out["status"] = status.empty() ? std::string_view("idle") : status;
  out["pid"] = nullable(pid);
  out["lastExitCode"] = nullable(last_exit_code);
  out["stopReason"] = nullable(stop_reason);
  if (runtime) out["runtime"] = to_json(*runtime);
  return out;
}

Json process_snapshot_json(const ProviderProcessRuntime& runtime) {
  std::string_view status = runtime.status;
  // For example, a supervisor status of "running" with an agent-reported "stopping" yields
  // "stopping". Without a pid, the supervisor's own status stands.
  if (runtime.runtime && runtime.pid &&
      (runtime.runtime->status == "stopping" || runtime.runtime->status == "stopped"))
    status = runtime.runtime->status;
  std::optional<std::string> stop_reason = runtime.runtime ? runtime.runtime->stop_reason : std::nullopt;
  return process_snapshot_json(status, runtime.pid, runtime.last_exit_code, stop_reason, runtime.runtime);
}

}  // namespace orvane::agent
