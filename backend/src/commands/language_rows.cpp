#include "language_rows.h"

#include <cstdlib>
#include <string>

#include "commands/language_setting.h"
#include "core/decode.h"
#include "core/translation.h"

namespace orvane {
namespace {

Result<LanguageChoice> as_language_choice(const Json& value) {
  auto name = decode::as_string(value);
  if (!name) return make_error(name.error());
  auto choice = parse_language_choice(*name);
  if (!choice) return make_error("unknown language " + *name + ", expected system, zh-CN or en");
  return *choice;
}

}  // namespace

std::vector<CommandRow> language_command_rows(const AppServices& app, NativeTexts* native_texts) {
  const PathService* paths = &app.paths();
  return {
      command_row("app_set_language", kWorkerLane,
                  RequiredArgument<LanguageChoice>{"language", as_language_choice},
                  [paths, native_texts](LanguageChoice choice, Answer& answer) {
                    auto stored = write_language_choice(*paths, choice);
                    if (!stored) return answer.reject(stored.error());
                    const Language language =
                        resolve_language(choice, [](const char* name) { return std::getenv(name); });
                    set_text_language(language);
                    if (native_texts != nullptr) native_texts->retranslate();
                    answer.resolve(Json{{"language", std::string(language_tag(language))}});
                  }),
  };
}

}  // namespace orvane
