#pragma once

#include <vector>

#include "core/command_table.h"
#include "gateway/https_client.h"

namespace orvane::gateway {

// What a catalog call answers when a newer one was made before it had its answer.
// (`GatewayError::kSuperseded`)
inline constexpr const char* kCatalogSupersededText = "model catalog request superseded by a newer one";

// The gateway's commands, in registry order: the model catalog and the desktop version check, each exchange
// within `limits`. A model catalog call is superseded by every later one that decodes: it answers
// `kCatalogSupersededText`, without waiting for its gateway when it had not started or is still waiting.
std::vector<CommandRow> gateway_command_rows(const HttpsClientOptions& limits);

}  // namespace orvane::gateway
