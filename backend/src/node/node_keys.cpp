/*
 * Loads and saves the provider's two API keys. The credential store is tried first when one is
 * given, and the JSON key file in the config directory is used only when there is no store or the
 * store reports kStoreFailed. Any other store error is returned as is.
 */
#include "node/node_keys.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/json.h"
#include "core/replace_file.h"

namespace orvane::node {
namespace {

// True only for a failure with code kStoreFailed; a success or any other error keeps the store's
// answer.
bool store_unreachable(const Result<void>& result) {
  return !result && result.error_code() == CredentialError::kStoreFailed;
}

}  // namespace

NodeKeys::NodeKeys(CredentialStore* store, std::filesystem::path config_dir)
    : store_(store), config_dir_(std::move(config_dir)) {}

std::filesystem::path NodeKeys::key_file() const { return config_dir_ / kKeyFileName; }

Result<ProviderCredentials> NodeKeys::load() const {
  if (store_ != nullptr) {
    auto stored = store_->load();
    if (stored) return stored;
    if (stored.error_code() != CredentialError::kStoreFailed) return stored.failure();
  }
  std::ifstream file(key_file());
  // A key file that cannot be opened means no keys: empty credentials, not an error.
  if (!file) return ProviderCredentials{};
  std::stringstream text;
  text << file.rdbuf();
  // Parsed without exceptions. Malformed text or a non-object gives empty keys, and a missing
  // member gives an empty string.
  const Json record = Json::parse(text.str(), nullptr, false);
  ProviderCredentials keys;
  if (record.is_object()) {
    keys.api_key = record.value("apiKey", "");
    keys.runtime_api_key = record.value("runtimeApiKey", "");
  }
  return keys;
}

Result<KeyPlace> NodeKeys::save(const ProviderCredentials& credentials) const {
  if (store_ != nullptr) {
    auto stored = store_->store(credentials);
    // A default KeyPlace marks the store; the file case below sets its first field to true.
    if (stored) return KeyPlace{};
    if (!store_unreachable(stored)) return stored.failure();
  }
  KeyPlace place{true, false, key_file()};
  std::error_code ec;
  std::filesystem::create_directories(config_dir_, ec);
  if (ec) return make_error(config_dir_.string() + ": " + ec.message());
  // Checked before the write so the caller can tell a new file from a replaced one. An error from
  // exists counts as "created".
  place.key_file_created = !std::filesystem::exists(place.key_file, ec);
  const Json record{{"apiKey", credentials.api_key}, {"runtimeApiKey", credentials.runtime_api_key}};
  auto written = replace_file_atomically(place.key_file, record.dump() + "\n", 0600);
  if (!written) return written.failure();
  return place;
}

}  // namespace orvane::node
