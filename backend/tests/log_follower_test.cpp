// The follower of the persistent agent log that `orvane node logs -f` and a window showing a node not its
// own share: the last lines, lines as they are appended, a rotation, an endless line, a prompt stop.
#include "node/log_follower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace orvane::node {
namespace {

namespace fs = std::filesystem;

// The lines a follower handed over, as the test thread sees them.
class FollowedLines {
 public:
  LogFollower::LinesSink sink() {
    return [this](const std::vector<std::string>& lines) {
      const std::lock_guard lock(mutex_);
      lines_.insert(lines_.end(), lines.begin(), lines.end());
      changed_.notify_all();
    };
  }
  // The lines once there are `count`, or all there are when they do not come within the limit.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

void append_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

class LogFollowerTest : public ::testing::Test {
 protected:
  fs::path log(int index = 0) const {
    return data_.path() / "logs" / (index == 0 ? "agent.log" : "agent.log." + std::to_string(index));
  }
  testing::TempDir data_;
};

TEST_F(LogFollowerTest, StartsWithTheLastLinesAcrossFilesThenHandsOverAppendedOnes) {
  append_text(log(1), "old1\nold2\n");
  append_text(log(), "new1\nnew2\n");
  FollowedLines lines;
  LogFollower follower(data_.path(), 3, lines.sink());
  EXPECT_EQ(lines.wait_for(3), (std::vector<std::string>{"old2", "new1", "new2"}));

  append_text(log(), "new3\nhalf");
  EXPECT_EQ(lines.wait_for(4).back(), "new3");
  append_text(log(), " a line\n");
  EXPECT_EQ(lines.wait_for(5).back(), "half a line");
  follower.stop();
  EXPECT_EQ(LogFollower::last_lines(data_.path(), 2), (std::vector<std::string>{"new3", "half a line"}));
}

TEST_F(LogFollowerTest, FollowsTheLogAcrossARotationAndIntoALogThatAppearsLater) {
  FollowedLines lines;
  LogFollower follower(data_.path(), 10, lines.sink());
  append_text(log(), "first\n");
  EXPECT_EQ(lines.wait_for(1), (std::vector<std::string>{"first"}));

  // The writer's rotation: the current file becomes agent.log.1, and lines go on in a new agent.log.
  append_text(log(), "last of the old file");
  fs::rename(log(), log(1));
  append_text(log(), "first of the new file\n");
  EXPECT_EQ(lines.wait_for(3),
            (std::vector<std::string>{"first", "last of the old file", "first of the new file"}));
}

TEST_F(LogFollowerTest, CutsALineThatNeverEnds) {
  FollowedLines lines;
  LogFollower follower(data_.path(), 10, lines.sink());
  const std::string piece(std::size_t{1} << 20, 'x');
  for (int i = 0; i < 4; ++i) append_text(log(), piece);
  append_text(log(), "\nnext\n");
  const std::vector<std::string> got = lines.wait_for(2);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_EQ(got[0], std::string(kMaxFollowedLineBytes, 'x'));
  EXPECT_EQ(got[1], "next");
}

// A follower waiting for a log that never comes, and one in the middle of a file, both end when asked.
TEST_F(LogFollowerTest, StopsWhenAskedWhateverItWaitsFor) {
  FollowedLines none;
  auto waiting = std::make_unique<LogFollower>(data_.path() / "nothing here", 10, none.sink());
  auto stopped = std::async(std::launch::async, [&] { waiting->stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);

  append_text(log(), "one\ntwo\n");
  FollowedLines lines;
  auto following = std::make_unique<LogFollower>(data_.path(), 10, lines.sink());
  EXPECT_EQ(lines.wait_for(2).size(), 2U);
  auto ended = std::async(std::launch::async, [&] { following.reset(); });
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Nothing is handed over after the stop.
  append_text(log(), "three\n");
  EXPECT_EQ(lines.wait_for(2).size(), 2U);
}

}  // namespace
}  // namespace orvane::node
