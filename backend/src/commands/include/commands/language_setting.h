#pragma once

#include <filesystem>

#include "core/app_services.h"
#include "core/language.h"
#include "core/result.h"

// The user's language choice, kept in <data>/settings.json ({"language": "system" | "zh-CN" | "en"}) for
// later starts and for what the program prints before its window opens.
namespace orvane {

inline constexpr const char* kSettingsFileName = "settings.json";

// Any thread. The stored choice; "system" when there is none or the file cannot be read.
LanguageChoice read_language_choice(const PathService& paths);
// Any thread. Stores the choice, keeping the file's other settings; creates the data directory.
Result<void> write_language_choice(const PathService& paths, LanguageChoice choice);

// Before any other thread starts: installs the Chinese catalog of the program in `executable_dir`
// (core/translation.h) and sets the language of the app's texts from the stored choice and the environment.
// A missing catalog is one line on standard error (the texts are then English).
Language start_in_chosen_language(const PathService& paths, const std::filesystem::path& executable_dir);

}  // namespace orvane
