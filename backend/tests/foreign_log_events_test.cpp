// A line of another node's persistent log as the window's log view gets it.
#include "node/foreign_log_events.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvane::node
