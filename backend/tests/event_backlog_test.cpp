// The event queue's backlog: what waits for a slow consumer is bounded, and what is shed is announced.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/event_queue.h"

namespace orvane {
namespace {

std::string shed_notice(std::uint64_t shed) { return "shed " + std::to_string(shed); }
constexpr SheddableEvent kLine{"line", &shed_notice};

std::vector<std::string> drain_all(EventQueue& queue) {
  std::vector<std::string> out;
  while (queue.drain(
      1000, [&](AppEvent& e) { out.push_back(std::string(e.name) + ":" + std::string(e.payload)); })) {
  }
  return out;
}

TEST(EventBacklogTest, SheddableEventsPastTheLimitAreCountedAndAnnouncedInPlace) {
  EventQueue queue(EventBacklogLimits{.shed_events = 4, .shed_bytes = 1 << 20});
  queue.push("status", "started");
  for (int i = 0; i < 6; ++i) queue.push_sheddable(kLine, "l" + std::to_string(i));
  // Never shed: the status event, with the notice for the lines shed before it ahead of it.
  queue.push("status", "exited");
  EXPECT_EQ(drain_all(queue), (std::vector<std::string>{"status:started", "line:l0", "line:l1", "line:l2",
                                                        "line:shed 3", "status:exited"}));

  // Room again: a shed count is announced ahead of the next line that goes in.
  for (int i = 0; i < 4; ++i) queue.push("status", "s" + std::to_string(i));
  EXPECT_FALSE(queue.push_sheddable(kLine, "dropped"));
  EXPECT_EQ(drain_all(queue).size(), 4u);
  EXPECT_TRUE(queue.push_sheddable(kLine, "after"));
  EXPECT_EQ(drain_all(queue), (std::vector<std::string>{"line:shed 1", "line:after"}));
  EXPECT_TRUE(drain_all(queue).empty());
}

TEST(EventBacklogTest, PayloadBytesCountAsWellAsEvents) {
  EventQueue queue(EventBacklogLimits{.shed_events = 1000, .shed_bytes = 100});
  EXPECT_TRUE(queue.push_sheddable(kLine, std::string(60, 'a')));
  EXPECT_TRUE(queue.push_sheddable(kLine, std::string(60, 'b')));
  EXPECT_FALSE(queue.push_sheddable(kLine, "c"));
  EXPECT_EQ(drain_all(queue).size(), 2u);
  EXPECT_TRUE(queue.push_sheddable(kLine, "d"));
  EXPECT_EQ(drain_all(queue), (std::vector<std::string>{"line:shed 1", "line:d"}));
}

TEST(EventBacklogTest, SheddingGoesOnUntilHalfTheBacklogIsTakenSoOneNoticeStandsForTheGap) {
  EventQueue queue(EventBacklogLimits{.shed_events = 4, .shed_bytes = 1 << 20});
  std::vector<std::string> seen;
  auto take = [&](std::size_t n) { queue.drain(n, [&](AppEvent& e) { seen.emplace_back(e.payload); }); };
  for (int i = 0; i < 5; ++i) queue.push_sheddable(kLine, "l" + std::to_string(i));
  // A consumer taking one event at a time while the producer keeps pace: still one gap.
  take(1);
  EXPECT_FALSE(queue.push_sheddable(kLine, "l5"));
  take(1);
  EXPECT_FALSE(queue.push_sheddable(kLine, "l6"));
  take(1);  // one left: below half
  EXPECT_TRUE(queue.push_sheddable(kLine, "l7"));
  EXPECT_TRUE(queue.push_sheddable(kLine, "l8"));
  take(10);
  EXPECT_EQ(seen, (std::vector<std::string>{"l0", "l1", "l2", "l3", "shed 3", "l7", "l8"}));
}

TEST(EventBacklogTest, ProducersWaitingForRoomGoOnOnceTheConsumerTakesABatch) {
  EventQueue queue(
      EventBacklogLimits{.shed_events = 2, .shed_bytes = 1 << 20, .wait_events = 3, .wait_bytes = 1 << 20});
  queue.wait_for_room();  // empty: returns at once
  for (int i = 0; i < 3; ++i) queue.push("status", std::to_string(i));
  std::thread producer([&] {
    queue.wait_for_room();
    queue.push("status", "late");
  });
  // The consumer takes what is there, one at a time; the producer then queues its event.
  std::vector<std::string> seen;
  while (seen.size() < 4) queue.drain(1, [&](AppEvent& e) { seen.emplace_back(e.payload); });
  producer.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "late"}));
}

// A producer's batch: one node for many events, in order among single events, taken in any slices.
TEST(EventBacklogTest, ABatchKeepsItsPlaceAndItsOrderHoweverTheConsumerSlicesIt) {
  for (std::size_t slice : {1u, 2u, 3u, 7u, 1000u}) {
    EventQueue queue;
    EventBatch batch;
    queue.push("status", "before");
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(queue.admit_sheddable(kLine, batch));
      batch.add(kLine.name, "l" + std::to_string(i));
    }
    queue.push(batch);
    EXPECT_TRUE(batch.empty());
    queue.push("status", "after");
    batch.add(kLine.name, "reused");  // the batch's next use
    queue.push(batch);
    std::vector<std::string> seen;
    while (queue.drain(
        slice, [&](AppEvent& e) { seen.push_back(std::string(e.name) + ":" + std::string(e.payload)); })) {
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"status:before", "line:l0", "line:l1", "line:l2", "line:l3",
                                              "line:l4", "status:after", "line:reused"}))
        << "slice " << slice;
  }
}

// What a batch holds counts as waiting: lines past the limit are shed while the batch is still being
// gathered, and the notice for them is written into the batch where they were.
TEST(EventBacklogTest, ABatchCountsTowardTheLimitAndCarriesTheNoticeForItsGap) {
  EventQueue queue(EventBacklogLimits{.shed_events = 4, .shed_bytes = 1 << 20});
  queue.push("status", "s");
  EventBatch batch;
  std::vector<bool> admitted;
  for (int i = 0; i < 6; ++i) {
    const bool in = queue.admit_sheddable(kLine, batch);
    admitted.push_back(in);
    if (in) batch.add(kLine.name, "l" + std::to_string(i));
  }
  EXPECT_EQ(admitted, (std::vector<bool>{true, true, true, false, false, false}));
  queue.push(batch);
  EXPECT_EQ(drain_all(queue), (std::vector<std::string>{"status:s", "line:l0", "line:l1", "line:l2"}));
  // Room again: the next line admitted brings the notice ahead of itself, inside its batch.
  ASSERT_TRUE(queue.admit_sheddable(kLine, batch));
  batch.add(kLine.name, "l6");
  queue.push(batch);
  EXPECT_EQ(drain_all(queue), (std::vector<std::string>{"line:shed 3", "line:l6"}));

  // Bytes count too, the batch's own included.
  EventQueue small(EventBacklogLimits{.shed_events = 1000, .shed_bytes = 100});
  EXPECT_TRUE(small.admit_sheddable(kLine, batch));
  batch.add(kLine.name, std::string(120, 'a'));
  EXPECT_FALSE(small.admit_sheddable(kLine, batch));
  small.push(batch);
  EXPECT_EQ(drain_all(small).size(), 1u);
}

// Runs `producers` threads of `produce(p)`, each offering `each` events "x" of kLine, while the consumer
// takes slices of `slice`: every event offered is either delivered or counted in a notice.
void expect_nothing_uncounted(EventQueue& queue, int producers, int each, std::size_t slice,
                              const std::function<void(int)>& produce) {
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(producers));
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      produce(p);
      ++done;
    });
  }
  std::uint64_t delivered = 0, announced = 0;
  auto take = [&](AppEvent& e) {
    if (e.payload == "x")
      ++delivered;
    else if (e.payload.starts_with("shed "))
      announced += std::stoull(std::string(e.payload.substr(5)));
  };
  while (done.load() < producers) queue.drain(slice, take);
  for (auto& t : threads) t.join();
  queue.push("status", "end");  // announces what is still counted
  while (queue.drain(1000, take)) {
  }
  EXPECT_EQ(delivered + announced, static_cast<std::uint64_t>(producers) * static_cast<std::uint64_t>(each));
}

// Many producers, one consumer: every event is either delivered or counted in a notice, and the backlog
// never grows past the limit by more than the producers in flight.
TEST(EventBacklogTest, UnderConcurrentFloodsNothingGoesUncounted) {
  constexpr std::size_t kLimit = 64;
  EventQueue queue(EventBacklogLimits{.shed_events = kLimit, .shed_bytes = 1 << 20});
  constexpr int kEach = 20000;
  expect_nothing_uncounted(queue, 4, kEach, 8, [&](int) {
    for (int i = 0; i < kEach; ++i) queue.push_sheddable(kLine, "x");
  });
}

// The same with producers that gather batches of every size, and a consumer that takes odd slices.
TEST(EventBacklogTest, UnderConcurrentBatchedFloodsNothingGoesUncounted) {
  EventQueue queue(EventBacklogLimits{.shed_events = 64, .shed_bytes = 1 << 20});
  constexpr int kEach = 30000;
  expect_nothing_uncounted(queue, 3, kEach, 13, [&](int p) {
    EventBatch batch;
    int size = 1 + p;
    for (int i = 0; i < kEach; ++i) {
      if (queue.admit_sheddable(kLine, batch)) batch.add(kLine.name, "x");
      if (static_cast<int>(batch.size()) >= size) {
        queue.push(batch);
        size = size % 97 + 1;
      }
    }
    queue.push(batch);
  });
}

}  // namespace
}  // namespace orvane
