/*
 * Counts the readers of one run that are done and tells them when the agent was reaped. The exit
 * waiter calls agent_reaped, which sets the deadline and wakes poll through the eventfd, then
 * waits in wait_for_readers until every reader has called reader_done.
 */
#include "run_end.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace orvane::agent {

RunEnd::RunEnd(int readers, std::chrono::milliseconds grace)
    : readers_(readers), grace_(grace), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RunEnd::~RunEnd() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void RunEnd::agent_reaped() {
  // Written before the release store, so a reader that sees reaped() true also sees this deadline.
  deadline_ = Clock::now() + grace_;
  reaped_.store(true, std::memory_order_release);
  if (wake_fd_ >= 0) {
    // Never read back: the descriptor stays readable for every reader from now on.
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
}

void RunEnd::reader_done() {
  done_.fetch_add(1, std::memory_order_acq_rel);
  done_.notify_all();
}

void RunEnd::wait_for_readers() const {
  // The loop reloads after each wake: wait returns once the count differs from `done`, and a count
  // still short of readers_ waits again.
  for (int done = done_.load(std::memory_order_acquire); done < readers_; done = done_.load())
    done_.wait(done);
}

}  // namespace orvane::agent
