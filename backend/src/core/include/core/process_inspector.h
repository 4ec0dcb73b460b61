#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// A port: the platform layer implements it (platform::create_process_inspector).
namespace orvane {

// What tells one process apart from a later one that got the same id: the id with the start time and the
// boot, which never change over the process's life. The program it runs may change (exec), so it is only
// information.
struct ProcessIdentity {
  std::uint64_t start_time = 0;  // as the kernel reports it (Linux: clock ticks after boot)
  std::string boot_id;           // the boot the process runs in (Linux: random/boot_id); empty if unknown
  std::string executable;        // absolute path of the program it runs now
  pid_t process_group = 0;
};

// Looks at other processes of this user (Linux: /proc). A macOS port answers the same from libproc.
class ProcessInspector {
 public:
  virtual ~ProcessInspector() = default;
  // Any thread. The identity of a live process; nothing when it is gone, a zombie or unreadable.
  virtual std::optional<ProcessIdentity> identify(pid_t pid) const = 0;
  // Any thread. Whether any live (not zombie) process is in the process group.
  virtual bool group_alive(pid_t group) const = 0;
};

}  // namespace orvane
