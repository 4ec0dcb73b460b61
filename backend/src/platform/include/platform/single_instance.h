#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// What a later launch hands to the running copy.
struct Activation {
  std::vector<std::string> argv;
  std::string cwd;
};

// One running copy per user and application identifier. The first copy claims it and listens; a later copy
// hands over its arguments and working directory and ends. A claim whose owner died never blocks a start.
class SingleInstance {
 public:
  enum class Outcome {
    kPrimary,      // this copy holds the claim and listens
    kHandedOver,   // another copy is running and got our activation: end with status 0
    kUnanswered,   // another copy holds the claim but did not take our activation in time: do not start
    kUnprotected,  // the check failed: run without protection
  };

  // Main thread: stops listening and releases the claim.
  virtual ~SingleInstance() = default;

  // Main thread, once, before the display is opened. `on_activate` runs on the facility's listener thread,
  // once per later launch that handed over; it should pass the work on rather than block.
  virtual Outcome check(const Activation& self, std::function<void(Activation)> on_activate) = 0;

  // Main thread: stops listening and removes the claim if it is still ours; safe to call more than once.
  virtual void release() = 0;
};

// Main thread. Creating it claims nothing yet.
std::unique_ptr<SingleInstance> create_single_instance(std::string_view app_id);

}  // namespace orvane::platform
