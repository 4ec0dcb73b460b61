// systemd's readiness protocol through libsystemd's own sd_notify(3), loaded at run time: the package needs
// no libsystemd at build time, and a system without systemd runs the node all the same.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace orvane::platform {
namespace {

using SdNotify = int (*)(int unset_environment, const char* state);

class QuietNotifier final : public ServiceNotifier {
 public:
  void ready(std::string_view /*status*/) override {}
  void status(std::string_view /*line*/) override {}
  void stopping() override {}
};

class SystemdNotifier final : public ServiceNotifier {
 public:
  SystemdNotifier(void* library, SdNotify notify) : library_(library), notify_(notify) {}
  ~SystemdNotifier() override { ::dlclose(library_); }
  SystemdNotifier(const SystemdNotifier&) = delete;
  SystemdNotifier& operator=(const SystemdNotifier&) = delete;

  void ready(std::string_view status) override { send("READY=1\nSTATUS=" + one_line(status)); }
  void status(std::string_view line) override { send("STATUS=" + one_line(line)); }
  void stopping() override { send("STOPPING=1"); }

 private:
  // A new line would start another assignment of the protocol.
  static std::string one_line(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
  }
  // The manager's word is a courtesy: a failure to deliver it never stops the service.
  void send(const std::string& state) const { static_cast<void>(notify_(0, state.c_str())); }

  void* library_;
  SdNotify notify_;
};

}  // namespace

std::unique_ptr<ServiceNotifier> create_service_notifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return std::make_unique<QuietNotifier>();
  void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::make_unique<QuietNotifier>();
  auto* notify = reinterpret_cast<SdNotify>(::dlsym(library, "sd_notify"));
  if (notify == nullptr) {
    ::dlclose(library);
    return std::make_unique<QuietNotifier>();
  }
  return std::make_unique<SystemdNotifier>(library, notify);
}

}  // namespace orvane::platform
