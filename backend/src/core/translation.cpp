#include "core/translation.h"

#include <atomic>
#include <memory>

namespace orvane {
namespace {

// Installed once and never freed: texts handed out point into it.
std::atomic<const MessageCatalog*> g_chinese_catalog{nullptr};
std::atomic<Language> g_language{Language::kChinese};

const MessageCatalog* chinese_catalog() {
  return text_language() == Language::kChinese ? g_chinese_catalog.load(std::memory_order_acquire) : nullptr;
}

}  // namespace

void install_chinese_catalog(MessageCatalog catalog) {
  auto installed = std::make_unique<const MessageCatalog>(std::move(catalog));
  const MessageCatalog* none = nullptr;
  if (g_chinese_catalog.compare_exchange_strong(none, installed.get(), std::memory_order_acq_rel))
    (void)installed.release();
}

std::filesystem::path chinese_catalog_path(const std::filesystem::path& executable_dir) {
  return executable_dir.parent_path() / "share" / "locale" / "zh_CN" / "LC_MESSAGES" / "orvane.mo";
}

Language text_language() { return g_language.load(std::memory_order_relaxed); }

void set_text_language(Language language) { g_language.store(language, std::memory_order_relaxed); }

const char* tr(const char* english) {
  if (const MessageCatalog* catalog = chinese_catalog()) {
    if (const char* text = catalog->find(english)) return text;
  }
  return english;
}

const char* trn(const char* singular, const char* plural, unsigned long count) {
  // Chinese has one form for every count.
  if (const MessageCatalog* catalog = chinese_catalog()) {
    if (const char* text = catalog->find(singular, 0)) return text;
  }
  return count == 1 ? singular : plural;
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t index = next;
    std::size_t end = i + 1;
    if (text[end] >= '1' && text[end] <= '9' && text.substr(end + 1, 2) == "$s") {
      index = static_cast<std::size_t>(text[end] - '1');
      end += 2;
    }
    if (text[end] != 's') {
      out += text[i];
      continue;
    }
    if (index < values.size()) out += values.begin()[index];
    next = index + 1;
    i = end;
  }
  return out;
}

}  // namespace orvane
