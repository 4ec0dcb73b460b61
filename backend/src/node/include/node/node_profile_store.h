#pragma once
// The node's profile on disk: one JSON record with the page's member names, keys excepted, in the app's
// configuration folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace orvane::node {

inline constexpr std::string_view kNodeProfileFileName = "node-profile.json";

// The stored record, or none when nothing is stored yet; a file that is not a JSON object is an error.
// Any thread.
Result<std::optional<Json>> read_node_profile(const std::filesystem::path& config_dir);

// Replaces the stored record atomically, creating the folder. Any thread.
Result<void> write_node_profile(const std::filesystem::path& config_dir, const Json& record);

}  // namespace orvane::node
