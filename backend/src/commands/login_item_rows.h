#pragma once

#include <vector>

#include "core/command_table.h"
#include "platform/login_item.h"

namespace orvane {

// `app_launch_at_login` (inline: is the login entry there and ours?) and `app_set_launch_at_login`
// ({"enabled": bool}, on the login-item lane: writes or removes it; answers the new state). With no login
// item both answer "launch at login is not available".
std::vector<CommandRow> login_item_command_rows(const platform::LoginItem* login_item);

}  // namespace orvane
