// Single instance on Linux: a Unix socket under $XDG_RUNTIME_DIR (or a private folder in the temporary
// directory). The first copy listens; a later copy connects, hands over its arguments and working directory,
// waits for the acknowledgement and ends. A socket nobody answers on (its owner died) is taken over, under a
// lock file so two fresh launches cannot both win. Only peers of the same user are heard.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "activation_message.h"
#include "single_instance_socket.h"

namespace fs = std::filesystem;

namespace orvane::platform {
namespace {

constexpr std::string_view kAck = "ok\n";
constexpr int kTimeoutMs = 3000;
constexpr std::size_t kMaxMessage = 1 << 20;

// Reads until `delimiters` newlines were seen, EOF, the size limit or the deadline.
bool read_lines(int fd, std::string& out, int lines, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int seen = 0;
  char buffer[4096];
  while (seen < lines && out.size() < kMaxMessage) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) seen += buffer[i] == '\n';
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return seen >= lines;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A private folder must be ours and closed to others before we trust a socket in it.
bool private_dir(const fs::path& dir, bool create) {
  if (create) ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

class UnixSocketInstance final : public SingleInstance {
 public:
  explicit UnixSocketInstance(std::string app_id) : app_id_(std::move(app_id)) {}
  ~UnixSocketInstance() override { release(); }
  UnixSocketInstance(const UnixSocketInstance&) = delete;
  UnixSocketInstance& operator=(const UnixSocketInstance&) = delete;

  Outcome check(const Activation& self, std::function<void(Activation)> on_activate) override;
  void release() override;

 private:
  void listen_loop();

  std::string app_id_;
  fs::path path_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::function<void(Activation)> on_activate_;
  std::thread listener_;
};

}  // namespace

std::optional<fs::path> single_instance_socket_path(std::string_view app_id) {
  const std::string name = std::string(app_id) + ".sock";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    fs::path dir(runtime);
    if (private_dir(dir, false)) return dir / name;
  }
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp != nullptr && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
  fs::path dir = base / (std::string(app_id) + "-" + std::to_string(::getuid()));
  if (!private_dir(dir, true)) return std::nullopt;
  return dir / name;
}

SingleInstance::Outcome UnixSocketInstance::check(const Activation& self,
                                                  std::function<void(Activation)> on_activate) {
  auto path = single_instance_socket_path(app_id_);
  if (!path) return Outcome::kUnprotected;
  sockaddr_un addr{};
  if (!fill_address(*path, addr)) return Outcome::kUnprotected;

  // Serialises check-and-claim between launches started at the same moment.
  fs::path lock_path = path->string() + ".lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return Outcome::kUnprotected;
  struct LockGuard {
    int fd;
    ~LockGuard() { ::close(fd); }  // closing drops the flock
  } lock_guard{lock_fd};
  if (::flock(lock_fd, LOCK_EX) != 0) return Outcome::kUnprotected;

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Outcome::kUnprotected;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string reply;
    bool handed =
        write_all(fd, activation_message(self)) && read_lines(fd, reply, 1, kTimeoutMs) && reply == kAck;
    ::close(fd);
    // Someone accepted on the claim: starting anyway would run a second copy on the same web storage.
    return handed ? Outcome::kHandedOver : Outcome::kUnanswered;
  }
  const int connect_error = errno;
  ::close(fd);
  if (connect_error != ECONNREFUSED && connect_error != ENOENT) return Outcome::kUnprotected;

  // Nobody answers: the claim is stale or absent. Take it over.
  struct stat st {};
  if (::lstat(path->c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || ::unlink(path->c_str()) != 0) return Outcome::kUnprotected;
  }
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) return Outcome::kUnprotected;
  if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd, 8) != 0 || ::lstat(path->c_str(), &st) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    ::close(listen_fd);
    return Outcome::kUnprotected;
  }
  ::chmod(path->c_str(), 0600);
  path_ = *path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  listen_fd_ = listen_fd;
  on_activate_ = std::move(on_activate);
  listener_ = std::thread([this] { listen_loop(); });
  return Outcome::kPrimary;
}

void UnixSocketInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;

    ucred cred{};
    socklen_t len = sizeof cred;
    std::string message;
    std::optional<Activation> activation;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid() &&
        read_lines(fd, message, 2, kTimeoutMs)) {
      // A bare connection (a liveness probe) or anything malformed is not an activation.
      activation = parse_activation_message(message);
    }
    if (activation && write_all(fd, kAck)) {
      ::close(fd);
      if (on_activate_) on_activate_(std::move(*activation));
    } else {
      ::close(fd);
    }
  }
}

void UnixSocketInstance::release() {
  if (listener_.joinable()) {
    char byte = 1;
    (void)!::write(stop_pipe_[1], &byte, 1);
    listener_.join();
  }
  if (listen_fd_ >= 0) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

std::unique_ptr<SingleInstance> create_single_instance(std::string_view app_id) {
  return std::make_unique<UnixSocketInstance>(std::string(app_id));
}

}  // namespace orvane::platform
