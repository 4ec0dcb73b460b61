// Stand-ins until the gateway client lands.
#include "provider_process/commands.h"

namespace orvane::provider_process {

Result<Json> provider_model_catalog(const std::optional<ProviderModelCatalogRequest>&) {
  return make_error("model catalog is not available in this build");
}

Result<Json> provider_check_desktop_version(const ProviderDesktopVersionCheckRequest&) {
  return make_error("desktop version check is not available in this build");
}

}  // namespace orvane::provider_process
