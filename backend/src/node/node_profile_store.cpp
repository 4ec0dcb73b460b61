/*
 * Reads and writes the node's profile, a JSON object stored at kNodeProfileFileName under the
 * config directory, creating that directory when it is written.
 */
#include "node/node_profile_store.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/replace_file.h"
#include "core/translation.h"

namespace orvane::node {

Result<std::optional<Json>> read_node_profile(const std::filesystem::path& config_dir) {
  const std::filesystem::path path = config_dir / kNodeProfileFileName;
  std::ifstream file(path);
  // A profile file that cannot be opened reads as no profile, an empty optional, not an error.
  if (!file) return std::optional<Json>();
  std::stringstream text;
  text << file.rdbuf();
  Json record = Json::parse(text.str(), nullptr, false);
  // Text that does not parse, or parses to something other than an object, is an error naming the
  // path.
  if (!record.is_object())
    return make_error(fill(tr("the node's profile %s is not a JSON object"), {path.string()}));
  return std::optional<Json>(std::move(record));
}

Result<void> write_node_profile(const std::filesystem::path& config_dir, const Json& record) {
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return make_error(config_dir.string() + ": " + ec.message());
  const std::filesystem::path path = config_dir / kNodeProfileFileName;
  // Written with two-space indentation and a trailing line feed; a failure is prefixed with the
  // path.
  auto written = replace_file_atomically(path, record.dump(2) + "\n");
  if (!written) return make_error(path.string() + ": " + written.error());
  return written;
}

}  // namespace orvane::node
