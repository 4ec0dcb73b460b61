#include "endpoint_url.h"

#include "core/text.h"
#include "gateway/gateway_error.h"
#include "url/url.h"

namespace orvane::gateway {

Result<std::string> provider_control_endpoint_url(std::string_view base, std::string_view path) {
  auto url = url::parse(trim_unicode_space(base));
  if (!url) return make_error(GatewayError::kInvalidUrl, url.error());
  url->set_path(path);
  url->clear_query();
  url->clear_fragment();
  return url->href();
}

}  // namespace orvane::gateway
