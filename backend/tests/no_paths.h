#pragma once

#include <filesystem>
#include <optional>

#include "core/app_services.h"

namespace orvane {

// A path service with no folders at all, for code that must not touch the disk.
class NoPaths final : public PathService {
 public:
  Result<std::filesystem::path> app_data_dir() const override { return make_error("no data directory"); }
  std::optional<std::filesystem::path> resource_dir() const override { return {}; }
  std::optional<std::filesystem::path> executable_dir() const override { return {}; }
  std::optional<std::filesystem::path> development_dir() const override { return {}; }
};

}  // namespace orvane
