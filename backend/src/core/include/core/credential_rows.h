#pragma once

#include <vector>

#include "core/command_table.h"
#include "core/credential_store.h"
#include "core/json.h"
#include "core/result.h"

namespace orvane {

// `provider_load_credentials` and `provider_store_credentials`, on the credential lane. With no store both
// answer "credential store is not available".
std::vector<CommandRow> credential_command_rows(CredentialStore* store);

// The page's record of the two keys: {"apiKey": "...", "runtimeApiKey": "..."}, both required.
Result<ProviderCredentials> decode_credentials(const Json& value);

}  // namespace orvane
