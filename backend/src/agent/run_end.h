#pragma once

#include <atomic>
#include <chrono>

// The end of one supervised run as its pipe readers see it. The agent's end is known when it is reaped, but
// its pipes close only when every process holding them (a descendant it left behind, say) has let go: the
// readers get a short grace for what is already in the pipes, then let go of the run, so that "exited"
// never waits for another process.
namespace orvane::agent {

class RunEnd {
 public:
  using Clock = std::chrono::steady_clock;

  // `readers`: how many readers will call `reader_done`.
  RunEnd(int readers, std::chrono::milliseconds grace);
  ~RunEnd();
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

  // Exit waiter: the agent has been reaped; the grace starts now.
  void agent_reaped();
  // Any thread. Whether the agent has been reaped.
  bool reaped() const { return reaped_.load(std::memory_order_acquire); }
  // The same, for waits that give up once the agent has been reaped (AppServices::wait_for_event_room).
  const std::atomic<bool>* reaped_flag() const { return &reaped_; }
  // Any thread, after `reaped`: when the readers must let go.
  Clock::time_point deadline() const { return deadline_; }
  // Readable (for poll) once the agent has been reaped; -1 when it could not be made (readers then look at
  // `reaped` after each read, which is late only while the pipe is silent).
  int wake_fd() const { return wake_fd_; }

  // Reader: it has delivered the last line of the run it will deliver (its stream ended, or the grace ran
  // out). Once per reader.
  void reader_done();
  // Exit waiter: waits until every reader is done.
  void wait_for_readers() const;

 private:
  const int readers_;
  const std::chrono::milliseconds grace_;
  int wake_fd_ = -1;
  Clock::time_point deadline_{};
  std::atomic<bool> reaped_{false};
  std::atomic<int> done_{0};
};

}  // namespace orvane::agent
