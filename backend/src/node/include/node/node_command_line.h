#pragma once
// `orvane node …`: the node's commands on the command line, answered without a display.
#include <string>
#include <vector>

#include "core/app_services.h"
#include "core/credential_store.h"
#include "core/process_inspector.h"
#include "core/service_notifier.h"

namespace orvane::node {

// Exit codes of the command line: success, a failure, a usage error.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What the node's commands reach of the platform.
struct NodeEnvironment {
  const PathService& paths;
  const ProcessInspector& processes;
  // Null on a system without a credential store.
  CredentialStore* credentials = nullptr;
  // Null: no service manager waits for word from `orvane node run`.
  ServiceNotifier* service = nullptr;
};

// Runs `orvane node` with the arguments after "node" and answers its exit code; what it prints goes to
// standard output, errors and usage mistakes to standard error. Main thread, before any other thread
// starts.
int run_node_command(const std::vector<std::string>& args, const NodeEnvironment& environment);

// The usage of `orvane node`, in the current language. Any thread.
std::string node_usage();

}  // namespace orvane::node
