#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::shell {

// What a later launch hands to the running copy.
struct Activation {
  std::vector<std::string> argv;
  std::string cwd;
};

// One running copy per user and application identifier, through a Unix socket under $XDG_RUNTIME_DIR
// (or a private folder in the temporary directory). The first copy listens; a later copy connects, hands
// over its arguments and working directory, waits for the acknowledgement and ends. A socket nobody
// answers on (its owner died) is taken over, under a lock file so two fresh launches cannot both win.
class SingleInstance {
 public:
  enum class Outcome {
    kPrimary,      // this copy holds the claim and listens
    kHandedOver,   // another copy is running and got our activation: end with status 0
    kUnprotected,  // the check failed: run without protection
  };

  explicit SingleInstance(std::string app_id);
  ~SingleInstance();  // stops listening and releases the claim
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // `on_activate` runs on the listener thread, once per later launch that handed over.
  Outcome check(const Activation& self, std::function<void(Activation)> on_activate);

  // Removes the socket if it is still ours; safe to call more than once.
  void release();

  // The socket path for this user, creating its private folder when needed.
  static std::optional<std::filesystem::path> socket_path(std::string_view app_id);

 private:
  void listen_loop();

  std::string app_id_;
  std::filesystem::path path_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::function<void(Activation)> on_activate_;
  std::thread listener_;
};

}  // namespace orvane::shell
