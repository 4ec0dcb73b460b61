#include "control_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "core/fault_point.h"
#include "core/json.h"
#include "core/os_error.h"
#include "core/write_all.h"

namespace orvane::agent {

namespace {

// SIGPIPE is blocked on this thread while it lives. A write to a pipe whose reader went away raises it
// here; taken back before the block ends, it leaves an EPIPE error instead of ending the app.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    // One already waiting was not raised by us and stays for whoever it was meant for.
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
  }
  ~PipeSignalBlock() {
    if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

  // After a write failed with EPIPE: takes the signal it raised.
  void take_raised() {
    if (!blocked_ || was_pending_) return;
    const timespec no_wait{};
    const int saved = errno;
    while (sigtimedwait(&pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
    errno = saved;
  }

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool was_pending_ = false;
  bool blocked_ = false;
};

}  // namespace

std::string stop_request_text(std::string_view reason) {
  Json request = Json::object();
  request["command"] = "stop";
  request["reason"] = reason;
  return to_json_text(request);
}

Result<void> write_file_in_place(const std::filesystem::path& path, std::string_view content) {
  // Never waits: without O_NONBLOCK, opening a FIFO waits for a reader and writing to a full one waits for
  // it to read. A regular file ignores the flag.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    // ENXIO: a FIFO (or socket) that no process has open for reading.
    if (errno == ENXIO) return make_error(std::string(kNoControlFileReaderText));
    return make_error(os_error_text(errno));
  }
  fault_point("control file opened");
  int error = 0;
  {
    PipeSignalBlock block;
    // One write carries the whole request; a short write (a full disk, say) goes on where it stopped.
    error = write_all(fd, content).error;
    if (error == EPIPE) block.take_raised();
  }
  // A file that cannot be synchronised (EINVAL: a FIFO, say) has still received the request.
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return make_error(os_error_text(error));
  return {};
}

Result<void> write_stop_request(const std::filesystem::path& control_path, std::string_view reason) {
  return write_file_in_place(control_path, stop_request_text(reason));
}

}  // namespace orvane::agent
