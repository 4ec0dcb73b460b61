#pragma once

#include <string>

#include "core/result.h"
#include "core/url_opener.h"

// The only URL the page may open in the user's browser.
namespace orvane::agent {

// Only the download page; the platform's opener starts the browser.
Result<void> open_external_url(const std::string& url, const UrlOpener& opener);

}  // namespace orvane::agent
