#pragma once

#include <filesystem>
#include <optional>

#include "core/app_services.h"

namespace orvane::testing {

// A path service whose data folder the test chooses, with the build's programs beside the executable (so the
// simulated agent's helpers are found) and no resource or development folder.
class DataDirPaths final : public PathService {
 public:
  std::filesystem::path data;
  Result<std::filesystem::path> app_data_dir() const override { return data; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> executable_dir() const override {
    return std::filesystem::path(ORVANE_BIN_DIR);
  }
  std::optional<std::filesystem::path> development_dir() const override { return std::nullopt; }
};

}  // namespace orvane::testing
