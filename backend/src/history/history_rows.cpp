/*
 * Registers the node_statistics command: the request's range is decoded, the time is taken from
 * `now` when the command runs, and the shared history's statistics, or none, become the command's
 * JSON answer.
 */
#include "history/history_rows.h"

#include <string>
#include <utility>

#include "core/decode.h"

namespace orvane::history {
namespace {

// {"range": "24h" | "7d" | "30d" | "90d"}.
Result<StatisticsRange> as_statistics_request(const Json& value) {
  std::string name;
  decode::MemberReader reader(value, "NodeStatisticsRequest");
  reader.required("range", name, decode::as_string);
  // A missing or non-string range fails here with the decoder's error, before the name itself is
  // checked.
  if (auto finished = reader.finish(); !finished) return make_error(finished.error());
  auto range = parse_statistics_range(name);
  if (!range) return make_error("unknown range " + name + ", expected 24h, 7d, 30d or 90d");
  return *range;
}

}  // namespace

std::vector<CommandRow> history_command_rows(std::shared_ptr<NodeHistory> history,
                                             std::function<Clock::time_point()> now) {
  return {command_row(
      "node_statistics", kStatisticsLane, RequiredArgument<StatisticsRange>{"request", as_statistics_request},
      [history = std::move(history), now = std::move(now)](StatisticsRange range, Answer& answer) {
        const Clock::time_point at = now();
        // A null history, or one that cannot be read now, resolves with no buckets, which the
        // answer marks as unavailable.
        answer.resolve(
            node_statistics_json(range, at, history ? history->statistics(range, at) : std::nullopt));
      })};
}

}  // namespace orvane::history
