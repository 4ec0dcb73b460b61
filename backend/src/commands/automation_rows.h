#pragma once

#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"

namespace orvane {

// Commands for the window tests only, present in automation builds started with "--automation":
// `automation_emit_events` {event, count} emits `count` numbered events ({"seq": i}) from a worker lane.
std::vector<CommandRow> automation_command_rows(const AppServices& app);

}  // namespace orvane
