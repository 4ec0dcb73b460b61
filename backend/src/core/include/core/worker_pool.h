#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/unique_function.h"

namespace orvane {

// A small executor: a fixed number of threads taking tasks in arrival order. Each worker lane owns one.
class WorkerPool {
 public:
  using Task = UniqueFunction<void()>;

  // `name` labels the threads (the first 15 bytes, as the system keeps them).
  explicit WorkerPool(unsigned threads = 4, std::string_view name = "workers");
  // Any thread but the pool's own: finishes queued tasks, then joins.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. Never blocks on a running task.
  void post(Task task);
  // Any thread but the pool's own: blocks until no task is queued or running.
  void wait_idle();
  // Any thread: whether no task is queued or running at this moment.
  bool idle();

 private:
  void run();

  const std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Task> tasks_;
  unsigned busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvane
