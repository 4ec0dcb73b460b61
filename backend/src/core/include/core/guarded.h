#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "core/result.h"

namespace orvane {

inline constexpr const char* kPoisonedLockMessage = "poisoned lock: another task failed inside";

// A value behind its own mutex. A thread that leaves a locked section by an exception marks the lock broken
// ("poisoned") for the rest of the run; later lockers are refused.
template <class T>
class Guarded {
 public:
  class Lock {
   public:
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Result<Lock> lock() {
    std::unique_lock guard(mutex_);
    if (poisoned_) return make_error(kPoisonedLockMessage);
    return Lock(this, std::move(guard));
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace orvane
