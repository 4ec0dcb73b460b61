#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

// The gateway calls' request records the page sends under the argument key "request", decoded strictly.
namespace orvane::gateway {

struct ProviderModelCatalogRequest {
  std::optional<std::string> gateway_base_url;
};

struct ProviderDesktopVersionCheckRequest {
  std::string provider_base_url;
  std::string desktop_version;
};

Result<ProviderModelCatalogRequest> decode_model_catalog_request(const Json& value);
Result<ProviderDesktopVersionCheckRequest> decode_desktop_version_check_request(const Json& value);

}  // namespace orvane::gateway
