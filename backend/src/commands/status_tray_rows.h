#pragma once

#include <vector>

#include "core/command_table.h"
#include "core/status_tray.h"

namespace orvane {

// The status icon's commands, all inline on the main loop: `app_show_node_activity` ({"activity": "idle" |
// "connecting" | "waiting" | "processing" | "crashed"}: what the page shows the node doing, answered null),
// `app_tray_available` (whether the desktop has a tray now) and `app_set_keep_in_tray` ({"enabled": bool};
// answers whether closing the window now keeps the app in the tray). With no tray (`tray` null, as in the
// harness) the activity is dropped and the other two answer false.
std::vector<CommandRow> status_tray_command_rows(StatusTray* tray);

}  // namespace orvane
