#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "gateway/gateway_requests.h"
#include "gateway/https_client.h"

// The platform gateway's model catalog: decoding both body shapes and normalising the items.
namespace orvane::gateway {

inline constexpr std::string_view kModelCatalogPath = "/platform/v1/models";

using RuntimeModelMappingValue = std::variant<std::string, std::vector<std::string>>;
// (model name, model id)
using RuntimeModelOption = std::pair<std::string, std::string>;

// One item of the gateway's answer. The snake_case and camelCase members are separate; object members
// keep the body's order.
struct GatewayModelItem {
  std::optional<std::string> model_code;
  std::optional<std::string> model_code_camel;
  std::optional<std::string> id;
  std::vector<std::string> huggingface_model_ids;
  std::vector<std::string> huggingface_model_ids_camel;
  std::vector<std::pair<std::string, RuntimeModelMappingValue>> runtime_model_mappings;
  std::vector<std::pair<std::string, RuntimeModelMappingValue>> runtime_model_mappings_camel;
  std::vector<std::pair<std::string, std::vector<RuntimeModelOption>>> runtime_model_options;
  std::vector<std::pair<std::string, std::vector<RuntimeModelOption>>> runtime_model_options_camel;
};

struct GatewayModelsResponse {
  std::vector<GatewayModelItem> items;
};

struct ProviderModelCatalogItem {
  std::string model_code;
  std::vector<std::string> huggingface_model_ids;
  std::vector<std::pair<std::string, std::string>> runtime_model_mappings;
  std::vector<std::pair<std::string, std::vector<RuntimeModelOption>>> runtime_model_options;

  Json to_json() const;
};

// Either {"data": [items...], ...} or a bare list of items; only white space may follow. Any other shape,
// or a member of the wrong type anywhere, fails with "error decoding response body".
Result<GatewayModelsResponse> decode_gateway_models_response(std::string_view body);

std::vector<ProviderModelCatalogItem> normalize_gateway_model_catalog(const GatewayModelsResponse& response);

// provider_model_catalog with the client's limits given.
Result<Json> fetch_model_catalog(const std::optional<ProviderModelCatalogRequest>& request,
                                 const HttpsClientOptions& options);

}  // namespace orvane::gateway
