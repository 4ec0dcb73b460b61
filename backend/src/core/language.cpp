#include "core/language.h"

#include <initializer_list>

namespace orvane {
namespace {

// The language part of a locale name or a LANGUAGE entry: "zh" of "zh_CN.UTF-8@x" or "zh-Hans".
std::string_view language_part(std::string_view name) { return name.substr(0, name.find_first_of("_.@-")); }

bool is_c_locale(std::string_view name) { return name.empty() || name == "C" || name == "POSIX"; }

std::string_view first_set(const EnvironmentReader& environment, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = environment(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

Language system_language(const EnvironmentReader& environment) {
  const std::string_view locale = first_set(environment, {"LC_ALL", "LC_MESSAGES", "LANG"});
  // gettext reads no LANGUAGE list for the C locale; the app's texts are Chinese there.
  if (is_c_locale(locale)) return Language::kChinese;
  std::string_view list = first_set(environment, {"LANGUAGE"});
  bool names_a_language = false;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    if (is_c_locale(entry)) continue;
    // As gettext does, the first language with texts wins; one without them is passed over.
    if (language_part(entry) == "zh") return Language::kChinese;
    if (language_part(entry) == "en") return Language::kEnglish;
    names_a_language = true;
  }
  if (names_a_language) return Language::kEnglish;
  const std::string_view language = language_part(locale);
  return language == "zh" || language == "C" ? Language::kChinese : Language::kEnglish;
}

Language resolve_language(LanguageChoice choice, const EnvironmentReader& environment) {
  switch (choice) {
    case LanguageChoice::kChinese:
      return Language::kChinese;
    case LanguageChoice::kEnglish:
      return Language::kEnglish;
    case LanguageChoice::kSystem:
      break;
  }
  return system_language(environment);
}

std::string_view language_tag(Language language) { return language == Language::kEnglish ? "en" : "zh-CN"; }

std::string_view web_language_tag(Language language) {
  return language == Language::kEnglish ? "en-US" : "zh-CN";
}

std::optional<LanguageChoice> parse_language_choice(std::string_view name) {
  if (name == "system") return LanguageChoice::kSystem;
  if (name == "zh-CN") return LanguageChoice::kChinese;
  if (name == "en") return LanguageChoice::kEnglish;
  return std::nullopt;
}

std::string_view language_choice_name(LanguageChoice choice) {
  switch (choice) {
    case LanguageChoice::kChinese:
      return "zh-CN";
    case LanguageChoice::kEnglish:
      return "en";
    case LanguageChoice::kSystem:
      break;
  }
  return "system";
}

}  // namespace orvane
