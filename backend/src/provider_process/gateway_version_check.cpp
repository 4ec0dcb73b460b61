#include "provider_process/commands.h"
#include "provider_process/gateway.h"

namespace orvane::provider_process {

Result<ProviderDesktopVersionCheckResult> decode_desktop_version_check_response(std::string_view body) {
  auto fail = [] { return make_error(std::string(kDecodeBodyError)); };
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return fail();
  auto data = value.find("data");
  if (data == value.end() || !data->is_object()) return fail();

  ProviderDesktopVersionCheckResult result;
  auto text = [&](const char* key, std::string& out) {
    auto member = data->find(key);
    if (member == data->end() || !member->is_string()) return false;
    out = member->get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool& out) {
    auto member = data->find(key);
    if (member == data->end() || !member->is_boolean()) return false;
    out = member->get<bool>();
    return true;
  };
  if (!text("component", result.component) || !text("current_version", result.current_version) ||
      !text("minimum_version", result.minimum_version) ||
      !text("min_provider_version", result.min_provider_version) ||
      !flag("upgrade_required", result.upgrade_required) || !flag("force_upgrade", result.force_upgrade) ||
      !text("download_url", result.download_url)) {
    return fail();
  }
  return result;
}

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
  auto endpoint = provider_control_endpoint_url(request.provider_base_url, kDesktopVersionCheckPath);
  if (!endpoint) return make_error(endpoint.error());

  HttpsRequest post;
  post.method = HttpsRequest::Method::kPost;
  post.url = std::move(*endpoint);
  post.headers = {{"accept", "application/json"}, {"content-type", "application/json"}};
  Json body = Json::object();
  body["desktop_version"] = request.desktop_version;
  post.body = to_json_text(body);
  auto response = https_send(post, options);
  if (!response) return make_error(response.error());
  if (response->status < 200 || response->status > 299) {
    return make_error("desktop version check failed with status " + status_text(response->status));
  }
  if (!response->body_complete) return make_error(std::string(kDecodeBodyError));
  auto result = decode_desktop_version_check_response(response->body);
  if (!result) return make_error(result.error());
  return result->to_json();
}

Result<Json> provider_check_desktop_version(const ProviderDesktopVersionCheckRequest& request) {
  return check_desktop_version(request, HttpsClientOptions{});
}

}  // namespace orvane::provider_process
