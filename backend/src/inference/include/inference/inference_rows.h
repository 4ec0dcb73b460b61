#pragma once

#include <vector>

#include "core/command_table.h"

namespace orvane::inference {

// What a check answers when a newer one was made before it had its answer.
inline constexpr const char* kProbeSupersededText = "inference server check superseded by a newer one";

// The inference server check's command. Every later check that decodes supersedes the ones still waiting:
// they answer `kProbeSupersededText`.
std::vector<CommandRow> inference_command_rows();

}  // namespace orvane::inference
