#pragma once

#include <memory>

#include "core/result.h"

namespace orvane::platform {

// The user's entry that starts this app when they log in: an XDG autostart entry on Linux, a login item
// on macOS. Only an entry this app wrote, starting this very executable, counts as on; an entry of
// another origin under the same name is never changed or removed.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Any thread. Whether the entry exists, is this app's and is not switched off.
  virtual Result<bool> enabled() const = 0;
  // Any thread; it touches the file system, so pages call it from a worker lane. Writes or removes the
  // entry and answers the new state.
  virtual Result<bool> set_enabled(bool enabled) const = 0;
};

// Any thread.
std::unique_ptr<LoginItem> create_login_item();

}  // namespace orvane::platform
