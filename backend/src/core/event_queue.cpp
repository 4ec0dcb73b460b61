#include "core/event_queue.h"

namespace orvane {

EventQueue::EventQueue() : head_(&stub_), tail_(&stub_) {}

EventQueue::~EventQueue() {
  while (Node* node = pop()) delete node;
}

void EventQueue::link(Node* node) {
  node->next.store(nullptr, std::memory_order_relaxed);
  Node* prev = head_.exchange(node, std::memory_order_acq_rel);
  prev->next.store(node, std::memory_order_release);
}

void EventQueue::push(std::string_view name, std::string payload) {
  auto* node = new Node;
  node->event = AppEvent{name, std::move(payload)};
  link(node);
  // Set after linking: a consumer that cleared the flag before this exchange will see the node.
  if (!pending_.exchange(true) && wake_) wake_();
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
  for (std::size_t taken = 0; taken < max; ++taken) {
    Node* node = pop();
    if (node == nullptr) {
      // A producer may be mid-link; its wake comes once it finishes, unless we cleared the flag after it
      // set it, in which case it is still linked before our next drain.
      return false;
    }
    sink(node->event);
    delete node;
  }
  pending_.store(true);
  return true;
}

}  // namespace orvane
