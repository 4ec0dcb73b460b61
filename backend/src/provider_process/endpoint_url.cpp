#include "provider_process/gateway.h"
#include "url/url.h"

namespace orvane::provider_process {

namespace {

// Decodes the code point at `text[i]` (valid UTF-8 assumed; a stray byte counts as itself) and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (c < 0xC0 || i + length > text.size()) return {c, 1};
  char32_t cp = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, length};
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, length] = code_point_at(text, begin);
    if (!is_white_space(cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    auto [cp, length] = code_point_at(text, start);
    if (start + length != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

Result<std::string> provider_control_endpoint_url(std::string_view base, std::string_view path) {
  auto url = url::parse(trim_unicode(base));
  if (!url) return make_error(url.error());
  url->set_path(path);
  url->clear_query();
  url->clear_fragment();
  return url->href();
}

}  // namespace orvane::provider_process
