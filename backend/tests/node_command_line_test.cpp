// `orvane node …` and the app's own command line, run as a user runs them: the built executable, with no
// display and a private configuration and data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "harness_client.h"
#include "orvane/build_settings.h"
#include "temp_dir.h"

namespace orvane {
namespace {

using testing::bin_path;
using testing::Harness;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

#if ORVANE_HAVE_GTK
struct CommandRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `orvane` with these arguments (plain words, no quoting needed) in an environment without a display
// or session bus, in the language `lang`, with `input` on its standard input.
CommandRun run_orvane(const TempDir& home, const std::vector<std::string>& args,
                      const std::string& lang = "C", const std::string& input = "") {
  write_file(home / "in", input);
  std::string command = "env -i PATH=/usr/bin:/bin LANG=" + lang + " HOME=" + home.path().string() +
                        " XDG_CONFIG_HOME=" + (home / "config").string() +
                        " XDG_DATA_HOME=" + (home / "data").string() + " " + bin_path("orvane");
  for (const std::string& arg : args) command += " " + arg;
  command += " <" + (home / "in").string() + " >" + (home / "out").string() + " 2>" + (home / "err").string();
  const int status = std::system(command.c_str());
  CommandRun run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_file(home / "out");
  run.err = read_file(home / "err");
  return run;
}

TEST(NodeCommandLine, NodeHelpInBothLanguages) {
  TempDir home;
  const CommandRun english = run_orvane(home, {"node", "--help"}, "en_US.UTF-8");
  EXPECT_EQ(english.exit_code, 0);
  EXPECT_TRUE(english.out.starts_with("Usage: orvane node COMMAND [OPTION]...\n")) << english.out;
  EXPECT_EQ(english.err, "");
  const CommandRun chinese = run_orvane(home, {"node", "-h"});
  EXPECT_EQ(chinese.exit_code, 0);
  EXPECT_TRUE(chinese.out.starts_with("用法：orvane node 命令 [选项]...\n")) << chinese.out;
}

// Only the node's commands: any other argument of the app belongs to a window launch, which hands it to the
// running copy (the window tests).
TEST(NodeCommandLine, UnknownCommandsAndOptionsAreUsageErrors) {
  TempDir home;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"node"}, {"node", "frobnicate"}, {"node", "--frobnicate"}}) {
    const CommandRun run = run_orvane(home, args, "en_US.UTF-8");
    EXPECT_EQ(run.exit_code, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_NE(run.err.find("Usage: orvane"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(run_orvane(home, {"node", "frobnicate"}, "en_US.UTF-8")
                  .err.starts_with("orvane node: unknown command frobnicate\n"));
}

TEST(NodeCommandLine, AppHelpAndVersionWithoutADisplay) {
  TempDir home;
  const CommandRun help = run_orvane(home, {"--help"}, "en_US.UTF-8");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("  node "), std::string::npos) << help.out;
  const CommandRun version = run_orvane(home, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "orvane " + std::string(build_settings::kVersion) + "\n");
}

// The node's configuration folder and its two files under the private XDG_CONFIG_HOME.
std::filesystem::path node_config(const TempDir& home) {
  return home / "config" / std::string(build_settings::kAppIdentifier);
}

TEST(NodeCommandLine, ConfigureWritesTheProfileAndKeepsKeysInAPrivateFile) {
  TempDir home;
  const CommandRun first = run_orvane(
      home,
      {"node", "configure", "--model", "qwen3.5:9b", "--api-format", " OMLX", "--base-url=http://h:1",
       "--node-name", "rack-7", "--log-level", "debug", "--max-total-concurrency", "2", "--p2p-enabled",
       "--api-key-stdin", "--runtime-api-key-stdin"},
      "en_US.UTF-8", "qtp-secret-key-1234\nrt-key\n");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // No Secret Service here: the keys go to a file only the user may read, and the user is told where.
  const std::filesystem::path key_file = node_config(home) / "node-keys.json";
  EXPECT_EQ(first.err, "warning: no Secret Service is reachable; the keys are kept in " + key_file.string() +
                           ", readable by you only\n");
  struct stat info {};
  ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const Json profile = Json::parse(read_file(node_config(home) / "node-profile.json"));
  EXPECT_EQ(profile["modelCode"], "qwen3.5:9b");
  EXPECT_EQ(profile["apiFormat"], "omlx");
  EXPECT_EQ(profile["baseUrl"], "http://h:1");
  EXPECT_EQ(profile["runtimeModelId"], "mlx-community/Qwen3.5-9B-MLX-8bit");
  EXPECT_EQ(profile["nodeName"], "rack-7");
  EXPECT_EQ(profile["logLevel"], "debug");
  EXPECT_EQ(profile["maxTotalConcurrency"], 2);
  EXPECT_EQ(profile["p2pEnabled"], true);
  EXPECT_EQ(
      profile["statePath"],
      (home / "data" / std::string(build_settings::kAppIdentifier) / "provider-agent-state.json").string());
  EXPECT_FALSE(profile.contains("apiKey"));
  EXPECT_EQ(read_file(node_config(home) / "node-profile.json").find("secret"), std::string::npos);

  // Without options: the stored profile, keys masked; the warning is not repeated.
  const CommandRun shown = run_orvane(home, {"node", "configure"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  const Json printed = Json::parse(shown.out);
  EXPECT_EQ(printed["apiKey"], "********1234");
  EXPECT_EQ(printed["runtimeApiKey"], "********");
  EXPECT_EQ(printed["nodeName"], "rack-7");
  EXPECT_EQ(shown.out.find("secret"), std::string::npos);

  // As in the form: another framework brings its default URL and the model's runtime id for it; a model
  // that is not built in leaves the runtime id to the agent; what the same command sets stands.
  struct FormRuleCase {
    std::vector<std::string> options;
    const char* base_url;
    const char* runtime_model_id;
  };
  for (const FormRuleCase& c : std::vector<FormRuleCase>{
           {{"--api-format", "vllm"}, "http://127.0.0.1:8000", "Qwen/Qwen3.5-9B"},
           {{"--model", "llama9:70b"}, "http://127.0.0.1:8000", ""},
           {{"--model", "gemma4:26b", "--api-format", "lmstudio", "--runtime-model-id", "my-gemma"},
            "http://127.0.0.1:1234",
            "my-gemma"},
           {{"--api-format", "llama.cpp", "--base-url", "http://gpu-box:9000"},
            "http://gpu-box:9000",
            "google/gemma-4-26B-A4B-it"},
       }) {
    std::vector<std::string> args = {"node", "configure"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandRun changed = run_orvane(home, args);
    ASSERT_EQ(changed.exit_code, 0) << changed.err;
    const Json record = Json::parse(read_file(node_config(home) / "node-profile.json"));
    EXPECT_EQ(record["baseUrl"], c.base_url) << c.options[1];
    EXPECT_EQ(record["runtimeModelId"], c.runtime_model_id) << c.options[1];
  }
}

TEST(NodeCommandLine, ConfigureRefusesABadValueAndWritesNothing) {
  TempDir home;
  ASSERT_EQ(run_orvane(home, {"node", "configure", "--node-name", "a"}).exit_code, 0);
  const std::string before = read_file(node_config(home) / "node-profile.json");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--node-name", "b", "--api-format", "ollama"},
                                             {"--node-name", "b", "--max-total-concurrency", "3"},
                                             {"--node-name", "b", "--max-p2p-connections", "many"},
                                             {"--node-name", "b", "--log-level", "loud"}}) {
    std::vector<std::string> command = {"node", "configure"};
    command.insert(command.end(), args.begin(), args.end());
    const CommandRun run = run_orvane(home, command, "en_US.UTF-8");
    EXPECT_EQ(run.exit_code, 1) << args.back();
    EXPECT_TRUE(run.err.starts_with("orvane node configure: ")) << run.err;
    EXPECT_NE(run.err.find(args.back() == "ollama" ? "isn't supported" : args.back()), std::string::npos)
        << run.err;
  }
  // A key on the command line or an unknown option is a usage error.
  EXPECT_EQ(run_orvane(home, {"node", "configure", "--node-name", "b", "--api-key", "qtp-x"}).exit_code, 2);
  EXPECT_EQ(run_orvane(home, {"node", "configure", "--node-name", "b", "--colour", "red"}).exit_code, 2);
  EXPECT_EQ(read_file(node_config(home) / "node-profile.json"), before);
  EXPECT_FALSE(std::filesystem::exists(node_config(home) / "node-keys.json"));
}

// A window's run of the simulated agent, recorded where `orvane node` with this home looks.
Harness window_run(const TempDir& home) {
  return Harness({"--data-dir", (home / "data" / std::string(build_settings::kAppIdentifier)).string()},
                 {testing::simulator_env()});
}

Json node_sim_start() {
  return testing::start_request({"start", "--api-key", "qtp-node-test", "--model", "qwen3.8:27b",
                                 "--supervisor-control-path", "provider-agent-control.json"});
}

TEST(NodeCommandLine, StatusAndStopFindTheNodeAWindowRuns) {
  TempDir home;
  const CommandRun none = run_orvane(home, {"node", "status", "--json"});
  EXPECT_EQ(none.exit_code, 3);
  const Json nothing = Json::parse(none.out);
  EXPECT_EQ(nothing["status"], "stopped");
  EXPECT_EQ(nothing["pid"], nullptr);
  EXPECT_EQ(run_orvane(home, {"node", "stop"}).exit_code, 1);

  Harness harness = window_run(home);
  const Json started = harness.ok("provider_start", node_sim_start());
  ASSERT_EQ(started["status"], "running");
  const CommandRun running = run_orvane(home, {"node", "status", "--json"});
  EXPECT_EQ(running.exit_code, 0) << running.err;
  const Json status = Json::parse(running.out);
  EXPECT_EQ(status["status"], "running");
  EXPECT_EQ(status["pid"], started["pid"]);
  EXPECT_EQ(status["owner"], "window");
  EXPECT_TRUE(status["startedAt"].is_string());
  EXPECT_TRUE(status.contains("runtimeState"));
  const CommandRun text = run_orvane(home, {"node", "status"}, "en_US.UTF-8");
  EXPECT_TRUE(text.out.starts_with("A node runs (PID " + std::to_string(started["pid"].get<int>())))
      << text.out;

  // The stop request goes through the agent's own control file; the command returns once it is gone.
  const CommandRun stopped = run_orvane(home, {"node", "stop"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
  ASSERT_GE(harness.wait_type("exited"), 0);
  EXPECT_EQ(harness.ok("provider_process_snapshot", std::nullopt)["stopReason"], "cli_stop");
  EXPECT_EQ(run_orvane(home, {"node", "status"}).exit_code, 3);

  // --force ends it with signals, as the window's forced stop does.
  const std::size_t from = harness.events().size();
  ASSERT_EQ(harness.ok("provider_start", node_sim_start())["status"], "running");
  const CommandRun forced = run_orvane(home, {"node", "stop", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  ASSERT_GE(harness.wait_type("exited", from), 0);
  EXPECT_EQ(run_orvane(home, {"node", "status"}).exit_code, 3);
}

// Appends `text` to the file, as the log's writer does.
void append_to(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::app | std::ios::binary);
  file << text;
}

bool wait_for_text(const std::filesystem::path& path, const std::string& text) {
  for (auto limit = std::chrono::steady_clock::now() + testing::kWaitLimit;
       std::chrono::steady_clock::now() < limit; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (read_file(path).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(NodeCommandLine, LogsPrintsTheLastLinesAndFollowsAcrossARotation) {
  TempDir home;
  const std::filesystem::path logs = home / "data" / std::string(build_settings::kAppIdentifier) / "logs";
  std::filesystem::create_directories(logs);
  write_file(logs / "agent.log.1", "old1\nold2\nold3\n");
  write_file(logs / "agent.log", "new1\nnew2\n");
  EXPECT_EQ(run_orvane(home, {"node", "logs", "-n", "3"}).out, "old3\nnew1\nnew2\n");
  EXPECT_EQ(run_orvane(home, {"node", "logs"}).out, "old1\nold2\nold3\nnew1\nnew2\n");
  EXPECT_EQ(run_orvane(home, {"node", "logs", "-n", "x"}).exit_code, 2);

  // -f: the lines that follow, through a rotation, until SIGINT.
  const std::string out = (home / "follow.out").string();
  const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
  const std::string data = "XDG_DATA_HOME=" + (home / "data").string();
  const std::string program = bin_path("orvane");
  std::vector<const char*> argv = {program.c_str(), "node", "logs", "-n", "1", "-f", nullptr};
  std::vector<const char*> envp = {"LANG=C", config.c_str(), data.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()),
                          const_cast<char* const*>(envp.data())),
            0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_TRUE(wait_for_text(out, "new2\n"));
  append_to(logs / "agent.log", "new3\n");
  EXPECT_TRUE(wait_for_text(out, "new3\n"));
  // The writer's last lines before it rotates, then the new file.
  append_to(logs / "agent.log", "new4\n");
  std::filesystem::rename(logs / "agent.log.1", logs / "agent.log.2");
  std::filesystem::rename(logs / "agent.log", logs / "agent.log.1");
  append_to(logs / "agent.log", "after1\n");
  EXPECT_TRUE(wait_for_text(out, "after1\n"));
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(out), "new2\nnew3\nnew4\nafter1\n");
}
#endif

}  // namespace
}  // namespace orvane
