// Another node's persistent log as the window's log view gets it: each line's event, and a burst that
// outruns the page.
#include "node/foreign_log_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/event_queue.h"
#include "no_paths.h"
#include "node/log_follower.h"
#include "temp_dir.h"

namespace orvane::node {
namespace {

TEST(ForeignLogEvents, KeepsTheStreamAndDropsTheTimeOfEachLine) {
  EXPECT_EQ(foreign_log_event_text("2026-01-02T03:04:05.678+08:00 stderr relay: \"lost\""),
            R"({"stream":"stderr","line":"relay: \"lost\""})");
  EXPECT_EQ(foreign_log_event_text("2026-01-02T03:04:05.678+08:00 system agent exited"),
            R"({"stream":"system","line":"agent exited"})");
  // A line of another shape, and bytes that are no UTF-8, are shown as they are.
  EXPECT_EQ(foreign_log_event_text("written by hand"), R"({"stream":"system","line":"written by hand"})");
  EXPECT_EQ(foreign_log_event_text("t stdout \xff"), "{\"stream\":\"stdout\",\"line\":\"\xEF\xBF\xBD\"}");
}

std::string followed_line(int n) { return "2026-01-02T03:04:05.678+08:00 stdout line " + std::to_string(n); }
std::string shown_line(int n) { return R"({"stream":"stdout","line":"line )" + std::to_string(n) + R"("})"; }

std::vector<std::string> drain_payloads(EventQueue& queue) {
  std::vector<std::string> out;
  while (queue.drain(1000, [&](AppEvent& e) { out.emplace_back(e.payload); })) {
  }
  return out;
}

TEST(ForeignLogDelivery, ABurstThatOutrunsThePageEndsWithOneNoticeAndItsNewestLines) {
  NoPaths paths;
  EventQueue queue(EventBacklogLimits{.shed_events = 8, .shed_bytes = 1 << 20});
  const AppServices app(paths, queue);
  ForeignLogDelivery delivery(app);

  std::vector<std::string> burst(1000);
  for (int n = 0; n < 1000; ++n) burst[n] = followed_line(n);
  delivery.deliver(burst);
  // The page has not taken anything yet: a quiet poll sends nothing more.
  delivery.deliver({});
  std::vector<std::string> shown = drain_payloads(queue);
  std::vector<std::string> expected(7);
  for (int n = 0; n < 7; ++n) expected[n] = shown_line(n);
  EXPECT_EQ(shown, expected);

  // Caught up: the next quiet poll sends how many were left out, then the newest lines in order.
  delivery.deliver({});
  shown = drain_payloads(queue);
  ASSERT_EQ(shown.size(), 1 + ForeignLogDelivery::kHeldLines);
  // "Output came too fast; 493 lines were left out." in the process's language.
  EXPECT_TRUE(shown.front().starts_with(R"({"stream":"system","line":")") &&
              shown.front().find(" 493 ") != std::string::npos)
      << shown.front();
  EXPECT_EQ(shown[1], shown_line(500));
  EXPECT_EQ(shown.back(), shown_line(999));

  // Keeping up again: lines go straight through, with no notice.
  delivery.deliver({followed_line(1000)});
  EXPECT_EQ(drain_payloads(queue), std::vector<std::string>{shown_line(1000)});
}

TEST(ForeignLogDelivery, TheLastLineOfABurstReachesAPageThatTakesItsTimeWithoutAnotherLineAfterIt) {
  testing::TempDir data;
  const std::filesystem::path log = data.path() / "logs" / "agent.log";
  std::filesystem::create_directories(log.parent_path());
  std::ofstream(log, std::ios::binary) << followed_line(-1) << '\n';
  NoPaths paths;
  EventQueue queue(EventBacklogLimits{.shed_events = 64, .shed_bytes = 1 << 20});
  const AppServices app(paths, queue);
  auto delivery = std::make_shared<ForeignLogDelivery>(app);
  LogFollower follower(data.path(), 1,
                       [delivery](const std::vector<std::string>& lines) { delivery->deliver(lines); });
  std::vector<std::string> shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The follower has read the file once it hands over its last line: the burst comes after that.
  while (shown.empty() && std::chrono::steady_clock::now() < deadline) {
    queue.drain(16, [&](AppEvent& e) { shown.emplace_back(e.payload); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(shown, std::vector<std::string>{shown_line(-1)});
  {
    std::ofstream appended(log, std::ios::binary | std::ios::app);
    for (int n = 0; n < 20000; ++n) appended << followed_line(n) << '\n';
  }
  // A page that takes a few events at a time: the burst's last line still comes, after a notice.
  while ((shown.size() == 1 || shown.back() != shown_line(19999)) &&
         std::chrono::steady_clock::now() < deadline) {
    queue.drain(16, [&](AppEvent& e) { shown.emplace_back(e.payload); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  follower.stop();
  EXPECT_EQ(shown.back(), shown_line(19999));
  // Some lines were left out, and a "system" line said so.
  EXPECT_LT(shown.size(), 1 + 20000U);
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [](const std::string& e) { return e.starts_with(R"({"stream":"system")"); }),
            shown.end());
}

}  // namespace
}  // namespace orvane::node
