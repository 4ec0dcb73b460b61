// The caller's environment for the agent: variables that change how a program is loaded, or which files its
// C library reads, are refused before anything is started or created.
#include <gtest/gtest.h>

#include "agent/launch.h"
#include "harness_client.h"

namespace orvane {
namespace {

using testing::Harness;
using testing::simulator_env;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(CallerEnvironment, LoaderAndLibraryVariablesAreRefusedByName) {
  const struct {
    const char* name;
    const char* error;  // null: allowed
  } cases[] = {
      {"PROVIDER_AGENT_DESKTOP_VERSION", nullptr},
      {"PATH", nullptr},
      {"HOME", nullptr},
      {"ld_preload", nullptr},  // the loader reads upper case only
      {"XLD_PRELOAD", nullptr},
      {"MALLOC_ARENA_MAX", nullptr},
      {"LD_PRELOAD", "environment variable LD_PRELOAD is not allowed"},
      {"LD_LIBRARY_PATH", "environment variable LD_LIBRARY_PATH is not allowed"},
      {"LD_AUDIT", "environment variable LD_AUDIT is not allowed"},
      {"LD_BIND_NOW", "environment variable LD_BIND_NOW is not allowed"},
      {"LD_", "environment variable LD_ is not allowed"},
      {"GCONV_PATH", "environment variable GCONV_PATH is not allowed"},
      {"GLIBC_TUNABLES", "environment variable GLIBC_TUNABLES is not allowed"},
      {"HOSTALIASES", "environment variable HOSTALIASES is not allowed"},
      {"LOCALDOMAIN", "environment variable LOCALDOMAIN is not allowed"},
      {"RES_OPTIONS", "environment variable RES_OPTIONS is not allowed"},
      {"RESOLV_HOST_CONF", "environment variable RESOLV_HOST_CONF is not allowed"},
      {"LOCPATH", "environment variable LOCPATH is not allowed"},
      {"NLSPATH", "environment variable NLSPATH is not allowed"},
      {"MALLOC_TRACE", "environment variable MALLOC_TRACE is not allowed"},
      {"NIS_PATH", "environment variable NIS_PATH is not allowed"},
      {"GETCONF_DIR", "environment variable GETCONF_DIR is not allowed"},
      {"TMPDIR", "environment variable TMPDIR is not allowed"},
      {"TZDIR", "environment variable TZDIR is not allowed"},
      // The loader would read "LD_PRELOAD=x=" as LD_PRELOAD.
      {"LD_PRELOAD=/tmp/x.so:", "environment variable name LD_PRELOAD=/tmp/x.so: is not valid"},
      {"A=B", "environment variable name A=B is not valid"},
      {"", "environment variable name  is not valid"},
  };
  for (const auto& c : cases) {
    auto checked =
        agent::check_caller_environment({{"PROVIDER_AGENT_DESKTOP_VERSION", "0.6.2"}, {c.name, "value"}});
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

// Through the real command table: nothing is started, no file or folder is made, no event is sent; the
// page's own variables still reach the agent.
TEST(CallerEnvironment, StartAndOneShotRunsStartNothing) {
  TempDir data;
  Harness harness({"--data-dir", data.path().string()}, {simulator_env()});
  Json start{{"request",
              {{"args", {"start", "--state-path", "state/provider-agent-state.json"}},
               {"env", {{"PROVIDER_AGENT_DESKTOP_VERSION", "0.6.2"}, {"LD_PRELOAD", "/tmp/evil.so"}}},
               {"controlPath", "control/provider-agent-control.json"}}}};
  EXPECT_EQ(harness.err("provider_start", start), "environment variable LD_PRELOAD is not allowed");
  Json run{{"request", {{"args", {"--version"}}, {"env", {{"GCONV_PATH", "/tmp"}}}}}};
  EXPECT_EQ(harness.err("provider_run_command", run), "environment variable GCONV_PATH is not allowed");
  EXPECT_EQ(harness.ok("provider_process_snapshot")["status"], "idle");
  EXPECT_TRUE(fs::is_empty(data.path()));
  EXPECT_TRUE(harness.events().empty());

  Json allowed{
      {"request", {{"args", {"--version"}}, {"env", {{"PROVIDER_AGENT_DESKTOP_VERSION", "0.6.2"}}}}}};
  EXPECT_EQ(harness.ok("provider_run_command", allowed)["exitCode"], 0);
}

}  // namespace
}  // namespace orvane
