#pragma once

#include <optional>

#include "core/app_services.h"

// What the desktop says when the agent ended without being asked to, and when the page gave up restarting
// it.
namespace orvane::agent {

// `exit_code` is absent when the agent was ended by a signal.
DesktopNotice agent_crash_notice(std::optional<int> exit_code);

DesktopNotice restart_gave_up_notice(int restarts);

}  // namespace orvane::agent
