#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_queue.h"
#include "core/json.h"
#include "core/result.h"

namespace orvane {

// The platform's path service (XDG directories on Linux, the application bundle on macOS). Every method may
// be called from any thread.
class PathService {
 public:
  virtual ~PathService() = default;
  // Any thread. Read anew on every use; never created here.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  // Any thread. The application's configuration folder (read anew, never created here); a system without
  // one answers an error.
  virtual Result<std::filesystem::path> app_config_dir() const {
    return make_error("this system has no configuration folder for the application");
  }
  // Any thread.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // Any thread. Directory holding the running executable.
  virtual std::optional<std::filesystem::path> executable_dir() const = 0;
  // Any thread. The build-time development directory, if this build has one.
  virtual std::optional<std::filesystem::path> development_dir() const = 0;
};

// A message for the user outside the window (a desktop notification).
struct DesktopNotice {
  std::string title;
  std::string body;
  // Only while the window is hidden, minimised or not focused: a user looking at the window sees the page.
  bool only_when_unattended = false;
};

// Where desktop notices go: the window shell in the app, standard output in the harness.
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  // Any thread, any lock held; never waits for the user or the desktop.
  virtual void notify(const DesktopNotice& notice) = 0;
};

// The services handle the bridge gives to commands and the supervisor's threads: paths, the
// application-wide event channel and desktop notices. Lives for the whole process.
class AppServices {
 public:
  AppServices(const PathService& paths, EventQueue& events, NoticeSink* notices = nullptr)
      : paths_(paths), events_(events), notices_(notices) {}

  const PathService& paths() const { return paths_; }

  // Any thread. Best effort; dropped when the app has nowhere to show notices.
  void notify(const DesktopNotice& notice) const {
    if (notices_ != nullptr) notices_->notify(notice);
  }

  // Any thread, any lock held. Sends an event to every listener; never fails from the caller's point of
  // view. `event` is a constant name (it must outlive the app).
  void emit(std::string_view event, const Json& payload) const { events_.push(event, to_json_text(payload)); }
  // Any thread. Same, with the payload already serialised (hot paths such as log lines).
  void emit_text(std::string_view event, std::string_view payload_json) const {
    events_.push(event, payload_json);
  }
  // Any thread. For a producer gathering events in its own `batch`: whether one more sheddable event may
  // join it (EventQueue::admit_sheddable).
  bool admit_sheddable(const SheddableEvent& kind, EventBatch& batch) const {
    return events_.admit_sheddable(kind, batch);
  }
  // Any thread. Whether `events` more events of `bytes` payload bytes fit the listener's backlog
  // (EventQueue::has_room_for).
  bool has_event_room_for(std::size_t events, std::size_t bytes, bool catching_up) const {
    return events_.has_room_for(events, bytes, catching_up);
  }
  // Any thread, any lock held. Sends every event of `batch` in order and leaves it empty.
  void emit_batch(EventBatch& batch) const { events_.push(batch); }
  // Any thread holding no lock: waits while the listener's backlog is full (EventQueue::wait_for_room),
  // unless `give_up` is or turns true; answers whether there is room.
  bool wait_for_event_room(const std::atomic<bool>* give_up = nullptr) const {
    return events_.wait_for_room(give_up);
  }
  // Any thread. Has every `wait_for_event_room` look at its `give_up` again.
  void wake_event_room_waiters() const { events_.wake_room_waiters(); }

 private:
  const PathService& paths_;
  EventQueue& events_;
  NoticeSink* notices_;
};

}  // namespace orvane
