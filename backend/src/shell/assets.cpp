#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orvane::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint32_t min;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0)
    len = 2, min = 0x80, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    len = 3, min = 0x800, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0)
    len = 4, min = 0x10000, cp = c & 0x07;
  else
    return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool has_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  return std::any_of(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
}

bool debug_log_enabled() {
  static const bool enabled = std::getenv("ORVANE_DEBUG_ASSETS") != nullptr;
  return enabled;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = utf8_sequence(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, len);
      i += len;
    }
  }
  return out;
}

std::optional<std::string> resolve_asset_path(std::string_view request_path,
                                              std::span<const EmbeddedAsset> table) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode_lossy(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  if (has_asset(table, path)) return path;
  for (const std::string& candidate : {path + ".html", path + "/index.html", std::string("index.html")}) {
    if (has_asset(table, candidate)) {
      if (debug_log_enabled()) {
        std::fprintf(stderr, "asset fallback: %s -> %s\n", path.c_str(), candidate.c_str());
      }
      return candidate;
    }
  }
  return std::nullopt;
}

std::string media_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {"html", "text/html"},      {"htm", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"}, {"css", "text/css"},         {"json", "application/json"},
      {"svg", "image/svg+xml"},   {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},     {"gif", "image/gif"},        {"webp", "image/webp"},
      {"ico", "image/x-icon"},    {"woff", "font/woff"},       {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},        {"otf", "font/otf"},         {"wasm", "application/wasm"},
      {"txt", "text/plain"},      {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
  };
  for (const auto& entry : kTypes) {
    if (entry.ext == ext) return std::string(entry.type);
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(std::string_view request_path, std::span<const EmbeddedAsset> table) {
  auto path = resolve_asset_path(request_path, table);
  if (!path) return std::nullopt;
  auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return a.path == *path; });
  ServedAsset served{*path, media_type_for(*path), std::string(it->original_size, '\0')};
  std::size_t decoded_size = served.body.size();
  auto status = BrotliDecoderDecompress(it->size, it->data, &decoded_size,
                                        reinterpret_cast<std::uint8_t*>(served.body.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != it->original_size) return std::nullopt;
  return served;
}

}  // namespace orvane::shell
