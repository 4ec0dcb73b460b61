#pragma once

#include <type_traits>

namespace orvane {

// The kind of a failure, for code that must tell failures apart: a value of one module's error enum
// (`GatewayError`, `AgentError`, `CredentialError`, ...), or none for a failure that no caller tells apart.
// Code branches on the code, never on the error's text: the text is for people, and the page shows it as
// it is.
class ErrorCode {
 public:
  // No code.
  constexpr ErrorCode() = default;
  // Implicit, so that a code is written as its enum value: `make_error(GatewayError::kSuperseded, ...)`,
  // `result.error_code() == GatewayError::kSuperseded`.
  template <class Enum>
  requires std::is_enum_v<Enum>
  constexpr ErrorCode(Enum value) noexcept : module_(&kModule<Enum>), value_(static_cast<int>(value)) {}

  // Whether the failure has a code at all.
  constexpr explicit operator bool() const noexcept { return module_ != nullptr; }

  friend constexpr bool operator==(ErrorCode, ErrorCode) = default;

 private:
  // One address per enum: tells the modules' codes apart without a registry.
  template <class Enum>
  static constexpr char kModule = 0;

  const char* module_ = nullptr;
  int value_ = 0;
};

}  // namespace orvane
