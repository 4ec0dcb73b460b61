#pragma once

#include <string>

#include "core/result.h"

namespace orvane {

// The profile's two secrets. An empty text means "nothing stored".
struct ProviderCredentials {
  std::string api_key;
  std::string runtime_api_key;
};

// Why the credential store failed (`Result::error_code`); the texts are the store's own.
enum class CredentialError {
  kStoreFailed = 1,  // the store could not be reached, read or written
  kLocked,           // the store stayed locked (the unlock prompt was dismissed)
};

// The operating system's credential store. Implementations must never log or persist the values elsewhere.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // A worker lane (it blocks on the store), any thread.
  virtual Result<ProviderCredentials> load() = 0;
  // A worker lane, any thread. An empty value deletes that entry.
  virtual Result<void> store(const ProviderCredentials& credentials) = 0;
};

}  // namespace orvane
