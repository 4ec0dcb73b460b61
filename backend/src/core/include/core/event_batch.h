#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One application-wide event, payload already serialised to JSON text. Both are views, valid while the
// consumer's sink runs. Event names are constants of the program (string literals and the like).
struct AppEvent {
  std::string_view name;
  std::string_view payload;
};

// Events gathered by one producer and queued together as one node (EventQueue::push(EventBatch&)): one
// buffer holds every payload, so a read of many agent lines costs no allocation per line. The buffers are
// kept from one use to the next.
class EventBatch {
 public:
  // `name` must outlive the queue.
  void add(std::string_view name, std::string_view payload) {
    text_.append(payload);
    ends_.push_back(Entry{name, text_.size()});
  }
  // Adds an event whose payload `write(std::string& out)` appends to `out`, written in place.
  template <class Write>
  void add_written(std::string_view name, Write&& write) {
    write(text_);
    ends_.push_back(Entry{name, text_.size()});
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Payload bytes of all its events.
  std::size_t bytes() const { return text_.size(); }
  AppEvent at(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1].end;
    return AppEvent{ends_[index].name, std::string_view(text_).substr(begin, ends_[index].end - begin)};
  }

  // Empties the batch. Buffers up to a moderate size are kept for the next use; larger ones (left by a
  // burst of long lines) are given back.
  void clear();
  void swap(EventBatch& other) noexcept {
    text_.swap(other.text_);
    ends_.swap(other.ends_);
  }

 private:
  struct Entry {
    std::string_view name;
    std::size_t end;  // where its payload ends in text_
  };
  std::string text_;
  std::vector<Entry> ends_;
};

}  // namespace orvane
