#pragma once

#include "core/app_services.h"
#include "core/json.h"
#include "core/result.h"
#include "core/url_opener.h"

// The persistent agent log's folder, for the page to show and open.
namespace orvane::agent {

// The folder (absolute).
Result<Json> provider_log_folder(const AppServices& app);
// Opens the folder with the platform's opener, creating it first when no run has written there yet.
Result<void> provider_open_log_folder(const AppServices& app, const UrlOpener& opener);

}  // namespace orvane::agent
