// `orvane node …` and the app's own command line, run as a user runs them: the built executable, with no
// display and a private configuration and data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness_client.h"
#include "orvane/build_settings.h"
#include "temp_dir.h"

namespace orvane {
namespace {

using testing::bin_path;
using testing::read_file;
using testing::TempDir;

#if ORVANE_HAVE_GTK
struct CommandRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `orvane` with these arguments (plain words, no quoting needed) in an environment without a display
// or session bus, in the language `lang`.
CommandRun run_orvane(const TempDir& home, const std::vector<std::string>& args,
                      const std::string& lang = "C") {
  std::string command = "env -i PATH=/usr/bin:/bin LANG=" + lang + " HOME=" + home.path().string() +
                        " XDG_CONFIG_HOME=" + (home / "config").string() +
                        " XDG_DATA_HOME=" + (home / "data").string() + " " + bin_path("orvane");
  for (const std::string& arg : args) command += " " + arg;
  command += " >" + (home / "out").string() + " 2>" + (home / "err").string();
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

TEST(NodeCommandLine, UnknownCommandsAndOptionsAreUsageErrors) {
  TempDir home;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"node"}, {"node", "frobnicate"}, {"node", "--frobnicate"}, {"frobnicate"}, {"--frobnicate"}}) {
    const CommandRun run = run_orvane(home, args, "en_US.UTF-8");
    EXPECT_EQ(run.exit_code, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_NE(run.err.find("Usage: orvane"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(run_orvane(home, {"node", "frobnicate"}, "en_US.UTF-8")
                  .err.starts_with("orvane node: unknown command frobnicate\n"));
  EXPECT_TRUE(run_orvane(home, {"--frobnicate"}, "en_US.UTF-8")
                  .err.starts_with("orvane: unknown option --frobnicate\n"));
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
#endif

}  // namespace
}  // namespace orvane
