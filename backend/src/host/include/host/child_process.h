#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

// Starting child processes from an argument vector (never through a shell).
namespace orvane::host {

// Standard input: this process's own, or empty. Nothing is ever written to a child.
enum class ChildInput { kInherit, kNull };
// Standard output and error: this process's own, discarded, or a pipe read by the caller.
enum class ChildStream { kInherit, kNull, kPipe };

struct ChildSpec {
  std::string program;  // a path, or a bare name looked up on PATH when `search_path`
  bool search_path = false;
  std::vector<std::string> args;                // after argv[0], which is `program`
  std::optional<std::vector<std::string>> env;  // NAME=VALUE; absent: this process's environment
  std::optional<std::string> cwd;
  ChildInput in = ChildInput::kInherit;
  ChildStream out = ChildStream::kInherit;
  ChildStream err = ChildStream::kInherit;
  // Leads a process group of its own (its id is the child's), so a signal to the group reaches its
  // descendants too, and a terminal's Ctrl-C aimed at this process does not.
  bool own_process_group = false;
};

// Reading ends of the pipes the child writes to; -1 when that stream is not piped.
struct SpawnedChild {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

// Our pipe ends are close-on-exec and the child closes every descriptor above 2, so no other descriptor
// (another run's pipes, sockets) leaks into it. Signal dispositions and mask are reset to the defaults.
// Fails with the operating system's error text.
Result<SpawnedChild> spawn_child(const ChildSpec& spec);

// Waits for the child; its exit status, or nothing when it ended by a signal or waiting failed.
std::optional<int> wait_child(pid_t pid);

// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
  std::optional<int> exit_code;
  std::optional<int> signal;
};

// Waits until the child has ended without reaping it: until `reap_child`, its id cannot be given to another
// process, so a signal to it or to its process group still reaches only what it was. Nothing when waiting
// failed (the child is then not ours to wait for).
std::optional<ChildEnd> wait_child_end(pid_t pid);
// Reaps a child that `wait_child_end` found ended.
void reap_child(pid_t pid);

// The bounds of a run whose output is captured in memory.
struct CaptureLimits {
  // Kept of each stream; what goes beyond is read and counted, not kept.
  std::size_t max_bytes_per_stream = std::size_t{1} << 20;
  // After the child has ended, how long its pipes are still read for what descendants hold open.
  std::chrono::milliseconds grace{2000};
  // A child still running then is ended: SIGTERM to its process group, SIGKILL after `kill_after`.
  std::chrono::milliseconds deadline{60000};
  std::chrono::milliseconds kill_after{2000};
};

struct CapturedStream {
  std::string text;          // the first `max_bytes_per_stream` bytes
  std::size_t left_out = 0;  // bytes read beyond them
};

struct CapturedOutput {
  std::optional<int> exit_code;
  CapturedStream out;
  CapturedStream err;
  bool deadline_passed = false;  // the child was ended at the deadline
};

// Runs the child in a process group of its own to its end (or the deadline), capturing both output streams
// within the limits.
Result<CapturedOutput> run_and_capture(ChildSpec spec, const CaptureLimits& limits = {});

void close_fd(int& fd);

}  // namespace orvane::host
