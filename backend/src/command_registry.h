#pragma once

#include <functional>
#include <string>

#include "core/app.h"
#include "core/credential_store.h"
#include "core/json.h"
#include "core/worker_pool.h"
#include "provider_process/process_state.h"

namespace orvane {

// One answer to one page call: the result as JSON text, or an error text.
struct CommandReply {
  bool ok = false;
  std::string body;
};

// Called exactly once per call, from the dispatching thread (inline commands and argument failures) or from
// a worker thread (async commands).
using ReplyFn = std::function<void(CommandReply)>;

// The named commands the page may call, with their argument rules.
class CommandRegistry {
 public:
  CommandRegistry(const App& app, provider_process::ProviderProcessState& state, WorkerPool& pool,
                  CredentialStore* credentials);

  // `args` is null when the page sent no argument object at all.
  void dispatch(const std::string& name, const Json* args, ReplyFn reply);

 private:
  const App& app_;
  provider_process::ProviderProcessState& state_;
  WorkerPool& pool_;
  CredentialStore* credentials_;
};

}  // namespace orvane
