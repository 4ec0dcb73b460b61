// Rules the page states again in TypeScript run one table of cases on both sides
// (backend/tests/data/shared/, also read by the page's tests).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "agent/launch.h"
#include "agent/line_cleaning.h"
#include "core/json.h"
#include "node/agent_arguments.h"
#include "node/framework_defaults.h"

namespace orvane {
namespace {

Json read_shared_cases(const std::string& name) {
  // The table is read from the source tree, so the page's tests and these tests use the same file.
  std::ifstream file(std::string(ORVANE_SOURCE_DIR) + "/backend/tests/data/shared/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(text.str());
}

// A text of the table: its pieces joined, with the truncation count's unit in bytes.
std::string shared_case_text(const Json& pieces) {
  std::string text;
  // For example, ["ab", {"repeat":"x","times":3}, {"unit":…}] becomes "abxxxbytes".
  for (const Json& piece : pieces) {
    if (piece.is_string()) {
      text += piece.get<std::string>();
    } else if (piece.contains("unit")) {
      text += "bytes";
    } else {
      for (int i = 0; i < piece.at("times").get<int>(); ++i) text += piece.at("repeat").get<std::string>();
    }
  }
  return text;
}

TEST(SharedCases, LogLineCleaning) {
  const Json cases = read_shared_cases("log_line_cleaning.json").at("cases");
  // An empty table would pass vacuously, so at least one case is required.
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases) {
    const std::string in = shared_case_text(c.at("in"));
    // Only the first 80 characters of the input are printed on failure, because inputs can be long
    // repeats.
    EXPECT_EQ(agent::clean_log_line(in), shared_case_text(c.at("out"))) << in.substr(0, 80);
  }
}

TEST(SharedCases, DefaultControlFileName) {
  EXPECT_EQ(agent::kControlFileName,
            read_shared_cases("default_control_file.json").at("fileName").get<std::string>());
}

TEST(SharedCases, AgentArguments) {
  const Json cases = read_shared_cases("agent_arguments.json").at("cases");
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases) {
    const node::NodeProfile profile = node::node_profile_from_json(c.at("profile"));
    // A case may fix the control path; otherwise it is derived from the profile, as the launcher
    // does.
    const std::string control_path = c.contains("controlPath") ? c.at("controlPath").get<std::string>()
                                                               : node::resolve_control_path(profile);
    const auto args = node::build_agent_args(profile, control_path);
    // Cases marked as errors only require that building the arguments fails.
    if (c.value("error", false)) {
      EXPECT_FALSE(args.ok()) << c.at("name");
    } else {
      ASSERT_TRUE(args.ok()) << c.at("name") << ": " << args.error();
      EXPECT_EQ(Json(*args), c.at("args")) << c.at("name");
    }
  }
}

TEST(SharedCases, FrameworkDefaults) {
  const Json cases = read_shared_cases("framework_defaults.json");
  // The table must list exactly five frameworks with default URLs.
  ASSERT_EQ(cases.at("defaultUrls").size(), 5u);
  for (const auto& [framework, url] : cases.at("defaultUrls").items()) {
    EXPECT_EQ(node::framework_default_url(framework), url.get<std::string>()) << framework;
  }
  // A framework absent from the table, such as "ollama", has an empty default URL.
  EXPECT_EQ(node::framework_default_url("ollama"), "");
  for (const Json& c : cases.at("builtinRuntimeModelIds")) {
    const auto id = node::builtin_runtime_model_id(c.at("modelCode").get<std::string>(),
                                                   c.at("framework").get<std::string>());
    // A missing id becomes a null Json, so cases whose "id" is null expect no built-in model.
    EXPECT_EQ(id ? Json(*id) : Json(), c.at("id")) << c;
  }
}

}  // namespace
}  // namespace orvane
