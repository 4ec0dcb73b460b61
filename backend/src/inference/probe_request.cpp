/*
 * Decodes the probe's request record from JSON, taking the camelCase keys into the struct's
 * fields: framework and baseUrl must be text, while apiKey and model may be absent or null.
 */
#include "inference/probe_request.h"

#include "core/decode.h"

namespace orvane::inference {

using decode::MemberReader;
using decode::read_record;

Result<ProviderInferenceProbeRequest> decode_inference_probe_request(const Json& value) {
  return read_record<ProviderInferenceProbeRequest>(
      value, "ProviderInferenceProbeRequest",
      [](MemberReader& reader, ProviderInferenceProbeRequest& request) {
        reader.required("framework", request.framework, decode::as_string);
        reader.required("baseUrl", request.base_url, decode::as_string);
        // Blank or whitespace-only values are accepted here; the probe trims them and then treats
        // them as missing.
        reader.optional("apiKey", request.api_key, decode::as_optional_string);
        reader.optional("model", request.model, decode::as_optional_string);
      });
}

}  // namespace orvane::inference
