#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::shell {

// One page file, Brotli-compressed into the executable at build time.
struct EmbeddedAsset {
  std::string_view path;  // relative, e.g. "index.html", "assets/index-1a2b.js"
  const unsigned char* data;
  std::size_t size;           // stored (compressed) bytes
  std::size_t original_size;  // bytes served
};

// The generated table of the packaged page.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
  std::string path;  // the table entry that answered
  std::string media_type;
  std::string body;  // decompressed
};

// Request path as the URL carries it ("/", "/assets/x.js", "/a%20b") to the table entry that answers it:
// the path itself, then path + ".html", path + "/index.html", and finally "index.html".
std::optional<std::string> resolve_asset_path(std::string_view request_path,
                                              std::span<const EmbeddedAsset> table);

// Resolves and decompresses; nullopt when not even the entry document exists or the data is corrupt.
std::optional<ServedAsset> serve_asset(std::string_view request_path, std::span<const EmbeddedAsset> table);

std::string media_type_for(std::string_view path);

}  // namespace orvane::shell
