#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/event_batch.h"

namespace orvane {

// A kind of event that may be shed when the consumer falls behind, and the one event that then stands for
// those shed (its payload made from their count). Defined as a constant of the program.
struct SheddableEvent {
  std::string_view name;
  std::string (*notice)(std::uint64_t shed);
};

// How much may wait for the consumer. Sheddable events are dropped (and counted) once the backlog reaches
// the first pair, until it is below half of it again; `wait_for_room` waits while it is at or past the
// second.
struct EventBacklogLimits {
  std::size_t shed_events = 4096;
  std::size_t shed_bytes = std::size_t{4} << 20;
  std::size_t wait_events = 16384;
  std::size_t wait_bytes = std::size_t{16} << 20;
};

// The one ordered path for events from any thread to the page (or the harness).
//
// Producers never block and take no lock: the queue is an intrusive multi-producer / single-consumer
// list, so emitting while holding a supervisor lock nests no further lock. The consumer is woken through
// `set_wake` once per batch and drains with `drain`. The backlog is counted (events and payload bytes) so
// that a slow consumer costs bounded memory: see `push_sheddable` and `wait_for_room`. A producer of many
// events at once gathers them in an EventBatch and queues it as one node; nodes and their buffers are
// reused (a few are kept), so a steady flow allocates nothing per event.
class EventQueue {
 public:
  explicit EventQueue(EventBacklogLimits limits = {});
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Called (from the producing thread) when the queue goes from idle to pending. Set before any push.
  void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

  // Any thread. Always queued. `name` must outlive the queue. Shed events not yet announced are announced
  // first, so the notice keeps its place among the events around it.
  void push(std::string_view name, std::string_view payload);
  // Any thread. Queued like `push` unless the backlog is at its shedding limit; then the event is dropped
  // and counted, and one notice from `kind` (a constant) goes ahead of the next event queued. Returns
  // whether it was queued.
  bool push_sheddable(const SheddableEvent& kind, std::string_view payload);
  // Any thread. For a producer gathering events in `batch` (its own, not yet pushed): whether one more
  // event of `kind` may join it, judged like `push_sheddable` with what `batch` holds counted as waiting.
  // When not, the event is counted as shed. When it may and events were shed before, their notice has
  // been added to `batch`, so it stands where they were.
  bool admit_sheddable(const SheddableEvent& kind, EventBatch& batch);
  // Any thread. Whether `events` more events of `bytes` payload bytes may join the backlog without reaching
  // the shedding limit. `catching_up`: without reaching half of it, the mark at which a producer that holds
  // its own events back while the consumer is behind lets them go (one gap, not one per event taken).
  bool has_room_for(std::size_t events, std::size_t bytes, bool catching_up) const;
  // Any thread. Queues every event of `batch`, in order, as one node, and leaves `batch` empty (with
  // buffers for its next use). Notices of events shed after the last one admitted wait for the next event.
  void push(EventBatch& batch);
  // Any thread that holds no lock the consumer may need: waits while the backlog is at its waiting limit.
  // For producers of events that are never shed, so that a flood of them is held to the consumer's pace.
  // A consumer that stops taking events would hold such a producer for ever: it stops waiting once
  // `give_up` is true (looked at again on `wake_room_waiters`) and answers false.
  bool wait_for_room(const std::atomic<bool>* give_up = nullptr);
  // Any thread. Wakes every `wait_for_room`, so that each looks at its `give_up` again.
  void wake_room_waiters();

  // Consumer only. Hands at most `max` events to `sink` in emission order. Returns true when events may
  // remain (the batch was full); the consumer then drains again without waiting for a wake.
  bool drain(std::size_t max, const std::function<void(AppEvent&)>& sink);

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    EventBatch batch;
    Node* spare_next = nullptr;  // in the list of spare nodes
  };
  void link(Node* node);
  void enqueue(std::string_view name, std::string_view payload);
  void enqueue(Node* node);
  void announce_shed();
  bool at_limit(std::size_t events, std::size_t bytes) const;
  bool shed_limit_reached(std::size_t more_events, std::size_t more_bytes) const;
  void count_shed(const SheddableEvent& kind);
  Node* pop();
  Node* take_spare();
  void keep_spare(Node* node);
  void push_spares(Node* first, Node* last);

  std::atomic<Node*> head_;
  Node* tail_;
  Node stub_;
  // Consumer only: the node being handed out, and how many of its events are taken.
  Node* current_ = nullptr;
  std::size_t current_taken_ = 0;
  // Spare nodes: pushed by the consumer, taken by producers (which take the whole list at once and put
  // back the rest, so no pop ever compares a node that may have come and gone meanwhile).
  std::atomic<Node*> spares_{nullptr};
  std::atomic<std::size_t> spare_count_{0};
  std::atomic<bool> pending_{false};
  std::function<void()> wake_;

  const EventBacklogLimits limits_;
  std::atomic<std::size_t> backlog_events_{0};
  std::atomic<std::size_t> backlog_bytes_{0};
  // Changes whenever a waiter of `wait_for_room` should look again.
  std::atomic<std::uint32_t> room_signal_{0};
  std::atomic<std::uint64_t> shed_{0};
  std::atomic<const SheddableEvent*> shed_kind_{nullptr};
};

}  // namespace orvane
