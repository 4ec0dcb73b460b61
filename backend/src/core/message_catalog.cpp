#include "core/message_catalog.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/os_error.h"

namespace orvane {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;

std::uint32_t word_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + offset, sizeof word);
  return word;
}

// The string that table entry `index` at `table` describes (length, then offset), or nullopt past the end.
std::optional<std::string_view> entry(std::string_view bytes, std::uint32_t table, std::uint32_t index) {
  const std::uint64_t at = std::uint64_t{table} + std::uint64_t{index} * 8;
  if (at + 8 > bytes.size()) return std::nullopt;
  const std::uint64_t length = word_at(bytes, at);
  const std::uint64_t offset = word_at(bytes, at + 4);
  if (offset + length > bytes.size()) return std::nullopt;
  return bytes.substr(offset, length);
}

// "a\0b\0c" → {"a", "b", "c"}.
std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t nul = text.find('\0');
    parts.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return parts;
    text.remove_prefix(nul + 1);
  }
}

}  // namespace

Result<MessageCatalog> MessageCatalog::parse(std::string_view bytes) {
  if (bytes.size() < 28 || word_at(bytes, 0) != kMagic) return make_error("not a message catalog");
  const std::uint32_t count = word_at(bytes, 8);
  const std::uint32_t originals = word_at(bytes, 12);
  const std::uint32_t translations = word_at(bytes, 16);
  MessageCatalog catalog;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto original = entry(bytes, originals, i);
    auto translation = entry(bytes, translations, i);
    if (!original || !translation) return make_error("message catalog is truncated");
    // The catalog's header has the empty msgid; a plural message is "singular\0plural".
    if (original->empty()) continue;
    catalog.messages_.emplace(original->substr(0, original->find('\0')), split_at_nul(*translation));
  }
  return catalog;
}

Result<MessageCatalog> MessageCatalog::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("unable to read " + file.string() + ": " + os_error_text(errno));
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto catalog = parse(bytes);
  if (!catalog) return make_error(file.string() + ": " + catalog.error());
  return catalog;
}

const char* MessageCatalog::find(std::string_view msgid, std::size_t form) const {
  auto found = messages_.find(std::string(msgid));
  if (found == messages_.end() || form >= found->second.size()) return nullptr;
  const std::string& text = found->second[form];
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace orvane
