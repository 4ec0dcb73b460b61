#include "commands/automation_rows.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/decode.h"

namespace orvane {
namespace {

// Event names are program constants: the tests pick one of these.
constexpr std::string_view kTestEvents[] = {"automation-event", "late-event"};

struct EventFlood {
  std::string_view event;
  std::int64_t count = 0;
};

// {"event": one of kTestEvents (default the first), "count": an integer (default 0)}.
struct EventFloodArgument {
  using Value = EventFlood;

  Result<EventFlood> take(const CommandCall& call) const {
    EventFlood flood{kTestEvents[0]};
    if (const Json* event = find_argument(call, "event")) {
      auto name = decode::as_string(*event);
      if (!name) return make_error(invalid_args_text(call.name, "event", name.error()));
      auto known = std::find(std::begin(kTestEvents), std::end(kTestEvents), *name);
      if (known == std::end(kTestEvents)) return make_error("unknown test event " + *name);
      flood.event = *known;
    }
    if (const Json* count = find_argument(call, "count")) {
      if (!count->is_number_integer()) {
        return make_error(invalid_args_text(call.name, "count", decode::invalid_type(*count, "an integer")));
      }
      flood.count = count->get<std::int64_t>();
    }
    return flood;
  }
};

}  // namespace

std::vector<CommandRow> automation_command_rows(const AppServices& app, const NativeTexts* native_texts) {
  const AppServices* emitter = &app;
  return {
      command_row("automation_emit_events", kWorkerLane, EventFloodArgument{},
                  [emitter](const EventFlood& flood, Answer& answer) {
                    for (std::int64_t i = 0; i < flood.count; ++i)
                      emitter->emit(flood.event, Json{{"seq", i}});
                    answer.resolve(nullptr);
                  }),
      command_row("automation_menu_titles", kMainLoop,
                  [native_texts](Answer& answer) {
                    Json titles = Json::array();
                    if (native_texts != nullptr) {
                      for (const std::string& title : native_texts->menu_titles()) titles.push_back(title);
                    }
                    answer.resolve(titles);
                  }),
  };
}

}  // namespace orvane
