#include "history/history_recorder.h"

#include <string>
#include <utility>

#include "minute_ticker.h"

namespace orvane::history {

// The way into the lane: a record waits there unless too many already do.
class HistoryRecorder::Inbox : public std::enable_shared_from_this<Inbox> {
 public:
  Inbox(Lanes& lanes, Lane lane, std::shared_ptr<NodeHistory> history, std::size_t limit,
        GpuReadingRequest read_gpus)
      : lanes_(lanes),
        lane_(lane),
        history_(std::move(history)),
        limit_(limit),
        read_gpus_(std::move(read_gpus)) {}

  // Any thread.
  void post(std::function<void(NodeHistory&)> record) {
    if (waiting_.fetch_add(1) >= limit_) {
      waiting_.fetch_sub(1);
      dropped_.fetch_add(1);
      return;
    }
    lanes_.post(lane_, [self = shared_from_this(), record = std::move(record)] {
      self->waiting_.fetch_sub(1);
      record(*self->history_);
    });
  }

  // Any thread. The heartbeat of a run that goes on, and a GPU reading to follow it.
  void post_tick(Clock::time_point at) {
    post([at, inbox = weak_from_this()](NodeHistory& history) {
      if (!history.run_active()) return;
      history.heartbeat(at);
      if (const auto alive = inbox.lock()) alive->read_gpus();
    });
  }

  std::uint64_t dropped() const { return dropped_.load(); }

 private:
  // The lane. Asks for a GPU reading and posts what it gives, thinned by the history.
  void read_gpus() {
    if (!read_gpus_) return;
    read_gpus_([inbox = weak_from_this()](const telemetry::GpuSnapshot& snapshot) {
      const auto sample = summarize(snapshot);
      const auto alive = inbox.lock();
      if (!sample || !alive) return;
      alive->post([sample = *sample](NodeHistory& history) {
        if (history.run_active()) history.gpu_sample(sample);
      });
    });
  }

  Lanes& lanes_;
  Lane lane_;
  std::shared_ptr<NodeHistory> history_;
  std::size_t limit_;
  GpuReadingRequest read_gpus_;
  std::atomic<std::size_t> waiting_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

HistoryRecorder::HistoryRecorder(Lanes& lanes, std::shared_ptr<NodeHistory> history,
                                 HistoryRecorderSettings settings)
    : now_(std::move(settings.now)),
      inbox_(std::make_shared<Inbox>(lanes, settings.lane, std::move(history), settings.backlog_limit,
                                     std::move(settings.read_gpus))) {
  // The database opens with the first record or the first read, not here: a launch that only hands over to
  // a running copy must leave the data folder untouched.
  if (settings.tick_interval.count() > 0)
    ticker_ = std::make_unique<MinuteTicker>(settings.tick_interval, [this] { tick(); });
}

HistoryRecorder::~HistoryRecorder() = default;

void HistoryRecorder::run_started(std::uint32_t pid) {
  inbox_->post([at = now_(), pid](NodeHistory& history) { history.run_started(at, pid); });
  tick();
}

void HistoryRecorder::state_reported(std::string_view status, bool accepting_requests) {
  inbox_->post([at = now_(), status = std::string(status), accepting_requests](NodeHistory& history) {
    history.state_reported(at, status, accepting_requests);
  });
}

void HistoryRecorder::task(agent::TaskChange change) {
  inbox_->post([at = now_(), change](NodeHistory& history) { history.task(at, change); });
}

void HistoryRecorder::run_ended(const agent::AgentRunEnded& end) {
  inbox_->post([at = now_(), end](NodeHistory& history) { history.run_ended(at, end); });
}

void HistoryRecorder::tick() { inbox_->post_tick(now_()); }

std::uint64_t HistoryRecorder::records_dropped_waiting() const { return inbox_->dropped(); }

}  // namespace orvane::history
