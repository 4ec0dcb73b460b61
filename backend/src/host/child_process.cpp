/*
 * Starts child processes through posix_spawn, waits for or reaps them, and runs one with both
 * outputs captured in memory under size and time limits. spawn_child turns a ChildSpec into argv,
 * an optional environment and file actions, and returns our read ends of any pipes.
 * run_and_capture forces pipes and a process group of the child's own. It then polls both pipes
 * and, when available, a pidfd until the pipes close after the child's end, the grace runs out, or
 * the deadline leads to its group being terminated.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/os_error.h"

extern char** environ;

namespace orvane::host {

// Leaves fd at -1, so a later call or a destructor does not close it twice.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

namespace {

// Each end still set is closed on destruction; spawn_child swaps out the read ends it hands over.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Owns the posix_spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

int add_input(SpawnSetup& setup, ChildInput mode) {
  if (mode == ChildInput::kNull)
    return posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  return 0;
}

int add_output(SpawnSetup& setup, ChildStream mode, int target, Pipe& pipe_ends) {
  switch (mode) {
    case ChildStream::kInherit:
      return 0;
    case ChildStream::kNull:
      return posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0);
    case ChildStream::kPipe: {
      int fds[2];
      // pipe2 reports through errno while the posix_spawn calls return their error, so errno is
      // returned to match them.
      if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
      pipe_ends.read = fds[0];
      pipe_ends.write = fds[1];
      // The child's end is passed to dup2 only; ours stays close-on-exec.
      return posix_spawn_file_actions_adddup2(&setup.actions, pipe_ends.write, target);
    }
  }
  return EINVAL;
}

}  // namespace

Result<SpawnedChild> spawn_child(const ChildSpec& spec) {
  // A nul would silently cut the string handed to the spawn call.
  if (has_nul(spec.program)) return make_error("nul byte found in provided data");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& arg : spec.args) {
    if (has_nul(arg)) return make_error("nul byte found in provided data");
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (spec.env) {
    for (const auto& pair : *spec.env) {
      if (has_nul(pair)) return make_error("nul byte found in provided data");
      envp.push_back(const_cast<char*>(pair.c_str()));
    }
    // Both lists end in a null pointer and point into spec's strings, which outlive the spawn
    // call.
    envp.push_back(nullptr);
  }

  SpawnSetup setup;
  Pipe out_pipe, err_pipe;
  int rc = add_input(setup, spec.in);
  if (rc == 0) rc = add_output(setup, spec.out, 1, out_pipe);
  if (rc == 0) rc = add_output(setup, spec.err, 2, err_pipe);
  // Added after the dup2 actions, so the child closes descriptors from 3 upwards, pipe ends
  // included, only once they are copied to 1 and 2.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0 && spec.cwd) {
    if (has_nul(*spec.cwd)) return make_error("nul byte found in provided data");
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd->c_str());
  }
  if (rc == 0) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Every signal reverts to its default action and none stays blocked, whatever this process had
    // set.
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (spec.own_process_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&setup.attr, 0);
    }
    rc = posix_spawnattr_setflags(&setup.attr, flags);
  }
  if (rc != 0) return make_error(os_error_text(rc));

  pid_t pid = -1;
  char** child_env = spec.env ? envp.data() : environ;
  rc = spec.search_path
           ? posix_spawnp(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), child_env)
           : posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), child_env);
  if (rc != 0) return make_error(os_error_text(rc));

  SpawnedChild child;
  child.pid = pid;
  // The swap leaves -1 in the pipes, so their destructors close only our write ends; the child has
  // its own copies.
  std::swap(child.out_fd, out_pipe.read);
  std::swap(child.err_fd, err_pipe.read);
  return child;
}

std::optional<int> wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) break;
    // An interrupted wait is retried; any other failure gives nothing.
    if (done < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

std::optional<ChildEnd> wait_child_end(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    return std::nullopt;
  }
  ChildEnd end;
  // si_status is the exit code for CLD_EXITED and the signal number otherwise.
  if (info.si_code == CLD_EXITED)
    end.exit_code = info.si_status;
  else
    end.signal = info.si_status;
  return end;
}

void reap_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

namespace {

using Clock = std::chrono::steady_clock;

int poll_timeout(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  // Rounded up so a wait never ends early, then held between 0 and 60 s.
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Descriptor that turns readable when the child ends; -1 when the kernel has none (then the child is
// looked at every 50 ms).
int open_exit_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool child_ended(pid_t pid) {
  siginfo_t info{};
  // With WNOHANG, waitid succeeds but leaves si_pid zero while the child still runs, so the pid
  // check is what tells them apart.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

void keep(CapturedStream& stream, const char* data, std::size_t size, std::size_t limit) {
  // With limit 10, 8 bytes kept and 5 arriving, 2 are appended and 3 counted as left out; once the
  // text is full, room stays 0.
  const std::size_t room = limit - std::min(stream.text.size(), limit);
  const std::size_t taken = std::min(room, size);
  stream.text.append(data, taken);
  stream.left_out += size - taken;
}

}  // namespace

Result<CapturedOutput> run_and_capture(ChildSpec spec, const CaptureLimits& limits) {
  spec.out = ChildStream::kPipe;
  spec.err = ChildStream::kPipe;
  // Its own group, so that ending it at the deadline reaches what it started too.
  spec.own_process_group = true;
  auto spawned = spawn_child(spec);
  if (!spawned) return make_error(spawned.error());
  SpawnedChild child = *spawned;
  int exit_fd = open_exit_fd(child.pid);

  CapturedOutput captured;
  int read_error = 0;
  bool ended = false;
  Clock::time_point read_until = Clock::now() + limits.deadline;  // then: the end of the grace
  std::optional<Clock::time_point> kill_at;
  char buffer[8192];
  // Runs until both pipes are closed and the child has ended, unless a time limit or a read error
  // breaks out.
  while (child.out_fd >= 0 || child.err_fd >= 0 || !ended) {
    if (!ended && exit_fd < 0 && child_ended(child.pid)) {
      ended = true;
      // The grace can only shorten the read window, never extend it past the deadline.
      read_until = std::min(read_until, Clock::now() + limits.grace);
    }
    const Clock::time_point now = Clock::now();
    if (now >= read_until) {
      if (ended) break;  // descendants still hold the pipes: what they write later is not waited for
      if (!kill_at) {
        // Not ended by the deadline: its group is ended, first asked, then forced.
        captured.deadline_passed = true;
        ::kill(-child.pid, SIGTERM);
        ::kill(-child.pid, SIGCONT);
        // SIGCONT lets stopped members act on the SIGTERM; the negative pid signals the whole
        // group.
        kill_at = now + limits.kill_after;
      } else if (now >= *kill_at) {
        ::kill(-child.pid, SIGKILL);
        // Pushed to the far future so SIGKILL is sent only once.
        kill_at = Clock::time_point::max();
      }
    }
    Clock::time_point wake = kill_at && *kill_at > now ? *kill_at : read_until;
    if (exit_fd < 0 && !ended) wake = std::min(wake, now + std::chrono::milliseconds(50));
    // poll ignores negative descriptors, so closed pipes and a spent or absent exit descriptor
    // drop out.
    pollfd fds[3] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}, {ended ? -1 : exit_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, poll_timeout(wake));
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    if (fds[2].revents != 0) {
      ended = true;
      read_until = std::min(read_until, Clock::now() + limits.grace);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      int& fd = i == 0 ? child.out_fd : child.err_fd;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        keep(i == 0 ? captured.out : captured.err, buffer, static_cast<std::size_t>(n),
             limits.max_bytes_per_stream);
      } else if (n == 0) {
        // End of file: every writer has closed this pipe.
        close_fd(fd);
      } else if (errno != EINTR && errno != EAGAIN) {
        read_error = errno;
        close_fd(fd);
      }
    }
    if (read_error != 0) break;
  }
  close_fd(child.out_fd);
  close_fd(child.err_fd);
  close_fd(exit_fd);
  // The child is reaped before any read error is reported; if it still runs, this blocks until it
  // ends.
  captured.exit_code = wait_child(child.pid);
  if (read_error != 0) return make_error(os_error_text(read_error));
  return captured;
}

}  // namespace orvane::host
