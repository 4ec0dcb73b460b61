#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/language.h"
#include "core/message_catalog.h"

// The texts the app writes for people, in the language chosen now. Messages are written in English in the
// code (the msgids) and marked with tr / trn / tr_noop, which xgettext collects into po/orvane.pot;
// po/zh_CN.po holds the Chinese, compiled by msgfmt into the catalog installed here.
//
// Every function may be called from any thread: the catalog is installed once and never changes after,
// and the language is one atomic value, so switching it at run time takes no lock and touches neither the
// process locale nor the environment (which the agent inherits).
namespace orvane {

// Any thread. The first catalog installed stays for the life of the process; later ones are ignored.
void install_chinese_catalog(MessageCatalog catalog);
// The Chinese catalog of an installed or a built app: <exe dir>/../share/locale/zh_CN/LC_MESSAGES/orvane.mo.
std::filesystem::path chinese_catalog_path(const std::filesystem::path& executable_dir);

// Any thread.
Language text_language();
void set_text_language(Language language);

// Any thread. `english` in the current language; the text lives for the whole process.
const char* tr(const char* english);
// Any thread. The form for `count` of a message with a singular and a plural.
const char* trn(const char* singular, const char* plural, unsigned long count);
// Marks a text for translation where it is stored, to be translated where it is shown.
constexpr const char* tr_noop(const char* english) { return english; }

// Puts `values` into `text` in place of its "%s" (in order) or "%1$s", "%2$s" (by number); "%%" is "%".
std::string fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace orvane
