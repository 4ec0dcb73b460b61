#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "gateway/gateway_requests.h"
#include "gateway/https_client.h"

// The platform's verdict on this desktop version, passed on unchanged.
namespace orvane::gateway {

inline constexpr std::string_view kDesktopVersionCheckPath = "/provider/v1/desktop/version/check";

struct ProviderDesktopVersionCheckResult {
  std::string component;
  std::string current_version;
  std::string minimum_version;
  std::string min_provider_version;
  bool upgrade_required = false;
  bool force_upgrade = false;
  std::string download_url;

  Json to_json() const;
};

// {"data": {seven snake_case members}}; fails with "error decoding response body".
Result<ProviderDesktopVersionCheckResult> decode_desktop_version_check_response(std::string_view body);

// provider_check_desktop_version with the client's limits given.
Result<Json> check_desktop_version(const ProviderDesktopVersionCheckRequest& request,
                                   const HttpsClientOptions& options);

}  // namespace orvane::gateway
