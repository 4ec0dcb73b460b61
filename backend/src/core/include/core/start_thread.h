#pragma once

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace orvane {

// Starts a thread, or ends the process when the system cannot give one: every caller needs the thread to
// keep its promises (an exit recorded, a pipe drained), and there is no sound way to go on without it.
template <class Fn>
std::thread start_thread(Fn&& fn) {
  try {
    return std::thread(std::forward<Fn>(fn));
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace orvane
