#pragma once

#include <functional>
#include <optional>
#include <string_view>

// The two languages of the app's texts and how one is chosen: the user's setting, else the system's.
namespace orvane {

enum class Language { kChinese, kEnglish };

// What the user picked in the app: a language, or the system's.
enum class LanguageChoice { kSystem, kChinese, kEnglish };

// Reads one environment variable: its value, or null when it is not set.
using EnvironmentReader = std::function<const char*(const char* name)>;

// The system's language, read as gettext reads it: LANGUAGE (a list; ignored when the locale is C or
// POSIX), then LC_ALL, LC_MESSAGES, LANG. Chinese for zh_*, C, POSIX or nothing set; English for any other
// language.
Language system_language(const EnvironmentReader& environment);

// The user's choice if it names a language, else the system's.
Language resolve_language(LanguageChoice choice, const EnvironmentReader& environment);

// "zh-CN" or "en": the page's and the protocol's name of a language.
std::string_view language_tag(Language language);
// "zh-CN" or "en-US": what the web view tells pages (navigator.language, Intl).
std::string_view web_language_tag(Language language);

// "system", "zh-CN", "en" and back; nullopt for any other name.
std::optional<LanguageChoice> parse_language_choice(std::string_view name);
std::string_view language_choice_name(LanguageChoice choice);

}  // namespace orvane
