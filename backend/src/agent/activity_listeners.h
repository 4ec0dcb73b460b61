#pragma once

#include <exception>
#include <memory>
#include <vector>

#include "agent/agent_activity.h"
#include "core/thread_failure.h"

// The listeners a run tells what it does (agent/agent_activity.h): the list current at the run's start,
// shared by its threads.
namespace orvane::agent {

using AgentActivityListeners = std::vector<std::shared_ptr<AgentActivityListener>>;

// Any thread, holding no lock. Calls `call` with each listener in turn; one that throws is reported on
// standard error and the others still hear, so a listener's fault never reaches the run.
template <class Call>
void tell_activity(const AgentActivityListeners& listeners, Call&& call) {
  for (const auto& listener : listeners) {
    try {
      call(*listener);
    } catch (...) {
      report_thread_failure("agent activity listener", std::current_exception());
    }
  }
}

}  // namespace orvane::agent
