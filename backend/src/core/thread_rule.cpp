#include "core/thread_rule.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace orvane {

void thread_rule_broken(std::string_view method, std::string_view rule, std::thread::id owner) noexcept {
  char name[64] = "";
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
  std::ostringstream line;
  line << "thread rule broken: " << method << " runs on " << rule << " only (thread " << owner
       << "), but was entered on thread " << std::this_thread::get_id() << " \"" << name << "\"\n";
  const std::string text = line.str();
  // One write, unbuffered, before anything else can fail.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvane
