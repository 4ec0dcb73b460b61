// Opening URLs on Linux: `xdg-open` from the search path, started and not waited for.
#include "core/start_thread.h"
#include "host/child_process.h"
#include "platform/platform.h"

namespace orvane::platform {
namespace {

class XdgUrlOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string& url) const override {
    host::ChildSpec spec;
    spec.program = "xdg-open";
    spec.search_path = true;
    spec.args = {url};
    spec.in = host::ChildInput::kNull;
    spec.out = host::ChildStream::kNull;
    auto spawned = host::spawn_child(spec);
    if (!spawned) return make_error(spawned.error());
    // Not waited for by the caller; a detached reaper keeps it from lingering as a zombie.
    pid_t pid = spawned->pid;
    start_thread([pid] { host::wait_child(pid); }).detach();
    return {};
  }
};

}  // namespace

std::unique_ptr<UrlOpener> create_url_opener() { return std::make_unique<XdgUrlOpener>(); }

}  // namespace orvane::platform
