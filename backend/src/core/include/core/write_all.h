#pragma once

#include <cstddef>
#include <string_view>

// Writing a whole buffer to a file descriptor.
namespace orvane {

struct WriteAllResult {
  std::size_t written = 0;  // bytes written, also when a write failed
  int error = 0;            // errno of the write that failed; 0 when everything was written
};

// Any thread. Writes all of `bytes` to `fd`: a short write goes on where it stopped, an interrupted call
// is repeated.
WriteAllResult write_all(int fd, std::string_view bytes);

}  // namespace orvane
