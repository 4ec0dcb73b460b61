#pragma once

#include "agent/requests.h"
#include "core/app_services.h"
#include "core/json.h"
#include "core/result.h"
#include "host/child_process.h"

// Running the agent once (the page's `provider_run_command`), beside and apart from the supervised run.
namespace orvane::agent {

// Runs the agent once: answers when it has ended (and the grace for its pipes), or after the deadline, when
// it is ended and the answer says so ("deadlinePassed"). Each output text is kept within the limit, with a
// note of what was left out.
Result<Json> provider_run_command(const AppServices& app, const ProviderCommandRequest& request,
                                  const host::CaptureLimits& limits);

}  // namespace orvane::agent
