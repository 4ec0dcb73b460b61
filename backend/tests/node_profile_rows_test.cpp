// The page's commands for the node's profile file, dispatched through a command table as the window
// dispatches them, and read back by the node's own code and by `orvane node configure`.
#include "node/node_profile_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/lanes.h"
#include "harness_client.h"
#include "node/agent_arguments.h"
#include "node/node_profile_store.h"
#include "orvane/build_settings.h"
#include "temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// The configuration folder where the app looks with XDG_CONFIG_HOME=<home>/config.
class ConfigFolderPaths final : public PathService {
 public:
  explicit ConfigFolderPaths(fs::path config_dir) : config_dir_(std::move(config_dir)) {}
  Result<fs::path> app_data_dir() const override { return make_error("no data directory"); }
  Result<fs::path> app_config_dir() const override { return config_dir_; }
  std::optional<fs::path> resource_dir() const override { return {}; }
  std::optional<fs::path> executable_dir() const override { return {}; }
  std::optional<fs::path> development_dir() const override { return {}; }

 private:
  fs::path config_dir_;
};

// A profile as the page holds it: both keys, and members only the page reads.
Json page_profile() {
  return Json::parse(R"({
    "id": "provider-local", "name": "本地供应配置", "apiKey": "qtp-page-secret-1234",
    "modelCode": "qwen3.8:27b", "apiFormat": "vllm", "baseUrl": "http://127.0.0.1:8000",
    "runtimeModelId": "Qwen/Qwen3.8-27B", "runtimeApiKey": "rt-page-secret", "nodeName": "rack-9",
    "providerBaseUrl": "https://provider.example", "relayWsUrl": "wss://relay.example",
    "statePath": "/d/provider-agent-state.json", "logLevel": "", "p2pEnabled": true,
    "maxP2pConnections": 8, "maxTotalConcurrency": 2, "supervisorControlPath": "/d/provider-agent-control.json",
    "autoRestart": true, "language": "en"
  })");
}

Json without_page_keys(Json record) {
  record.erase("apiKey");
  record.erase("runtimeApiKey");
  return record;
}

class NodeProfileRowsTest : public ::testing::Test {
 protected:
  // Dispatches and waits for the one answer.
  CommandReply call(const std::string& name, const Json& args) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answered = promise->get_future();
    table_.dispatch(name, &args,
                    Answer([promise](CommandReply reply) { promise->set_value(std::move(reply)); }));
    CommandReply reply = answered.get();
    lanes_.wait_idle();
    return reply;
  }
  CommandReply store(const Json& profile) {
    return call("provider_store_node_profile", {{"profile", profile}});
  }

  fs::path profile_file() const { return config_dir_ / std::string(node::kNodeProfileFileName); }

  TempDir home_;
  fs::path config_dir_ = home_ / "config" / std::string(build_settings::kAppIdentifier);
  ConfigFolderPaths paths_{config_dir_};
  Lanes lanes_;
  CommandTable table_{node::node_profile_command_rows(paths_), lanes_};
};

TEST_F(NodeProfileRowsTest, WritesTheProfileWithoutKeysForTheNodeToRunAndPrint) {
  const CommandReply stored = store(page_profile());
  ASSERT_TRUE(stored.ok) << stored.body;
  EXPECT_EQ(stored.body, "null");
  const std::string text = read_file(profile_file());
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;

  // The node reads it back and builds its agent's arguments from it, with the keys from its own store.
  auto read = node::read_node_profile(config_dir_);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, without_page_keys(page_profile()));
  node::NodeProfile profile = node::node_profile_from_json(**read);
  profile.api_key = "qtp-node-key";
  auto args = node::build_agent_args(profile, node::resolve_control_path(profile));
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(*args, (std::vector<std::string>{"start",
                                             "--api-key",
                                             "qtp-node-key",
                                             "--model",
                                             "qwen3.8:27b",
                                             "--api-format",
                                             "vllm",
                                             "--base-url",
                                             "http://127.0.0.1:8000",
                                             "--runtime-model-id",
                                             "Qwen/Qwen3.8-27B",
                                             "--node-name",
                                             "rack-9",
                                             "--provider-base-url",
                                             "https://provider.example",
                                             "--relay-ws-url",
                                             "wss://relay.example",
                                             "--state-path",
                                             "/d/provider-agent-state.json",
                                             "--p2p-enabled",
                                             "--max-p2p-connections",
                                             "8",
                                             "--max-total-concurrency",
                                             "2",
                                             "--supervisor-control-path",
                                             "/d/provider-agent-control.json"}));

  // A window that finds the file takes this record.
  const CommandReply loaded = call("provider_load_node_profile", Json::object());
  ASSERT_TRUE(loaded.ok) << loaded.body;
  EXPECT_EQ(Json::parse(loaded.body), without_page_keys(page_profile()));

#if ORVANE_HAVE_GTK
  // `orvane node configure` prints it as it is, with no keys stored (no Secret Service, no key file).
  const std::string command = "env -i PATH=/usr/bin:/bin LANG=C HOME=" + home_.path().string() +
                              " XDG_CONFIG_HOME=" + (home_ / "config").string() + " " +
                              testing::bin_path("orvane") + " node configure >" + (home_ / "out").string() +
                              " 2>" + (home_ / "err").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(home_ / "err");
  Json printed = without_page_keys(page_profile());
  printed["apiKey"] = "";
  printed["runtimeApiKey"] = "";
  EXPECT_EQ(Json::parse(read_file(home_ / "out")), printed);
  EXPECT_EQ(read_file(home_ / "err"), "");
#endif
}

// The file is replaced in one step: a reader holding the old file still sees the whole old record, and no
// temporary file stays behind.
TEST_F(NodeProfileRowsTest, ReplacesTheFileWhole) {
  ASSERT_TRUE(store(page_profile()).ok);
  const std::string first = read_file(profile_file());
  fs::create_hard_link(profile_file(), home_ / "held-by-a-reader.json");
  Json second = page_profile();
  second["nodeName"] = "rack-10";
  ASSERT_TRUE(store(second).ok);
  EXPECT_EQ(read_file(home_ / "held-by-a-reader.json"), first);
  EXPECT_EQ(Json::parse(read_file(profile_file())), without_page_keys(second));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(config_dir_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{std::string(node::kNodeProfileFileName)});
}

// A folder that cannot be made, or a file that cannot be replaced, is an error naming the place; nothing is
// written. (The tests run as root at times, so modes would not stop a write.)
TEST_F(NodeProfileRowsTest, AnUnwritablePlaceIsAnErrorNamingIt) {
  fs::create_directories(config_dir_.parent_path());
  testing::write_file(config_dir_, "a file where the folder belongs");
  CommandReply refused = store(page_profile());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.body.starts_with(config_dir_.string() + ": ")) << refused.body;
  EXPECT_EQ(refused.body.find("secret"), std::string::npos);

  fs::remove(config_dir_);
  fs::create_directories(profile_file());
  refused = store(page_profile());
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.body.starts_with(profile_file().string() + ": ")) << refused.body;
  EXPECT_TRUE(fs::is_empty(profile_file()));
  EXPECT_EQ(std::distance(fs::directory_iterator(config_dir_), fs::directory_iterator()), 1);
}

TEST_F(NodeProfileRowsTest, RefusesWhatTheNodeCouldNotRunAndReadsOnlyARecord) {
  Json unknown_framework = page_profile();
  unknown_framework["apiFormat"] = "ollama";
  const CommandReply refused = store(unknown_framework);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, node::normalize_framework("ollama").error());
  const CommandReply not_a_record = store(Json("qtp-page-secret-1234"));
  EXPECT_FALSE(not_a_record.ok);
  EXPECT_TRUE(
      not_a_record.body.starts_with("invalid args `profile` for command `provider_store_node_profile`: "))
      << not_a_record.body;
  EXPECT_EQ(not_a_record.body.find("secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(profile_file()));

  // Nothing stored answers null; a stored text that is not a record is an error; keys written into the
  // file by hand never reach the page from there.
  CommandReply loaded = call("provider_load_node_profile", Json::object());
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.body, "null");
  testing::write_file(profile_file(), "[1]");
  EXPECT_FALSE(call("provider_load_node_profile", Json::object()).ok);
  testing::write_file(profile_file(), page_profile().dump());
  loaded = call("provider_load_node_profile", Json::object());
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(Json::parse(loaded.body), without_page_keys(page_profile()));
}

}  // namespace
}  // namespace orvane
