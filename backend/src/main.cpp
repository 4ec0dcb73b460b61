// Process entry: the command line's own answers (`orvane node …`, help, version), then supervisor state,
// command registry, the packaged context, the single-instance claim, then the window shell's event loop until
// the user quits.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_supervisor.h"
#include "commands/application_rows.h"
#include "commands/language_setting.h"
#include "core/app_services.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/lanes.h"
#include "core/process_inspector.h"
#include "core/product_name.h"
#include "core/translation.h"
#include "core/url_opener.h"
#include "history/node_recording.h"
#include "node/node_command_line.h"
#include "orvane/build_settings.h"
#include "platform/login_item.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "shell/app_context.h"
#include "shell/window_shell.h"
#include "telemetry/telemetry_rows.h"

#if ORVANE_AUTOMATION_BUILD
#include "commands/automation_rows.h"
#endif

using namespace orvane;

namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  _exit(101);
}

// The packaged context is built on its own thread with a large stack and joined at once.
shell::AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<shell::AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{8} * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        try {
          job->context = shell::build_app_context();
        } catch (...) {
          fatal("the generated application context failed during creation");
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string app_usage() {
  return fill(tr("Usage: orvane [OPTION]\n"
                 "Opens the %s window, where a provider runs the kestrune agent.\n"
                 "Starting it again brings the running window forward.\n"
                 "\n"
                 "  -h, --help     show this help and exit\n"
                 "      --version  show the version and exit\n"),
              {tr(kProductNameText)}) +
         tr("\n"
            "Commands:\n"
            "  node           run and manage the provider node without a window\n"
            "                 (orvane node --help)\n");
}

// The command line's own answers, before anything starts: "node" with its commands (an unknown one is a
// usage error, exit code 2), "--help" and "--version". Any other argument opens the window, or is handed to
// the running copy with the rest of a later launch. Answers the exit code, or nothing when the window is to
// open.
std::optional<int> answered_command_line(int argc, char** argv, const PathService& paths) {
  if (argc > 1 && std::string(argv[1]) == "node") {
    auto credentials = platform::create_credential_store();
    auto processes = platform::create_process_inspector();
    auto service = platform::create_service_notifier();
    return node::run_node_command(std::vector<std::string>(argv + 2, argv + argc),
                                  {paths, *processes, credentials.get(), service.get()});
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print(app_usage());
      return node::kExitSuccess;
    }
    if (arg == "--version") {
      print("orvane " + std::string(build_settings::kVersion) + "\n");
      return node::kExitSuccess;
    }
  }
  return std::nullopt;
}

shell::LaunchOptions launch_options([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  shell::LaunchOptions options;
#if ORVANE_AUTOMATION_BUILD
  // Only test builds look at their arguments at all.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--automation") options.automation = true;
    if (arg == "--report-load") options.report_load = true;
  }
#endif
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // 0. The language of the app's texts, before any other thread starts; then the command line's answers.
  auto paths = platform::create_path_service();
  (void)start_in_chosen_language(*paths, paths->executable_dir().value_or(std::filesystem::path()));
  // No display, GTK or WebKit is touched before this point, so `orvane node …` works over SSH.
  if (const auto answered = answered_command_line(argc, argv, *paths)) return *answered;

  // 1. The shell with its defaults (nothing of the display is opened yet).
  const shell::LaunchOptions options = launch_options(argc, argv);
  auto window_shell = shell::create_window_shell(options);

  // 2. The managed state and what the commands reach through the services handle; desktop notices go
  // to the window shell.
  auto credentials = platform::create_credential_store();
  auto opener = platform::create_url_opener();
  auto processes = platform::create_process_inspector();
  auto login_item = platform::create_login_item();
  EventQueue events;
  AppServices app(*paths, events, window_shell.get());
  agent::AgentSupervisor supervisor(app, *processes);
  Lanes lanes;
  // The node's history records what the supervisor's runs do; the GPU lane's sampler serves both it and
  // `system_gpu_snapshot`.
  auto gpu_sampler = telemetry::make_gpu_lane_sampler();
  auto node_history =
      history::record_node_history(*paths, supervisor, lanes, telemetry::gpu_lane_reader(lanes, gpu_sampler));

  // 3. The dispatcher for page calls.
  std::vector<CommandRow> rows = application_command_rows({app,
                                                           supervisor,
                                                           credentials.get(),
                                                           *opener,
                                                           login_item.get(),
                                                           {},
                                                           {},
                                                           window_shell.get(),
                                                           window_shell.get(),
                                                           &lanes,
                                                           node_history,
                                                           gpu_sampler});
#if ORVANE_AUTOMATION_BUILD
  if (options.automation) {
    for (auto& row : automation_command_rows(app, window_shell.get())) rows.push_back(std::move(row));
  }
#endif
  const CommandTable commands(std::move(rows), lanes);

  // 4. The packaged application context.
  const shell::AppContext context = build_context_on_large_stack();

  // A later launch: live log delivery again, and the window comes forward. Failures are ignored.
  auto show_main_window = [&] {
    (void)supervisor.set_log_visible(true);
    window_shell->present_window(context.window.label);
  };

  // 5. The single-instance check, before the display is opened: a later launch from a terminal without one
  // still hands over. The running copy's activations arrive on their own lane.
  auto instance = platform::create_single_instance(build_settings::kAppIdentifier);
  platform::Activation self;
  for (int i = 0; i < argc; ++i) self.argv.emplace_back(argv[i]);
  std::error_code ec;
  self.cwd = std::filesystem::current_path(ec).string();
  switch (instance->check(
      self, [&](const platform::Activation&) { lanes.post(kActivationLane, show_main_window); })) {
    case platform::SingleInstance::Outcome::kHandedOver:
      std::fflush(stdout);
      _exit(0);
    case platform::SingleInstance::Outcome::kUnanswered:
      // Two copies must never share the web view's storage.
      fatal(std::string(tr(kProductNameText)) +
            " is already running but did not answer; not starting a second copy");
    case platform::SingleInstance::Outcome::kPrimary:
    case platform::SingleInstance::Outcome::kUnprotected:
      break;
  }

  // 6. Run the shell.
  shell::ShellHooks hooks;
  hooks.dispatch = [&](const std::string& name, const Json* args, Answer answer) {
    commands.dispatch(name, args, std::move(answer));
  };
  hooks.events = &events;
  hooks.web_data_dir = [&]() -> Result<std::string> {
    auto dir = paths->app_data_dir();
    if (!dir) return make_error(dir.error());
    return dir->string();
  };
  auto result = window_shell->run(context, std::move(hooks));
  if (!result) {
    instance->release();
    fatal("error while running " + std::string(tr(kProductNameText)) + ": " + result.error());
  }

  // 7. The run ended: release the claim and end at once. Worker and supervisor threads are not waited for,
  // and a running agent is left to itself; what it printed so far is in the log file.
  instance->release();
  (void)supervisor.flush_log(std::chrono::seconds(2));
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
