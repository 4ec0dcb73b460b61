#include "core/rfc3339.h"

#include <cstdio>
#include <ctime>

namespace orvane {

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = floor<milliseconds>(when.time_since_epoch());
  const auto time = static_cast<std::time_t>(floor<seconds>(since_epoch).count());
  const auto millis = static_cast<int>((since_epoch - floor<seconds>(since_epoch)).count());
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

std::string rfc3339_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace orvane
