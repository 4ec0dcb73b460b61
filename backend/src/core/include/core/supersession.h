#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvane {

// Calls of one kind of which only the newest matters: each call takes a ticket when it is dispatched, and a
// ticket is superseded as soon as a newer one is taken. Tickets may outlive the supersession.
class Supersession {
 public:
  class Ticket {
   public:
    // Any thread.
    bool superseded() const { return latest_->load(std::memory_order_acquire) != number_; }

   private:
    friend class Supersession;
    Ticket(std::shared_ptr<const std::atomic<std::uint64_t>> latest, std::uint64_t number)
        : latest_(std::move(latest)), number_(number) {}

    std::shared_ptr<const std::atomic<std::uint64_t>> latest_;
    std::uint64_t number_;
  };

  // Any thread.
  Ticket take() { return Ticket(latest_, latest_->fetch_add(1, std::memory_order_acq_rel) + 1); }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> latest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace orvane
