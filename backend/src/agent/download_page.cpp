// Opening the download page in the user's browser: the only URL the page may open.
#include "download_page.h"

#include "orvane/build_settings.h"

namespace orvane::agent {

Result<void> open_external_url(const std::string& url, const UrlOpener& opener) {
  // Exact, byte for byte: no trimming, case folding or normalisation.
  if (url != build_settings::kDownloadPageUrl) return make_error("external URL is not allowed");
  return opener.open(url);
}

}  // namespace orvane::agent
