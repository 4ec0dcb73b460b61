// provider_default_node_name and open_external_url through provider-harness, with controlled environments
// and stand-in "hostname" / "xdg-open" programs on the search path.
#include <dirent.h>
#include <gtest/gtest.h>

#include "harness_client.h"
#include "orvane/build_settings.h"

namespace orvane {
namespace {

using testing::Harness;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The cases show the order of the sources. A non-blank COMPUTERNAME is returned as it stands,
// blanks included. When COMPUTERNAME is blank, the trimmed output of a hostname program on PATH is
// taken even over a set HOSTNAME (case three). HOSTNAME serves when no program is found. Blank
// output and no source at all give local-provider-node. A COMPUTERNAME holding the byte 0xff is
// passed over like a missing one.
TEST(HostUtilitiesTest, DefaultNodeNameFollowsItsSources) {
  TempDir bin, empty, blank_bin;
  write_file(bin / "hostname", "#!/bin/sh\nprintf '  fake-host \\n'\n", true);
  write_file(blank_bin / "hostname", "#!/bin/sh\nprintf ' \\n\\t'\n", true);
  // env uses Harness's form, where "NAME=VALUE" sets a variable and a bare "NAME" removes it; name
  // is the expected answer.
  struct Case {
    std::vector<std::string> env;
    std::string name;
  };
  const Case cases[] = {
      {{"COMPUTERNAME=  box  ", "HOSTNAME=other", "PATH=" + empty.path().string()}, "  box  "},
      {{"COMPUTERNAME", "HOSTNAME=host-var", "PATH=" + empty.path().string()}, "host-var"},
      {{"COMPUTERNAME=   ", "HOSTNAME=host-var", "PATH=" + bin.path().string()}, "fake-host"},
      {{"COMPUTERNAME", "HOSTNAME", "PATH=" + bin.path().string()}, "fake-host"},
      {{"COMPUTERNAME", "HOSTNAME", "PATH=" + blank_bin.path().string()}, "local-provider-node"},
      {{"COMPUTERNAME", "HOSTNAME", "PATH=" + empty.path().string()}, "local-provider-node"},
      {{"COMPUTERNAME=\xff", "HOSTNAME=host-var", "PATH=" + empty.path().string()}, "host-var"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh data directory and a new harness process, so each environment is read
    // at that process's start.
    TempDir data;
    Harness harness({"--data-dir", data.path().string()}, c.env);
    // std::nullopt makes send leave out the "args" key entirely.
    EXPECT_EQ(harness.ok("provider_default_node_name", std::nullopt), c.name) << c.env[0] << " " << c.env[1];
  }
}

// Scans every numeric /proc entry for a process whose parent is `parent` and whose state is Z.
bool has_zombie_child(pid_t parent) {
  DIR* proc = ::opendir("/proc");
  bool found = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string stat = testing::read_file(fs::path("/proc") / entry->d_name / "stat");
    // The command name sits in parentheses and may itself hold blanks or ')', so parsing starts
    // after the last ')'. For example, "812 (sh) Z 640 …" yields state Z and ppid 640.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state == 'Z')
      found = true;
  }
  ::closedir(proc);
  return found;
}

TEST(HostUtilitiesTest, OpensOnlyTheDownloadPage) {
  TempDir data, bin, empty;
  const std::string url(build_settings::kDownloadPageUrl);
  const auto opened = bin / "opened.txt";
  write_file(bin / "xdg-open",
             "#!/bin/sh\necho \"$#:$1\" > \"" + opened.string() + ".tmp\"\nmv \"" + opened.string() +
                 ".tmp\" \"" + opened.string() + "\"\n",
             true);
  {
    Harness harness({"--data-dir", data.path().string()}, {"PATH=" + bin.path().string() + ":/usr/bin:/bin"});
    std::string upper_host = url;
    // Replaces the three characters after "://" with WWW; the refusal of this variant shows the
    // host is compared exactly, not without case.
    upper_host.replace(url.find("://") + 3, 3, "WWW");
    // A trailing slash, a query, one character short, a leading blank and another host are all
    // refused: only the exact address passes.
    for (const std::string& other : {url + "/", url + "?x=1", url.substr(0, url.size() - 1), upper_host,
                                     " " + url, std::string("https://example.com/docs/downloads")}) {
      EXPECT_EQ(harness.err("open_external_url", Json{{"url", other}}), "external URL is not allowed")
          << other;
    }
    // No refused address reached the opener.
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_EQ(harness.ok("open_external_url", Json{{"url", url}}), nullptr);
    // Polls for up to 6000 × 10 ms, about the same 60 seconds as kWaitLimit.
    for (int i = 0; i < 6000 && !fs::exists(opened); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // "1:" shows the opener got exactly one argument, the address.
    EXPECT_EQ(testing::read_file(opened), "1:" + url + "\n");
    // The opener is reaped although nobody waits for it.
    bool zombie = true;
    // The assignment in the condition keeps the last scan's answer for the check below.
    for (int i = 0; i < 6000 && (zombie = has_zombie_child(harness.pid())); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(zombie);
  }
  // This runs after the block, so the first harness has been shut down. With an empty PATH no
  // opener exists, and the launch failure's OS text is passed back as the error.
  Harness no_opener({"--data-dir", data.path().string()}, {"PATH=" + empty.path().string()});
  EXPECT_EQ(no_opener.err("open_external_url", Json{{"url", url}}), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvane
