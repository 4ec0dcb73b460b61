#pragma once

#include <vector>

#include "core/app.h"
#include "core/command_table.h"
#include "platform/url_opener.h"
#include "provider_process/gateway/https_client.h"
#include "provider_process/process_state.h"
#include "provider_process/run_record.h"

namespace orvane::provider_process {

// What the provider commands reach. All of it outlives the rows.
struct ProviderCommandContext {
  const App& app;
  ProviderProcessState& state;
  AgentRunRegistry& runs;
  const platform::UrlOpener& opener;
  // The limits of every gateway exchange (tests shorten them).
  HttpsClientOptions gateway_limits{};
};

// What a catalog call answers when a newer one was made before it had its answer
// (`GatewayError::kSuperseded`).
inline constexpr const char* kCatalogSupersededText = "model catalog request superseded by a newer one";

// The provider module's commands, in registry order: the supervisor, launch preparation, the gateway calls,
// the host utilities, then the agent's lifetime beyond one window (log folder, leftover agent, forced stop,
// the restart notice). A model catalog call is superseded by every later one that decodes: it answers
// `kCatalogSupersededText`, without waiting for its gateway when it had not started or is still waiting.
std::vector<CommandRow> provider_command_rows(const ProviderCommandContext& context);

}  // namespace orvane::provider_process
