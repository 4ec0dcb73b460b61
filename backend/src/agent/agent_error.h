#pragma once

namespace orvane::agent {

// Why the agent could not be started or stopped (`Result::error_code`); the texts stay what the page shows.
enum class AgentError {
  kAlreadyActive = 1,  // an agent of this window is starting, running or stopping
  kControlPathInUse,   // a live agent of an earlier window watches the same control file
};

}  // namespace orvane::agent
