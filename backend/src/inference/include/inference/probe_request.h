#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

// The inference server check's request record (argument key "request"), decoded strictly.
namespace orvane::inference {

// The local inference server to check (apiKey and model may be absent or null).
struct ProviderInferenceProbeRequest {
  std::string framework;
  std::string base_url;
  std::optional<std::string> api_key;
  std::optional<std::string> model;
};

Result<ProviderInferenceProbeRequest> decode_inference_probe_request(const Json& value);

}  // namespace orvane::inference
