#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// One application-wide event, payload already serialised to JSON text. Event names are constants of the
// program (string literals and the like), so the queue keeps a view of them instead of a copy per event.
struct AppEvent {
  std::string_view name;
  std::string payload;
};

// The one ordered path for events from any thread to the page (or the harness).
//
// Producers never block and take no lock: the queue is an intrusive multi-producer / single-consumer
// list, so emitting while holding a supervisor lock nests no further lock. The consumer is woken through
// `set_wake` once per batch and drains with `drain`.
class EventQueue {
 public:
  EventQueue();
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Called (from the producing thread) when the queue goes from idle to pending. Set before any push.
  void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

  // `name` must outlive the queue.
  void push(std::string_view name, std::string payload);

  // Consumer only. Hands at most `max` events to `sink` in emission order. Returns true when events may
  // remain (the batch was full); the consumer then drains again without waiting for a wake.
  bool drain(std::size_t max, const std::function<void(AppEvent&)>& sink);

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    AppEvent event;
  };
  void link(Node* node);
  Node* pop();

  std::atomic<Node*> head_;
  Node* tail_;
  Node stub_;
  std::atomic<bool> pending_{false};
  std::function<void()> wake_;
};

}  // namespace orvane
