// The page's argument object, on any bytes read as JSON, through every row of the application's command
// table. Taking the arguments either binds a job (which is dropped unrun) or fails with the "invalid args"
// text naming the command; the same arguments always get the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "commands/application_rows.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/lanes.h"
#include "no_paths.h"
#include "platform/platform.h"

namespace {

using namespace orvane;

class NoOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string&) const override { return make_error("not opened"); }
};

// One table for the whole run: the rows only take arguments here, nothing is dispatched.
struct Fixture {
  NoPaths paths;
  EventQueue events;
  AppServices app{paths, events};
  std::unique_ptr<ProcessInspector> processes = platform::create_process_inspector();
  agent::AgentSupervisor supervisor{app, *processes};
  NoOpener opener;
  Lanes lanes;
  CommandTable table{application_command_rows({app, supervisor, nullptr, opener, nullptr}), lanes};
};

void fail(const char* what, std::string_view command, const std::string& detail) {
  std::fprintf(stderr, "%s: command %.*s: %s\n", what, static_cast<int>(command.size()), command.data(),
               detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* fixture = new Fixture;
  Json args = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;

  for (const CommandRow& row : fixture->table.rows()) {
    const CommandCall call{row.name, args};
    auto first = row.prepare(call);
    auto second = row.prepare(call);
    if (first.ok() != second.ok()) fail("verdict changes between calls", row.name, "");
    if (first) continue;
    const std::string& text = first.error();
    const std::string prefix = "invalid args `";
    const std::string names_command = "` for command `" + std::string(row.name) + "`: ";
    if (!text.starts_with(prefix) || text.find(names_command) == std::string::npos)
      fail("failure is not the invalid args text", row.name, text);
    if (second.error() != text) fail("failure text changes between calls", row.name, text);
  }
  return 0;
}
