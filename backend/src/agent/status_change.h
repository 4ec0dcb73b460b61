#pragma once

#include <optional>
#include <utility>

#include "core/app_services.h"
#include "core/guarded.h"
#include "core/json.h"
#include "core/result.h"
#include "log_events.h"
#include "supervisor_state.h"

// The one path by which the run's status changes: start, stop, the forced stop, the readers' state reports
// and the exit waiter all change the runtime record here, and the event that tells the page ("started",
// "runtimeState", "exited") is queued before the lock is let go. So the page gets the changes in the very
// order the record took them, from whichever thread each came. Queuing takes no lock, so nothing nests.
namespace orvane::agent {

// Any thread. Calls `change` with the runtime record held under its lock; what it answers (an
// std::optional<Json>) is emitted as a process event under the same lock. A poisoned record changes no
// more, so `change` is then called with null (its event still leaves, in order) and the lock's error is
// answered.
template <class Change>
Result<void> change_status(const AppServices& app, Guarded<ProviderProcessRuntime>& runtime,
                           Change&& change) {
  auto record = runtime.lock();
  ProviderProcessRuntime* current = record ? &**record : nullptr;
  const std::optional<Json> event = std::forward<Change>(change)(current);
  if (event) emit_event(app, *event);
  if (!record) return make_error(record.error());
  return {};
}

}  // namespace orvane::agent
