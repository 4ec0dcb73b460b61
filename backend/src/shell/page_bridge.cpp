#include "shell/page_bridge.h"

#include <cstdio>
#include <random>

#include "shell/bridge_script.h"

namespace orvane::shell {
namespace {

std::string random_key() {
  std::random_device device;
  static constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key;
  for (int i = 0; i < 40; ++i) key += kAlphabet[device() % kAlphabet.size()];
  return key;
}

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::shared_ptr<PageBridge> PageBridge::create(BridgeHost& host, Dispatch dispatch) {
  return std::shared_ptr<PageBridge>(new PageBridge(host, std::move(dispatch)));
}

PageBridge::PageBridge(BridgeHost& host, Dispatch dispatch)
    : host_(host), dispatch_(std::move(dispatch)), key_(random_key()), script_(bridge_script(key_)) {}

PageBridge::~PageBridge() { main_thread_.check("PageBridge::~PageBridge"); }

std::optional<PageCall> PageBridge::accept(std::string_view message) const {
  main_thread_.check("PageBridge::accept");
  Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_object()) {
    auto key = parsed.find("key");
    auto cmd = parsed.find("cmd");
    const bool keyed = key != parsed.end() && key->is_string() && key->get_ref<const std::string&>() == key_;
    if (auto taken = parsed.find("eventsTaken");
        keyed && taken != parsed.end() && taken->is_boolean() && taken->get<bool>())
      return PageCall{"", std::nullopt, true};
    if (keyed && cmd != parsed.end() && cmd->is_string()) {
      PageCall call{cmd->get<std::string>(), std::nullopt};
      if (auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
      return call;
    }
  }
  write_stderr_line("bridge: dropped a page call without the current invocation key");
  return std::nullopt;
}

void PageBridge::dispatch(PageCall call, std::unique_ptr<PendingCall> pending) {
  main_thread_.check("PageBridge::dispatch");
  if (call.events_taken) {
    pending->finish("1null");
    awaiting_ack_ = false;
    if (events_ != nullptr) flush_events();
    return;
  }
  const std::uint64_t id = next_id_++;
  pending_.emplace(id, std::move(pending));
  // The answer holds no reference into the web view: only this call's number and a weak way back, so a
  // worker that answers (or drops the answer) never releases the reply off the main thread.
  Answer answer([weak = weak_from_this(), host = &host_, main = main_thread_, id](CommandReply reply) {
    if (main.is_current()) {
      if (auto bridge = weak.lock()) bridge->finish(id, reply);
      return;
    }
    host->post_to_main(
        [weak, id, reply = std::move(reply)] {
          if (auto bridge = weak.lock()) bridge->finish(id, reply);
        },
        std::chrono::milliseconds(0));
  });
  try {
    dispatch_(call.name, call.args ? &*call.args : nullptr, std::move(answer));
  } catch (const std::exception&) {
    // Nothing may unwind into the web view. The answer went down with the call and has answered.
  }
}

void PageBridge::finish(std::uint64_t id, const CommandReply& reply) {
  main_thread_.check("PageBridge::finish");
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  std::unique_ptr<PendingCall> pending = std::move(found->second);
  pending_.erase(found);
  pending->finish((reply.ok ? "1" : "0") + reply.body);
}

void PageBridge::deliver_events(EventQueue& events) {
  main_thread_.check("PageBridge::deliver_events");
  events_ = &events;
  // Producers are any thread: they only queue a flush, and never hold the bridge themselves.
  events.set_wake([weak = weak_from_this(), host = &host_] {
    host->post_to_main(
        [weak] {
          if (auto bridge = weak.lock()) bridge->flush_events();
        },
        kEventFlushDelay);
  });
}

void PageBridge::page_lost() {
  main_thread_.check("PageBridge::page_lost");
  awaiting_ack_ = true;
}

void PageBridge::flush_events() {
  main_thread_.check("PageBridge::flush_events");
  if (awaiting_ack_) return;  // the acknowledgement flushes again; the queue's wake flag stays set meanwhile
  std::string batch = "[";
  bool first = true;
  events_->drain(kEventBatch, [&](AppEvent& event) {
    if (!first) batch += ',';
    first = false;
    batch += "{\"event\":";
    batch += to_json_text(std::string(event.name));
    batch += ",\"payload\":";
    batch += event.payload;
    batch += '}';
  });
  batch += ']';
  if (!first) {
    const std::string sink(kEventSinkName);
    host_.evaluate_script("window." + sink + "&&window." + sink + "('" + js_single_quoted(batch) + "')");
    // The page's acknowledgement brings the next batch, however many are waiting.
    awaiting_ack_ = true;
  }
}

}  // namespace orvane::shell
