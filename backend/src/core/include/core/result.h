#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/error_code.h"

namespace orvane {

// A failure: the text people read (the page shows it as it is) and, when callers must tell it apart from
// other failures, its code. Branch on the code, never on the text.
struct Error {
  std::string message;
  ErrorCode code;
};

// A failure without a code.
inline Error make_error(std::string message) { return Error{std::move(message), {}}; }
// A failure of the kind `code`.
inline Error make_error(ErrorCode code, std::string message) { return Error{std::move(message), code}; }

// Either a value or one error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // The error's text.
  const std::string& error() const { return std::get<1>(data_).message; }
  // The error's code (none for a failure without one).
  ErrorCode error_code() const { return std::get<1>(data_).code; }
  // The whole error, to pass it on with its code.
  const Error& failure() const { return std::get<1>(data_); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_->message; }
  ErrorCode error_code() const { return error_->code; }
  const Error& failure() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace orvane
