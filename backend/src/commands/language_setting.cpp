#include "commands/language_setting.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "core/replace_file.h"
#include "core/translation.h"

namespace orvane {
namespace {

Json read_settings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Json settings = Json::parse(text, nullptr, false);
  return settings.is_object() ? settings : Json::object();
}

}  // namespace

LanguageChoice read_language_choice(const PathService& paths) {
  auto dir = paths.app_data_dir();
  if (!dir) return LanguageChoice::kSystem;
  const Json settings = read_settings(*dir / kSettingsFileName);
  auto found = settings.find("language");
  if (found == settings.end() || !found->is_string()) return LanguageChoice::kSystem;
  return parse_language_choice(found->get<std::string>()).value_or(LanguageChoice::kSystem);
}

Result<void> write_language_choice(const PathService& paths, LanguageChoice choice) {
  auto dir = paths.app_data_dir();
  if (!dir) return make_error(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return make_error("unable to create " + dir->string() + ": " + ec.message());
  const std::filesystem::path file = *dir / kSettingsFileName;
  Json settings = read_settings(file);
  settings["language"] = std::string(language_choice_name(choice));
  auto written = replace_file_atomically(file, settings.dump(2) + "\n");
  if (!written) return make_error("unable to write " + file.string() + ": " + written.error());
  return {};
}

Language start_in_chosen_language(const PathService& paths, const std::filesystem::path& executable_dir) {
  auto catalog = MessageCatalog::read(chinese_catalog_path(executable_dir));
  if (catalog) {
    install_chinese_catalog(std::move(*catalog));
  } else {
    std::fprintf(stderr, "no Chinese texts: %s\n", catalog.error().c_str());
  }
  const Language language =
      resolve_language(read_language_choice(paths), [](const char* name) { return std::getenv(name); });
  set_text_language(language);
  return language;
}

}  // namespace orvane
