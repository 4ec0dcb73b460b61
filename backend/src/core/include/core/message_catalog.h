#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

// One language's compiled gettext catalog (a .mo file from msgfmt), read whole into memory.
namespace orvane {

class MessageCatalog {
 public:
  // Reads the file; an error when it is missing or not a catalog in this machine's byte order.
  static Result<MessageCatalog> read(const std::filesystem::path& file);
  // The same from the file's bytes.
  static Result<MessageCatalog> parse(std::string_view bytes);

  // The translation of `msgid`, or null when the catalog has none. For a message with plural forms, the
  // form `form` (0 when the language has one form, as Chinese does), or null when there is no such form.
  // The text lives as long as the catalog.
  const char* find(std::string_view msgid, std::size_t form = 0) const;

  std::size_t size() const { return messages_.size(); }

 private:
  // msgid (the singular of a plural message) → its forms.
  std::unordered_map<std::string, std::vector<std::string>> messages_;
};

}  // namespace orvane
