#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace orvane {

// Any thread. Replaces the file's whole content atomically (a temporary file in the same folder, then a
// rename), so a reader never sees half of it. Fails with the operating system's error text.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace orvane
