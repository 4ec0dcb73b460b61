#pragma once

#include <string_view>

namespace orvane {

// The service manager that started this process, told when the service is ready, what it does and that it
// is stopping (systemd's Type=notify on Linux). Without one every call does nothing.
class ServiceNotifier {
 public:
  virtual ~ServiceNotifier() = default;
  // Any thread. The service is up; `status` says what it does.
  virtual void ready(std::string_view status) = 0;
  // Any thread. One line for the manager's view of the service.
  virtual void status(std::string_view line) = 0;
  // Any thread. The service is stopping on request.
  virtual void stopping() = 0;
};

}  // namespace orvane
