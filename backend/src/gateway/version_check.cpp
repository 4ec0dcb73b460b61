/*
 * Asks the platform whether this desktop version must be upgraded and passes the answer on.
 * check_desktop_version posts {"desktop_version": ...} to the check path under the request's base
 * URL and reads one JSON value. It then decodes the {"data": {...}} envelope into
 * ProviderDesktopVersionCheckResult and returns that record re-spelled in camelCase. Every decode
 * failure collapses into kUndecodableBody with the fixed decode text.
 */
#include "gateway/version_check.h"

#include "core/decode.h"
#include "endpoint_url.h"
#include "gateway/fetch_json.h"
#include "gateway/gateway_error.h"

namespace orvane::gateway {

namespace {

// The seven snake_case members, none with a default.
Result<ProviderDesktopVersionCheckResult> as_payload(const Json& value) {
  // Every member is required, so one that is missing or of the wrong type fails the whole payload.
  return decode::read_record<ProviderDesktopVersionCheckResult>(
      value, "ProviderDesktopVersionCheckPayload",
      [](decode::MemberReader& reader, ProviderDesktopVersionCheckResult& result) {
        reader.required("component", result.component, decode::as_string);
        reader.required("current_version", result.current_version, decode::as_string);
        reader.required("minimum_version", result.minimum_version, decode::as_string);
        reader.required("min_provider_version", result.min_provider_version, decode::as_string);
        reader.required("upgrade_required", result.upgrade_required, decode::as_bool);
        reader.required("force_upgrade", result.force_upgrade, decode::as_bool);
        reader.required("download_url", result.download_url, decode::as_string);
      });
}

// The envelope {"data": payload}, already read as JSON.
Result<ProviderDesktopVersionCheckResult> decode_desktop_version_check(const Json& value) {
  // The "data" member is decoded straight into the returned record, so the envelope adds no fields
  // of its own.
  auto result = decode::read_record<ProviderDesktopVersionCheckResult>(
      value, "ProviderDesktopVersionCheckEnvelope",
      [](decode::MemberReader& reader, ProviderDesktopVersionCheckResult& payload) {
        reader.required("data", payload, as_payload);
      });
  // Any failure, whether in the envelope or in the payload, is replaced by kUndecodableBody and
  // the fixed text.
  if (!result) return make_error(GatewayError::kUndecodableBody, std::string(kDecodeBodyError));
  return result;
}

}  // namespace

Result<ProviderDesktopVersionCheckResult> decode_desktop_version_check_response(std::string_view body) {
  auto value = parse_json_body(body);
  if (!value) return value.failure();
  return decode_desktop_version_check(*value);
}

// The decoded values go out unchanged, renamed to camelCase for the page.
Json ProviderDesktopVersionCheckResult::to_json() const {
  Json out = Json::object();
  out["component"] = component;
  out["currentVersion"] = current_version;
  out["minimumVersion"] = minimum_version;
  out["minProviderVersion"] = min_provider_version;
  out["upgradeRequired"] = upgrade_required;
  out["forceUpgrade"] = force_upgrade;
  out["downloadUrl"] = download_url;
  return out;
}

Result<Json> check_desktop_version(const ProviderDesktopVersionCheckRequest& request,
                                   const HttpsClientOptions& options) {
  // There is no fallback origin here: the base URL comes only from the request, and when building
  // the endpoint fails, no request is sent.
  auto endpoint = provider_control_endpoint_url(request.provider_base_url, kDesktopVersionCheckPath);
  if (!endpoint) return endpoint.failure();
  Json body = Json::object();
  body["desktop_version"] = request.desktop_version;
  // Passing a body makes this a POST.
  auto answer = fetch_json(std::move(*endpoint), body, "desktop version check", options);
  if (!answer) return answer.failure();
  auto result = decode_desktop_version_check(*answer);
  if (!result) return result.failure();
  return result->to_json();
}

}  // namespace orvane::gateway
