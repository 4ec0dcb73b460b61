#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

// Any thread, inside a catch block or with a caught exception: writes one line on standard error naming
// the thread and the exception. Threads that must keep going (log readers, exit waiters, worker lanes)
// report here instead of letting an exception end the process.
void report_thread_failure(std::string_view thread, const std::exception_ptr& failure);

// Any thread: the exception's own text (what()), or "unknown exception" for one that has none.
std::string exception_text(const std::exception_ptr& failure);

}  // namespace orvane
