// Error codes: each module's enum is its own kind, codes travel with the error when it is passed on, and
// the text stays what it was.
#include "core/error_code.h"

#include <gtest/gtest.h>

#include "core/credential_store.h"
#include "core/result.h"
#include "gateway/gateway_error.h"

namespace orvane {
namespace {

enum class FirstModuleError { kBroken = 1 };
enum class SecondModuleError { kBroken = 1 };

TEST(ErrorCode, EachModulesEnumIsItsOwnKind) {
  const ErrorCode code = FirstModuleError::kBroken;
  EXPECT_TRUE(code);
  EXPECT_EQ(code, FirstModuleError::kBroken);
  EXPECT_NE(code, SecondModuleError::kBroken) << "the same value of another module's enum";
  EXPECT_FALSE(ErrorCode());
  EXPECT_NE(ErrorCode(), FirstModuleError::kBroken);
}

Result<int> fails_with(ErrorCode code, std::string text) { return make_error(code, std::move(text)); }

Result<void> passes_on(const Result<int>& inner) {
  if (!inner) return inner.failure();
  return {};
}

TEST(ErrorCode, TravelsWithItsTextWhenPassedOn) {
  auto passed = passes_on(fails_with(gateway::GatewayError::kSuperseded, "superseded"));
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error_code(), gateway::GatewayError::kSuperseded);
  EXPECT_EQ(passed.error(), "superseded");

  auto plain = passes_on(make_error("no code"));
  ASSERT_FALSE(plain);
  EXPECT_FALSE(plain.error_code());
  EXPECT_EQ(plain.error(), "no code");
  EXPECT_NE(plain.error_code(), CredentialError::kLocked);
}

}  // namespace
}  // namespace orvane
