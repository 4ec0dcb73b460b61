// A one-shot run of the agent: its output captured within bounds and answered as text.
#include "one_shot_run.h"

#include <chrono>
#include <string>

#include "core/utf8.h"
#include "launch.h"

namespace orvane::agent {

namespace {

// A captured stream as the answer's text: valid UTF-8, and a note of what was left out past the limit.
std::string one_shot_text(host::CapturedStream stream) {
  if (stream.left_out == 0) return utf8::to_valid(std::move(stream.text));
  // A character cut at the limit is not made a replacement character: it counts as left out.
  std::size_t keep = stream.text.size();
  std::size_t back = 0;
  while (back < 3 && back < keep && utf8::is_continuation_byte(stream.text[keep - 1 - back])) ++back;
  if (back < keep && static_cast<unsigned char>(stream.text[keep - 1 - back]) >= 0xC0) {
    const auto lead = static_cast<unsigned char>(stream.text[keep - 1 - back]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (back + 1 < length) keep -= back + 1;
  }
  const std::size_t left_out = stream.left_out + (stream.text.size() - keep);
  stream.text.resize(keep);
  std::string text = utf8::to_valid(std::move(stream.text));
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "[output truncated: " + std::to_string(left_out) + " more bytes left out]";
  return text;
}

std::string one_shot_deadline_text(std::chrono::milliseconds deadline) {
  const std::string within = deadline.count() % 1000 == 0 ? std::to_string(deadline.count() / 1000) + " s"
                                                          : std::to_string(deadline.count()) + " ms";
  return "[the agent did not end within " + within + " and was stopped]";
}

}  // namespace

Result<Json> provider_run_command(const AppServices& app, const ProviderCommandRequest& request,
                                  const host::CaptureLimits& limits) {
  auto prepared = prepare_agent_child(app, request.args, request.env, request.cwd, nullptr);
  if (!prepared) return make_error(prepared.error());
  host::ChildSpec spec = std::move(prepared->spec);
  spec.in = host::ChildInput::kNull;
  auto captured = host::run_and_capture(std::move(spec), limits);
  if (!captured) return make_error(captured.error());

  Json out = Json::object();
  out["exitCode"] = nullable(captured->exit_code);
  out["stdout"] = one_shot_text(std::move(captured->out));
  std::string err = one_shot_text(std::move(captured->err));
  if (captured->deadline_passed) {
    if (!err.empty() && err.back() != '\n') err += '\n';
    err += one_shot_deadline_text(limits.deadline);
  }
  out["stderr"] = std::move(err);
  if (captured->deadline_passed) out["deadlinePassed"] = true;
  return out;
}

}  // namespace orvane::agent
