// The desktop version check body on any bytes: decoding fails only with the fixed text, and a decoded
// verdict, sent again in the gateway's shape, decodes to the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"
#include "gateway/fetch_json.h"
#include "gateway/version_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::gateway;
  using orvane::Json;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_desktop_version_check_response(body);
  if (!decoded) {
    if (decoded.error() != kDecodeBodyError) {
      std::fprintf(stderr, "unexpected failure text: %s\n", decoded.error().c_str());
      std::abort();
    }
    return 0;
  }
  const Json page = decoded->to_json();
  Json payload = Json::object();
  payload["component"] = decoded->component;
  payload["current_version"] = decoded->current_version;
  payload["minimum_version"] = decoded->minimum_version;
  payload["min_provider_version"] = decoded->min_provider_version;
  payload["upgrade_required"] = decoded->upgrade_required;
  payload["force_upgrade"] = decoded->force_upgrade;
  payload["download_url"] = decoded->download_url;
  const std::string resent = orvane::to_json_text(Json{{"data", payload}});
  auto again = decode_desktop_version_check_response(resent);
  if (!again || again->to_json() != page) {
    std::fprintf(stderr, "verdict does not survive sending again: %s\n", resent.c_str());
    std::abort();
  }
  return 0;
}
