#pragma once
// The node's two keys: in the credential store when it is reachable, else in a file of mode 0600 in the
// app's configuration folder (a server without a Secret Service).
#include <filesystem>
#include <string_view>

#include "core/credential_store.h"
#include "core/result.h"

namespace orvane::node {

inline constexpr std::string_view kKeyFileName = "node-keys.json";

// Where `NodeKeys::save` put the keys.
struct KeyPlace {
  bool in_key_file = false;
  // The key file did not exist before: the user is told where it is.
  bool key_file_created = false;
  std::filesystem::path key_file;
};

class NodeKeys {
 public:
  // `store` may be null (no credential store on this system). Any thread.
  NodeKeys(CredentialStore* store, std::filesystem::path config_dir);

  // The stored keys, empty when none are stored. A locked credential store is an error. Any thread.
  Result<ProviderCredentials> load() const;

  // Stores both keys (an empty one is removed). Any thread.
  Result<KeyPlace> save(const ProviderCredentials& credentials) const;

 private:
  std::filesystem::path key_file() const;

  CredentialStore* store_;
  std::filesystem::path config_dir_;
};

}  // namespace orvane::node
