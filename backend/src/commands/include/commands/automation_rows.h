#pragma once

#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"
#include "core/native_texts.h"

namespace orvane {

// Commands for the window tests only (library orvane_automation, which the release program never links),
// added to the table by a development program started with "--automation":
// `automation_emit_events` {event, count} emits `count` numbered events ({"seq": i}) from a worker lane;
// `automation_menu_titles` answers the menu bar's titles as drawn (`native_texts`; [] when null).
std::vector<CommandRow> automation_command_rows(const AppServices& app, const NativeTexts* native_texts);

}  // namespace orvane
