#include "gateway/gateway_requests.h"

#include "core/decode.h"

namespace orvane::gateway {

using decode::MemberReader;
using decode::read_record;

Result<ProviderModelCatalogRequest> decode_model_catalog_request(const Json& value) {
  return read_record<ProviderModelCatalogRequest>(
      value, "ProviderModelCatalogRequest", [](MemberReader& reader, ProviderModelCatalogRequest& request) {
        reader.optional("gatewayBaseUrl", request.gateway_base_url, decode::as_optional_string);
      });
}

Result<ProviderDesktopVersionCheckRequest> decode_desktop_version_check_request(const Json& value) {
  return read_record<ProviderDesktopVersionCheckRequest>(
      value, "ProviderDesktopVersionCheckRequest",
      [](MemberReader& reader, ProviderDesktopVersionCheckRequest& request) {
        reader.required("providerBaseUrl", request.provider_base_url, decode::as_string);
        reader.required("desktopVersion", request.desktop_version, decode::as_string);
      });
}

}  // namespace orvane::gateway
