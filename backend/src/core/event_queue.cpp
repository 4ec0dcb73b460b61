#include "core/event_queue.h"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

// Spare nodes kept for reuse: enough for the batches of a steady flow in flight; a burst's extra nodes
// are freed as the consumer takes them.
constexpr std::size_t kSpareNodes = 8;

}  // namespace

EventQueue::EventQueue(EventBacklogLimits limits) : head_(&stub_), tail_(&stub_), limits_(limits) {}

EventQueue::~EventQueue() {
  delete current_;
  while (Node* node = pop()) delete node;
  Node* spare = spares_.exchange(nullptr);
  while (spare != nullptr) delete std::exchange(spare, spare->spare_next);
}

EventQueue::Node* EventQueue::take_spare() {
  Node* list = spares_.exchange(nullptr, std::memory_order_acquire);
  if (list == nullptr) return new Node;
  spare_count_.fetch_sub(1, std::memory_order_relaxed);
  if (Node* rest = list->spare_next) {
    Node* last = rest;
    while (last->spare_next != nullptr) last = last->spare_next;
    push_spares(rest, last);
  }
  list->spare_next = nullptr;
  return list;
}

void EventQueue::push_spares(Node* first, Node* last) {
  Node* top = spares_.load(std::memory_order_relaxed);
  do {
    last->spare_next = top;
  } while (!spares_.compare_exchange_weak(top, first, std::memory_order_release, std::memory_order_relaxed));
}

void EventQueue::keep_spare(Node* node) {
  if (spare_count_.fetch_add(1, std::memory_order_relaxed) >= kSpareNodes) {
    spare_count_.fetch_sub(1, std::memory_order_relaxed);
    delete node;
    return;
  }
  node->batch.clear();
  push_spares(node, node);
}

void EventQueue::link(Node* node) {
  node->next.store(nullptr, std::memory_order_relaxed);
  Node* prev = head_.exchange(node, std::memory_order_acq_rel);
  prev->next.store(node, std::memory_order_release);
}

void EventQueue::enqueue(Node* node) {
  // Counted before linking, so the consumer never takes away more than was added.
  backlog_events_.fetch_add(node->batch.size(), std::memory_order_relaxed);
  backlog_bytes_.fetch_add(node->batch.bytes(), std::memory_order_relaxed);
  link(node);
  // Set after linking: a consumer that cleared the flag before this exchange will see the node.
  if (!pending_.exchange(true) && wake_) wake_();
}

void EventQueue::enqueue(std::string_view name, std::string_view payload) {
  Node* node = take_spare();
  try {
    node->batch.add(name, payload);
  } catch (...) {
    delete node;
    throw;
  }
  enqueue(node);
}

void EventQueue::announce_shed() {
  if (shed_.load(std::memory_order_relaxed) == 0) return;
  const std::uint64_t shed = shed_.exchange(0);
  if (shed == 0) return;
  const SheddableEvent* kind = shed_kind_.load();
  enqueue(kind->name, kind->notice(shed));
}

bool EventQueue::at_limit(std::size_t events, std::size_t bytes) const {
  return backlog_events_.load(std::memory_order_relaxed) >= events ||
         backlog_bytes_.load(std::memory_order_relaxed) >= bytes;
}

bool EventQueue::has_room_for(std::size_t more_events, std::size_t more_bytes, bool catching_up) const {
  const std::size_t events =
      catching_up ? std::max<std::size_t>(limits_.shed_events / 2, 1) : limits_.shed_events;
  const std::size_t bytes =
      catching_up ? std::max<std::size_t>(limits_.shed_bytes / 2, 1) : limits_.shed_bytes;
  return backlog_events_.load(std::memory_order_relaxed) + more_events < events &&
         backlog_bytes_.load(std::memory_order_relaxed) + more_bytes < bytes;
}

bool EventQueue::shed_limit_reached(std::size_t more_events, std::size_t more_bytes) const {
  // Once shedding, it goes on until the consumer has taken half the backlog: one notice per gap, rather than
  // one for every event the consumer takes while the backlog stays at its limit.
  return !has_room_for(more_events, more_bytes, shed_.load(std::memory_order_relaxed) > 0);
}

void EventQueue::count_shed(const SheddableEvent& kind) {
  shed_kind_.store(&kind);
  shed_.fetch_add(1);
}

void EventQueue::push(std::string_view name, std::string_view payload) {
  announce_shed();
  enqueue(name, payload);
}

bool EventQueue::push_sheddable(const SheddableEvent& kind, std::string_view payload) {
  if (shed_limit_reached(0, 0)) {
    count_shed(kind);
    return false;
  }
  announce_shed();
  enqueue(kind.name, payload);
  return true;
}

bool EventQueue::admit_sheddable(const SheddableEvent& kind, EventBatch& batch) {
  if (shed_limit_reached(batch.size(), batch.bytes())) {
    count_shed(kind);
    return false;
  }
  if (shed_.load(std::memory_order_relaxed) > 0) {
    if (const std::uint64_t shed = shed_.exchange(0); shed > 0) {
      const SheddableEvent* shed_kind = shed_kind_.load();
      batch.add(shed_kind->name, shed_kind->notice(shed));
    }
  }
  return true;
}

void EventQueue::push(EventBatch& batch) {
  if (batch.empty()) return;
  Node* node = take_spare();
  node->batch.swap(batch);
  enqueue(node);
}

bool EventQueue::wait_for_room(const std::atomic<bool>* give_up) {
  for (;;) {
    const std::uint32_t signal = room_signal_.load();
    if (!at_limit(limits_.wait_events, limits_.wait_bytes)) return true;
    if (give_up != nullptr && give_up->load()) return false;
    // The consumer signals after every batch it takes.
    room_signal_.wait(signal);
  }
}

void EventQueue::wake_room_waiters() {
  room_signal_.fetch_add(1);
  room_signal_.notify_all();
}

EventQueue::Node* EventQueue::pop() {
  Node* tail = tail_;
  Node* next = tail->next.load(std::memory_order_acquire);
  if (tail == &stub_) {
    if (next == nullptr) return nullptr;
    tail_ = next;
    tail = next;
    next = next->next.load(std::memory_order_acquire);
  }
  if (next != nullptr) {
    tail_ = next;
    return tail;
  }
  if (tail != head_.load(std::memory_order_acquire)) return nullptr;  // a producer is mid-link
  link(&stub_);
  next = tail->next.load(std::memory_order_acquire);
  if (next != nullptr) {
    tail_ = next;
    return tail;
  }
  return nullptr;
}

bool EventQueue::drain(std::size_t max, const std::function<void(AppEvent&)>& sink) {
  pending_.store(false);
  std::size_t taken = 0;
  std::size_t taken_bytes = 0;
  // What was taken leaves the backlog once per call, even when the sink throws; waiting producers are
  // told after every call.
  struct Settle {
    EventQueue& queue;
    const std::size_t& events;
    const std::size_t& bytes;
    ~Settle() {
      queue.backlog_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
      queue.backlog_events_.fetch_sub(events);
      queue.wake_room_waiters();
    }
  } settle{*this, taken, taken_bytes};
  while (taken < max) {
    if (current_ == nullptr) {
      current_ = pop();
      current_taken_ = 0;
      // A producer may be mid-link; its wake comes once it finishes, unless we cleared the flag after it
      // set it, in which case it is still linked before our next drain.
      if (current_ == nullptr) return false;
    }
    const EventBatch& batch = current_->batch;
    while (current_taken_ < batch.size() && taken < max) {
      AppEvent event = batch.at(current_taken_++);
      ++taken;
      taken_bytes += event.payload.size();
      sink(event);
    }
    if (current_taken_ == batch.size()) keep_spare(std::exchange(current_, nullptr));
  }
  pending_.store(true);
  return true;
}

}  // namespace orvane
