// Headless harness: runs the real command registry and event queue over standard input and output, so
// integration tests can drive the backend with real agent processes and no window.
//
//   stdin:  {"id":N,"cmd":"NAME","args":{...}}   one per line ("args" absent: no argument object)
//   stdout: {"id":N,"ok":VALUE} | {"id":N,"err":"TEXT"} | {"event":"NAME","payload":EVENT}
//           | {"notice":{"title":"...","body":"...","onlyWhenUnattended":BOOL}}   a desktop notification
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent/agent_supervisor.h"
#include "commands/application_rows.h"
#include "commands/language_setting.h"
#include "core/app_services.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/json.h"
#include "core/lanes.h"
#include "core/process_inspector.h"
#include "core/url_opener.h"
#include "platform/login_item.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

class HarnessPaths final : public PathService {
 public:
  std::optional<fs::path> data_dir, resource, exe, dev;

  Result<fs::path> app_data_dir() const override {
    if (!data_dir) return make_error("no application data directory given (--data-dir)");
    return *data_dir;
  }
  std::optional<fs::path> resource_dir() const override { return resource; }
  std::optional<fs::path> executable_dir() const override { return exe; }
  std::optional<fs::path> development_dir() const override { return dev; }
};

std::mutex out_mutex;

void write_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Desktop notices as lines of their own, so tests see what the window would have shown.
class NoticeLines final : public NoticeSink {
 public:
  void notify(const DesktopNotice& notice) override {
    Json body = Json::object();
    body["title"] = notice.title;
    body["body"] = notice.body;
    body["onlyWhenUnattended"] = notice.only_when_unattended;
    write_line("{\"notice\":" + to_json_text(body) + "}");
  }
};

std::optional<fs::path> own_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: provider-harness --data-dir DIR [--resource-dir DIR] [--exe-dir DIR] [--dev-dir DIR]\n"
      "                        [--gateway-stall-ms N] [--gateway-total-ms N] [--gateway-max-body BYTES]\n"
      "                        [--reader-grace-ms N] [--one-shot-deadline-ms N] [--one-shot-max-bytes "
      "BYTES]\n",
      stderr);
  std::exit(2);
}

// A positive count from a flag's value.
std::uint64_t count_flag(const std::string& value) {
  std::uint64_t count = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (ec != std::errc() || end != value.data() + value.size() || count == 0) usage();
  return count;
}

}  // namespace

int main(int argc, char** argv) try {
  HarnessPaths paths;
  paths.exe = own_dir();
  // The real limits unless a test shortens them, so it need not wait them out.
  gateway::HttpsClientOptions gateway_limits;
  std::chrono::milliseconds reader_grace = agent::kReaderGrace;
  host::CaptureLimits one_shot_limits;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) usage();
    fs::path value = argv[++i];
    if (flag == "--gateway-stall-ms")
      gateway_limits.stall_timeout = std::chrono::milliseconds(count_flag(value.string()));
    else if (flag == "--gateway-total-ms")
      gateway_limits.total_timeout = std::chrono::milliseconds(count_flag(value.string()));
    else if (flag == "--gateway-max-body")
      gateway_limits.max_body_bytes = count_flag(value.string());
    else if (flag == "--reader-grace-ms")
      reader_grace = std::chrono::milliseconds(count_flag(value.string()));
    else if (flag == "--one-shot-deadline-ms")
      one_shot_limits.deadline = std::chrono::milliseconds(count_flag(value.string()));
    else if (flag == "--one-shot-max-bytes")
      one_shot_limits.max_bytes_per_stream = count_flag(value.string());
    else if (flag == "--data-dir")
      paths.data_dir = value;
    else if (flag == "--resource-dir")
      paths.resource = value;
    else if (flag == "--exe-dir")
      paths.exe = value;
    else if (flag == "--dev-dir")
      paths.dev = value;
    else
      usage();
  }

  // The texts in the chosen language, from the catalog beside the harness itself whatever --exe-dir says.
  (void)start_in_chosen_language(paths, own_dir().value_or(fs::path()));
  EventQueue events;
  NoticeLines notices;
  AppServices app(paths, events, &notices);
  auto processes = platform::create_process_inspector();
  agent::AgentSupervisor supervisor(app, *processes, reader_grace);
  Lanes lanes;
  // The real credential store, opener and login entry: they are reached only when their commands run.
  auto credentials = platform::create_credential_store();
  auto opener = platform::create_url_opener();
  auto login_item = platform::create_login_item();
  CommandTable commands(
      application_command_rows({app, supervisor, credentials.get(), *opener, login_item.get(), gateway_limits,
                                one_shot_limits, nullptr, nullptr, &lanes}),
      lanes);

  std::atomic<std::uint64_t> wakes{0};
  events.set_wake([&] {
    wakes.fetch_add(1);
    wakes.notify_one();
  });
  std::atomic<bool> done{false};
  auto flush_events = [&] {
    while (events.drain(1024, [](AppEvent& event) {
      std::string line = "{\"event\":" + to_json_text(std::string(event.name)) + ",\"payload\":";
      line += event.payload;
      line += '}';
      write_line(line);
    })) {
    }
  };
  std::thread event_writer([&] {
    for (;;) {
      auto seen = wakes.load();
      flush_events();
      if (done.load()) return;
      wakes.wait(seen);
    }
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json call;
    std::string id;
    std::string name;
    try {
      call = Json::parse(line);
      id = to_json_text(call.value("id", Json()));
      name = call.value("cmd", "");
    } catch (const std::exception& e) {
      // Not JSON, not an object, or an "id"/"cmd" of the wrong type.
      write_line("{\"id\":null,\"err\":" + to_json_text(std::string("bad harness input: ") + e.what()) + "}");
      continue;
    }
    auto args = call.find("args");
    commands.dispatch(name, args == call.end() ? nullptr : &*args, Answer([id](const CommandReply& reply) {
                        if (reply.ok)
                          write_line("{\"id\":" + id + ",\"ok\":" + reply.body + "}");
                        else
                          write_line("{\"id\":" + id + ",\"err\":" + to_json_text(reply.body) + "}");
                      }));
  }

  lanes.wait_idle();
  done.store(true);
  wakes.fetch_add(1);
  wakes.notify_one();
  event_writer.join();
  flush_events();
  (void)supervisor.flush_log(std::chrono::seconds(5));
  std::fflush(stdout);
  // Supervisor threads of a still-running agent are detached; leave without running static destructors.
  std::_Exit(0);
} catch (const std::exception& e) {
  // Set-up failures (the command table, a thread); the event writer starts after the table is built.
  std::fprintf(stderr, "provider-harness: %s\n", e.what());
  return 1;
}
