// The page's commands are described once, in config/protocol.json, from which the page's types are
// generated; the command table the backend builds must have exactly the described rows, in the same order
// and on the same lanes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agent/log_events.h"
#include "commands/application_rows.h"
#include "core/event_queue.h"
#include "core/json.h"
#include "no_paths.h"
#include "node/foreign_log_events.h"
#include "platform/platform.h"
#include "shell/status_icon.h"

namespace orvane {
namespace {

Json read_protocol_description() {
  std::ifstream file(std::string(ORVANE_SOURCE_DIR) + "/config/protocol.json");
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(text.str());
}

class NoOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string&) const override { return {}; }
};

TEST(ProtocolDescription, CommandTableRowsAreTheDescribedCommandsOnTheirLanes) {
  const Json description = read_protocol_description();
  std::vector<std::pair<std::string, std::string>> described;
  for (const auto& [name, command] : description.at("commands").items()) {
    described.emplace_back(name, command.at("lane").get<std::string>());
  }

  NoPaths paths;
  EventQueue events;
  AppServices app{paths, events};
  auto processes = platform::create_process_inspector();
  agent::AgentSupervisor supervisor{app, *processes};
  NoOpener opener;
  std::vector<std::pair<std::string, std::string>> rows;
  // The automation rows are for WebDriver-driven runs only; the page never calls them.
  for (const auto& row : application_command_rows({app, supervisor, nullptr, opener, nullptr})) {
    rows.emplace_back(row.name, row.lane.name);
  }
  EXPECT_EQ(rows, described);
}

TEST(ProtocolDescription, EventsAreTheChannelTheBackendEmitsOn) {
  const Json description = read_protocol_description();
  std::vector<std::string> described;
  for (const auto& event : description.at("events").items()) described.push_back(event.key());
  EXPECT_EQ(described, (std::vector<std::string>{std::string(agent::kProcessEventName),
                                                 std::string(node::kForeignLogEventName),
                                                 std::string(shell::kStatusIconEventName)}));
}

}  // namespace
}  // namespace orvane
