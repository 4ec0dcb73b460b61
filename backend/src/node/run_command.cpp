#include "node/run_command.h"

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console_output.h"
#include "core/translation.h"
#include "node/node_run.h"
#include "node/node_run_observer.h"
#include "node_metrics_server.h"

namespace orvane::node {
namespace {

// Tells the service manager that started `run` what the node does.
class ServiceManagerObserver final : public NodeRunObserver {
 public:
  explicit ServiceManagerObserver(ServiceNotifier& notifier) : notifier_(notifier) {}
  void ready(std::uint32_t agent_pid) override {
    notifier_.ready(fill(tr("The agent runs, PID %s."), {std::to_string(agent_pid)}));
  }
  void status(std::string_view line) override { notifier_.status(line); }
  void stopping() override { notifier_.stopping(); }

 private:
  ServiceNotifier& notifier_;
};

// The run the signal handlers reach; set only while it supervises.
std::atomic<NodeRun*> g_signalled_run{nullptr};

void forward_stop_request(int) {
  if (NodeRun* run = g_signalled_run.load()) run->request_stop();
}

}  // namespace

int run_run_command(const std::vector<std::string>& args, const NodeEnvironment& environment) {
  auto usage_error = [](const std::string& problem) {
    write_text(stderr, "orvane node run: " + problem + "\n\n" + node_usage());
    return kExitUsage;
  };
  std::optional<std::string> metrics_address;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      write_text(stdout, node_usage());
      return kExitSuccess;
    }
    if (arg == "--metrics-address" || arg.starts_with("--metrics-address=")) {
      if (arg == "--metrics-address" && i + 1 == args.size())
        return usage_error(fill(tr("missing value for %s"), {arg}));
      metrics_address = arg == "--metrics-address" ? args[++i] : arg.substr(arg.find('=') + 1);
      if (auto checked = metrics::check_metrics_address(*metrics_address); !checked)
        return usage_error(checked.error());
      continue;
    }
    return usage_error(fill(tr("unknown option %s"), {arg}));
  }
  std::optional<ServiceManagerObserver> service;
  NodeRunSettings settings;
  if (environment.service != nullptr) settings.observer = &service.emplace(*environment.service);
  // Before the run, so that an address it cannot listen on stops it before any agent starts.
  std::unique_ptr<NodeMetricsServer> metrics_server;
  if (metrics_address) {
    auto started = NodeMetricsServer::start(*metrics_address);
    if (!started) {
      write_text(stderr, "orvane node run: " + started.error() + "\n");
      return kExitFailure;
    }
    metrics_server = std::move(*started);
    settings.activity_listeners.push_back(metrics_server->metrics());
    write_text(stderr, "orvane node run: " +
                           fill(tr("serving metrics at http://%s/metrics"), {metrics_server->address()}) +
                           "\n");
  }
  NodeRun run(environment, std::move(settings));
  g_signalled_run.store(&run);
  struct sigaction stop {};
  stop.sa_handler = forward_stop_request;
  ::sigemptyset(&stop.sa_mask);
  struct sigaction old_term {};
  struct sigaction old_int {};
  struct sigaction old_pipe {};
  ::sigaction(SIGTERM, &stop, &old_term);
  ::sigaction(SIGINT, &stop, &old_int);
  // A reader of the agent's lines that goes away must not end the supervision (the agent gets the default
  // back when it is spawned).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  const int code = run.run();
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  g_signalled_run.store(nullptr);
  return code;
}

}  // namespace orvane::node
