#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace orvane {

// Any thread. Replaces the file's whole content atomically (a temporary file in the same folder, then a
// rename), so a reader never sees half of it. A new file gets `mode` (less the umask) from its creation on,
// so a secret is never readable by others, not even for a moment. Fails with the operating system's error
// text.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                                     mode_t mode = 0666);

}  // namespace orvane
