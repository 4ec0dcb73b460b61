#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/answer.h"
#include "core/json.h"
#include "core/lanes.h"
#include "core/result.h"
#include "core/thread_rule.h"
#include "core/unique_function.h"

// The commands the page may call, as data: one row per command with its name, the lane it runs on and its
// handler. Arguments are taken on the dispatching thread, before any lane sees the call.
namespace orvane {

// One page call as the argument takers see it.
struct CommandCall {
  std::string_view name;
  const Json& args;  // the argument object; an empty object when the page sent none
};

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
// The argument `key` of the call, or null when it is missing (or the arguments are not an object).
const Json* find_argument(const CommandCall& call, std::string_view key);

// Argument takers. Each names the decoded value's type and takes it from a call, failing with the
// "invalid args" text.

// A command that reads nothing the page sends.
struct NoArgument {
  struct Value {};
  Result<Value> take(const CommandCall&) const { return Value{}; }
};

// A required key, decoded strictly.
template <class T>
struct RequiredArgument {
  using Value = T;
  std::string_view key;
  Result<T> (*decode)(const Json&);

  Result<T> take(const CommandCall& call) const {
    const Json* value = find_argument(call, key);
    if (value == nullptr) {
      return make_error(invalid_args_text(
          call.name, key, "command " + std::string(call.name) + " missing required key " + std::string(key)));
    }
    auto decoded = decode(*value);
    if (!decoded) return make_error(invalid_args_text(call.name, key, decoded.error()));
    return decoded;
  }
};

// A key that may be missing or null, both meaning that the page sent nothing.
template <class T>
struct NullableArgument {
  using Value = std::optional<T>;
  std::string_view key;
  Result<T> (*decode)(const Json&);

  Result<Value> take(const CommandCall& call) const {
    const Json* value = find_argument(call, key);
    if (value == nullptr || value->is_null()) return Value();
    auto decoded = decode(*value);
    if (!decoded) return make_error(invalid_args_text(call.name, key, decoded.error()));
    return Value(std::move(decoded).value());
  }
};

// A call whose arguments were taken: runs on its row's lane and answers through the answer it is given
// (in place, or by moving it on).
using CommandJob = UniqueFunction<void(Answer&)>;

struct CommandRow {
  std::string_view name;
  Lane lane;
  // Dispatching thread: takes the page-sent arguments and binds them to the handler.
  std::function<Result<CommandJob>(const CommandCall&)> prepare;
};

// A row whose handler takes the decoded argument and the answer: `handler(Argument::Value, Answer&)`.
template <class Argument, class Handler>
CommandRow command_row(std::string_view name, Lane lane, Argument argument, Handler handler) {
  return {name, lane, [argument, handler](const CommandCall& call) -> Result<CommandJob> {
            auto value = argument.take(call);
            if (!value) return make_error(value.error());
            return CommandJob([handler, value = std::move(value).value()](Answer& answer) mutable {
              handler(std::move(value), answer);
            });
          }};
}

// A row without page-sent arguments: `handler(Answer&)`.
template <class Handler>
CommandRow command_row(std::string_view name, Lane lane, Handler handler) {
  return command_row(name, lane, NoArgument{},
                     [handler](NoArgument::Value, Answer& answer) mutable { handler(answer); });
}

// The dispatcher over a set of rows.
class CommandTable {
 public:
  // The dispatching thread: the table belongs to the thread that makes it. Throws std::logic_error for a
  // repeated name or a worker lane that `lanes` does not have.
  CommandTable(std::vector<CommandRow> rows, Lanes& lanes);
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // The dispatching thread (checked in development builds), one call at a time: the main loop in the app.
  // `args` is null when the page sent no argument object. Inline rows answer before this returns; the others
  // from their lane. A handler that throws rejects with the exception's text.
  void dispatch(const std::string& name, const Json* args, Answer answer) const;

  // Any thread. The rows in registry order.
  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;
  std::unordered_map<std::string_view, const CommandRow*> by_name_;
  Lanes& lanes_;
  OwnerThread dispatching_thread_{"the thread that made the command table"};
};

}  // namespace orvane
