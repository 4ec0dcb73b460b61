#include "core/command_table.h"

#include <exception>
#include <stdexcept>

namespace orvane {
namespace {

const Json kEmptyObject = Json::object();

void run_job(CommandJob& job, Answer& answer) {
  try {
    job(answer);
  } catch (const std::exception& e) {
    answer.reject(e.what());  // nothing if the handler had answered (or moved the answer on)
  }
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

const Json* find_argument(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

CommandTable::CommandTable(std::vector<CommandRow> rows, Lanes& lanes)
    : rows_(std::move(rows)), lanes_(lanes) {
  for (const auto& row : rows_) {
    if (!by_name_.emplace(row.name, &row).second) {
      throw std::logic_error("command " + std::string(row.name) + " is registered twice");
    }
    if (row.lane != kMainLoop && !lanes_.has(row.lane)) {
      throw std::logic_error("command " + std::string(row.name) + " runs on an unknown lane " +
                             std::string(row.lane.name));
    }
  }
}

void CommandTable::dispatch(const std::string& name, const Json* args, Answer answer) const {
  dispatching_thread_.check("CommandTable::dispatch");
  try {
    auto found = by_name_.find(name);
    if (found == by_name_.end()) return answer.reject("Command " + name + " not found");
    const CommandRow& row = *found->second;

    auto job = row.prepare(CommandCall{name, args != nullptr ? *args : kEmptyObject});
    if (!job) return answer.reject(job.error());
    if (row.lane == kMainLoop) return run_job(*job, answer);
    lanes_.post(row.lane, [job = std::move(job).value(), answer = std::move(answer)]() mutable {
      run_job(job, answer);
    });
  } catch (const std::exception& e) {
    answer.reject(e.what());
  }
}

}  // namespace orvane
