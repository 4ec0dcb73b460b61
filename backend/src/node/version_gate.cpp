#include "version_gate.h"

#include "core/text.h"
#include "core/translation.h"
#include "gateway/https_client.h"
#include "gateway/version_check.h"
#include "orvane/build_settings.h"

namespace orvane::node {

namespace {

std::string verdict_text(const Json& verdict, const char* name) {
  auto it = verdict.find(name);
  return it != verdict.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<std::optional<std::string>> check_version_gate(std::string_view provider_base_url,
                                                      std::function<bool()> abandoned) {
  const std::string base(trim_unicode_space(provider_base_url));
  if (base.empty()) return std::optional<std::string>();
  gateway::HttpsClientOptions options;
  options.abandoned = std::move(abandoned);
  auto verdict = gateway::check_desktop_version({base, std::string(build_settings::kVersion)}, options);
  if (!verdict) return verdict.failure();
  if (verdict->value("upgradeRequired", false) != true && verdict->value("forceUpgrade", false) != true)
    return std::optional<std::string>();
  std::string required = verdict_text(*verdict, "minimumVersion");
  if (required.empty()) required = verdict_text(*verdict, "minProviderVersion");
  std::string download = verdict_text(*verdict, "downloadUrl");
  if (download.empty()) download = build_settings::kDownloadPageUrl;
  const std::string version(build_settings::kVersion);
  std::string message =
      required.empty()
          ? fill(tr("this version (%s) is no longer accepted by the platform; the node was not started"),
                 {version})
          : fill(tr("this version (%1$s) is older than the minimum the platform accepts (%2$s); the node was "
                    "not started"),
                 {version, required});
  return std::optional<std::string>(message + "\n" + fill(tr("Download a newer version: %s"), {download}));
}

}  // namespace orvane::node
