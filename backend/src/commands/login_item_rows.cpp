#include "login_item_rows.h"

#include "core/decode.h"

namespace orvane {
namespace {

constexpr const char* kNotAvailableText = "launch at login is not available";

}  // namespace

std::vector<CommandRow> login_item_command_rows(const platform::LoginItem* login_item) {
  return {
      command_row("app_launch_at_login", kMainLoop,
                  [login_item](Answer& answer) {
                    if (login_item == nullptr) return answer.reject(kNotAvailableText);
                    auto enabled = login_item->enabled();
                    if (!enabled) return answer.reject(enabled.error());
                    answer.resolve(Json(*enabled));
                  }),
      command_row("app_set_launch_at_login", kLoginItemLane,
                  RequiredArgument<bool>{"enabled", decode::as_bool},
                  [login_item](bool enabled, Answer& answer) {
                    if (login_item == nullptr) return answer.reject(kNotAvailableText);
                    auto now = login_item->set_enabled(enabled);
                    if (!now) return answer.reject(now.error());
                    answer.resolve(Json(*now));
                  }),
  };
}

}  // namespace orvane
