#include "gateway/fetch_json.h"

#include <string>

#include "gateway/gateway_error.h"

namespace orvane::gateway {

Result<Json> parse_json_body(std::string_view body) {
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error(GatewayError::kUndecodableBody, std::string(kDecodeBodyError));
  return value;
}

Result<Json> fetch_json(std::string url, const std::optional<Json>& body, std::string_view call,
                        const HttpsClientOptions& options) {
  HttpsRequest request;
  request.url = std::move(url);
  request.headers = {{"accept", "application/json"}};
  if (body) {
    request.method = HttpsRequest::Method::kPost;
    request.headers.emplace_back("content-type", "application/json");
    request.body = to_json_text(*body);
  }
  auto response = https_send(request, options);
  if (!response) return response.failure();
  if (response->status < 200 || response->status > 299) {
    return make_error(GatewayError::kHttpStatus,
                      std::string(call) + " failed with status " + status_text(response->status));
  }
  if (response->body_too_large)
    return make_error(GatewayError::kBodyTooLarge, body_too_large_text(options.max_body_bytes));
  if (!response->body_complete)
    return make_error(GatewayError::kUndecodableBody, std::string(kDecodeBodyError));
  return parse_json_body(response->body);
}

}  // namespace orvane::gateway
