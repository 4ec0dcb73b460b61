#pragma once

#include <chrono>
#include <string>

namespace orvane {

// Any thread. `when` as RFC 3339 in UTC with milliseconds: "2026-12-16T16:11:47.123Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// Any thread. The current wall-clock time, as `rfc3339_utc` writes it.
std::string rfc3339_now();

}  // namespace orvane
