// The profile's two keys in the Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// Every call opens its own service connection: the shared libsecret service caches collection state that is
// only refreshed by a running main loop, which the worker threads calling this do not have. Secret values
// are never logged; the texts of GLib errors are passed on unchanged.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "orvane/build_settings.h"
#include "platform/linux/glib_handle.h"
#include "platform/platform.h"

namespace orvane::platform {
namespace {

constexpr const char* kApiKeyAccount = "apiKey";
constexpr const char* kRuntimeApiKeyAccount = "runtimeApiKey";

const SecretSchema* schema() {
  static const std::string name = std::string(build_settings::kAppIdentifier) + ".ProviderCredentials";
  static const SecretSchema value = {
      name.c_str(),
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

using SecretValueHandle = GlibHandle<SecretValue, secret_value_unref>;

Error take_error(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "credential store error";
  g_clear_error(&error);
  return make_error(CredentialError::kStoreFailed, std::move(text));
}

HashTableHandle attributes_for(const char* account) {
  HashTableHandle table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account));
  return table;
}

// Connects and makes sure the default collection can be read: a locked keyring would otherwise look empty.
Result<GObjectHandle<SecretService>> open_unlocked() {
  GError* error = nullptr;
  auto* service = secret_service_open_sync(
      SECRET_TYPE_SERVICE, nullptr,
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
      &error);
  if (service == nullptr) return take_error(error);
  GObjectHandle<SecretService> owned(service);

  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  if (error != nullptr) return take_error(error);
  if (collection == nullptr) return owned;  // no default collection yet: created on the first store
  GObjectHandle<SecretCollection> owned_collection(collection);
  if (!secret_collection_get_locked(collection)) return owned;

  GList* objects = g_list_append(nullptr, collection);
  GList* unlocked = nullptr;
  secret_service_unlock_sync(service, objects, nullptr, &unlocked, &error);
  g_list_free(objects);
  const bool ok = unlocked != nullptr;
  g_list_free_full(unlocked, g_object_unref);
  if (error != nullptr) return take_error(error);
  if (!ok) return make_error(CredentialError::kLocked, "credential store is locked");
  return owned;
}

Result<std::string> lookup(SecretService* service, const char* account) {
  GError* error = nullptr;
  auto attributes = attributes_for(account);
  SecretValueHandle value(secret_service_lookup_sync(service, schema(), attributes.get(), nullptr, &error));
  if (error != nullptr) return take_error(error);
  if (!value) return std::string();
  const gchar* text = secret_value_get_text(value.get());
  return std::string(text != nullptr ? text : "");
}

Result<void> put(SecretService* service, const char* account, const std::string& secret) {
  GError* error = nullptr;
  auto attributes = attributes_for(account);
  if (secret.empty()) {
    // Nothing to delete is not an error.
    secret_service_clear_sync(service, schema(), attributes.get(), nullptr, &error);
    if (error != nullptr) return take_error(error);
    return {};
  }
  const std::string label = std::string(build_settings::kProductName) + " " + account;
  SecretValueHandle value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  secret_service_store_sync(service, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                            value.get(), nullptr, &error);
  if (error != nullptr) return take_error(error);
  return {};
}

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  Result<ProviderCredentials> load() override {
    auto service = open_unlocked();
    if (!service) return service.failure();
    auto api_key = lookup(service->get(), kApiKeyAccount);
    if (!api_key) return api_key.failure();
    auto runtime_api_key = lookup(service->get(), kRuntimeApiKeyAccount);
    if (!runtime_api_key) return runtime_api_key.failure();
    return ProviderCredentials{std::move(*api_key), std::move(*runtime_api_key)};
  }

  Result<void> store(const ProviderCredentials& credentials) override {
    auto service = open_unlocked();
    if (!service) return service.failure();
    if (auto stored = put(service->get(), kApiKeyAccount, credentials.api_key); !stored) return stored;
    return put(service->get(), kRuntimeApiKeyAccount, credentials.runtime_api_key);
  }
};

}  // namespace

std::unique_ptr<CredentialStore> create_credential_store() {
  return std::make_unique<SecretServiceCredentialStore>();
}

}  // namespace orvane::platform
