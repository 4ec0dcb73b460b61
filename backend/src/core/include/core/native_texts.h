#pragma once

#include <string>
#include <vector>

// What draws texts of its own outside the page (the window's menu bar), told when the language changes.
namespace orvane {

class NativeTexts {
 public:
  virtual ~NativeTexts() = default;
  // Any thread; not waited for. Draws them again in the language of core/translation.h.
  virtual void retranslate() = 0;
  // Main thread. The menu bar's titles as drawn now, in order (automated tests read them).
  virtual std::vector<std::string> menu_titles() const = 0;
};

}  // namespace orvane
