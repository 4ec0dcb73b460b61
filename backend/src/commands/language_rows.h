#pragma once

#include <vector>

#include "core/app_services.h"
#include "core/command_table.h"
#include "core/native_texts.h"

namespace orvane {

// `app_set_language` ({"language": "system" | "zh-CN" | "en"}, on the workers lane): stores the choice,
// switches the app's texts and `native_texts` (null: none) at once, and answers {"language": "zh-CN" | "en"},
// the language now used.
std::vector<CommandRow> language_command_rows(const AppServices& app, NativeTexts* native_texts);

}  // namespace orvane
