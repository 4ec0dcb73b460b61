#pragma once

#include <string>

#include "core/json.h"
#include "core/result.h"
#include "core/unique_function.h"

namespace orvane {

// One answer to one page call: the result as JSON text, or an error text.
struct CommandReply {
  bool ok = false;
  std::string body;
};

// The text a call gets when its answer object is dropped unanswered (a handler that forgot, or a task that
// never ran), so that no page promise waits for ever.
inline constexpr const char* kUnansweredText = "the command ended without an answer";

// The means to answer one page call, exactly once. Move-only: whoever holds it owns the duty to answer.
// The first resolve/reject wins and later ones do nothing; destroying it unanswered rejects with
// `kUnansweredText`. Any thread may answer, one at a time; the sink runs on the thread that answers (or
// drops) the call.
class Answer {
 public:
  using Sink = UniqueFunction<void(CommandReply)>;

  explicit Answer(Sink sink) : sink_(std::move(sink)) {}
  Answer(Answer&& other) noexcept = default;
  Answer& operator=(Answer&& other) noexcept;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer();

  // Any thread.
  void resolve(const Json& value);
  // Any thread. `json_text` is already serialised JSON.
  void resolve_text(std::string json_text);
  // Any thread.
  void reject(std::string error_text);
  // Any thread. A success resolves with its value (null for Result<void>), a failure rejects with its text.
  void settle(const Result<Json>& result);
  void settle(const Result<void>& result);

  // Any thread. True once answered, or when this object was moved from.
  bool answered() const { return !sink_; }

 private:
  void send(CommandReply reply);

  Sink sink_;
};

}  // namespace orvane
