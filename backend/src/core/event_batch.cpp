#include "core/event_batch.h"

namespace orvane {

namespace {

// What a batch keeps between uses: enough for a full pipe read of ordinary lines.
constexpr std::size_t kKeptTextBytes = std::size_t{256} * 1024;
constexpr std::size_t kKeptEvents = 4096;

}  // namespace

void EventBatch::clear() {
  if (text_.capacity() > kKeptTextBytes)
    std::string().swap(text_);
  else
    text_.clear();
  if (ends_.capacity() > kKeptEvents)
    std::vector<Entry>().swap(ends_);
  else
    ends_.clear();
}

}  // namespace orvane
