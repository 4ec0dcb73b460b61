#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace orvane {

template <class Signature>
class UniqueFunction;

// A callable that may own move-only state (an `Answer`, a handle), which `std::function` cannot hold. Not
// copyable; calling an empty one is a programming error.
template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  // Converts like std::function. The requires clause keeps copies and moves away from this constructor,
  // which bugprone-forwarding-reference-overload (it reads only enable_if) does not see.
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, UniqueFunction> && std::is_invocable_r_v<R, F&, Args...>)
      UniqueFunction(F&& fn)  // NOLINT(google-explicit-constructor,bugprone-forwarding-reference-overload)
      : callable_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(fn))) {}

  UniqueFunction(UniqueFunction&&) noexcept = default;
  UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

  explicit operator bool() const { return callable_ != nullptr; }
  R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Holder final : Callable {
    explicit Holder(F fn) : fn(std::move(fn)) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };

  std::unique_ptr<Callable> callable_;
};

}  // namespace orvane
