#include "status_tray_rows.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/decode.h"

namespace orvane {
namespace {

constexpr std::array<std::pair<std::string_view, NodeActivity>, 5> kActivityNames{{
    {"idle", NodeActivity::kIdle},
    {"connecting", NodeActivity::kConnecting},
    {"waiting", NodeActivity::kWaiting},
    {"processing", NodeActivity::kProcessing},
    {"crashed", NodeActivity::kCrashed},
}};

Result<NodeActivity> as_node_activity(const Json& value) {
  auto name = decode::as_string(value);
  if (!name) return make_error(name.error());
  for (const auto& [known, activity] : kActivityNames)
    if (*name == known) return activity;
  return make_error("unknown node activity " + *name +
                    ", expected idle, connecting, waiting, processing or crashed");
}

}  // namespace

std::vector<CommandRow> status_tray_command_rows(StatusTray* tray) {
  return {
      command_row("app_show_node_activity", kMainLoop,
                  RequiredArgument<NodeActivity>{"activity", as_node_activity},
                  [tray](NodeActivity activity, Answer& answer) {
                    if (tray != nullptr) tray->show_activity(activity);
                    answer.resolve(Json());
                  }),
      command_row(
          "app_tray_available", kMainLoop,
          [tray](Answer& answer) { answer.resolve(Json(tray != nullptr && tray->tray_available())); }),
      command_row("app_set_keep_in_tray", kMainLoop, RequiredArgument<bool>{"enabled", decode::as_bool},
                  [tray](bool enabled, Answer& answer) {
                    if (tray == nullptr) return answer.resolve(Json(false));
                    tray->set_keep_in_tray(enabled);
                    answer.resolve(Json(enabled && tray->tray_available()));
                  }),
  };
}

}  // namespace orvane
