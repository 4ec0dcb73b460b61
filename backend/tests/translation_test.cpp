// The app's two languages: which one the environment and the user's choice give, the Chinese catalog as
// msgfmt built it, the texts in each language, the stored choice through the harness, and the command
// line's help in each language.
#include "core/translation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "agent/crash_notice.h"
#include "agent/log_events.h"
#include "commands/language_setting.h"
#include "core/language.h"
#include "core/message_catalog.h"
#include "core/product_name.h"
#include "harness_client.h"
#include "orvane/build_settings.h"

namespace orvane {
namespace {

using testing::bin_path;
using testing::Harness;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The test binary speaks Chinese, as the tests expect: the catalog built beside it is installed before any
// test runs (and before any thread starts).
const bool kBuildCatalogInstalled = [] {
  auto catalog = MessageCatalog::read(chinese_catalog_path(ORVANE_BIN_DIR));
  if (catalog) install_chinese_catalog(std::move(*catalog));
  return catalog.ok();
}();

// Switches the texts to a language for one test and back to Chinese after it.
class TextLanguage {
 public:
  explicit TextLanguage(Language language) { set_text_language(language); }
  ~TextLanguage() { set_text_language(Language::kChinese); }
  TextLanguage(const TextLanguage&) = delete;
  TextLanguage& operator=(const TextLanguage&) = delete;
};

Language language_of(const std::map<std::string, std::string>& environment) {
  return system_language([&](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
}

TEST(LanguageResolution, FollowsGettextOrderOfTheEnvironment) {
  using enum Language;
  // Nothing set, C and POSIX: Chinese, and LANGUAGE is not read for them (as gettext does).
  EXPECT_EQ(language_of({}), kChinese);
  EXPECT_EQ(language_of({{"LANG", "C"}}), kChinese);
  EXPECT_EQ(language_of({{"LC_ALL", "POSIX"}, {"LANG", "en_US.UTF-8"}}), kChinese);
  EXPECT_EQ(language_of({{"LANG", "C"}, {"LANGUAGE", "en_US"}}), kChinese);
  EXPECT_EQ(language_of({{"LANG", "C.UTF-8"}}), kChinese);
  // A Chinese locale gives Chinese; any other real language English.
  EXPECT_EQ(language_of({{"LANG", "zh_CN.UTF-8"}}), kChinese);
  EXPECT_EQ(language_of({{"LANG", "zh_TW.UTF-8"}}), kChinese);
  EXPECT_EQ(language_of({{"LANG", "en_US.UTF-8"}}), kEnglish);
  EXPECT_EQ(language_of({{"LANG", "de_DE.UTF-8"}}), kEnglish);
  // LC_ALL before LC_MESSAGES before LANG; an empty variable counts as unset.
  EXPECT_EQ(language_of({{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}), kEnglish);
  EXPECT_EQ(language_of({{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}), kEnglish);
  EXPECT_EQ(language_of({{"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}), kChinese);
  // LANGUAGE comes first for a real locale; its first language with texts wins, others are passed over.
  EXPECT_EQ(language_of({{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}), kChinese);
  EXPECT_EQ(language_of({{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "fr:en_GB"}}), kEnglish);
  EXPECT_EQ(language_of({{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:zh"}}), kChinese);
  EXPECT_EQ(language_of({{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "fr"}}), kEnglish);
  EXPECT_EQ(language_of({{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", ""}}), kChinese);
}

TEST(LanguageResolution, TheUsersChoiceComesBeforeTheSystem) {
  const EnvironmentReader english = [](const char* name) -> const char* {
    return std::string(name) == "LANG" ? "en_US.UTF-8" : nullptr;
  };
  EXPECT_EQ(resolve_language(LanguageChoice::kSystem, english), Language::kEnglish);
  EXPECT_EQ(resolve_language(LanguageChoice::kChinese, english), Language::kChinese);
  EXPECT_EQ(resolve_language(LanguageChoice::kEnglish, [](const char*) { return nullptr; }),
            Language::kEnglish);
  for (const char* name : {"system", "zh-CN", "en"})
    EXPECT_EQ(language_choice_name(*parse_language_choice(name)), name);
  EXPECT_FALSE(parse_language_choice("zh"));
  EXPECT_EQ(language_tag(Language::kChinese), "zh-CN");
  EXPECT_EQ(web_language_tag(Language::kEnglish), "en-US");
}

TEST(MessageCatalogTest, ReadsTheCatalogMsgfmtBuilt) {
  ASSERT_TRUE(kBuildCatalogInstalled) << chinese_catalog_path(ORVANE_BIN_DIR);
  auto catalog = MessageCatalog::read(chinese_catalog_path(ORVANE_BIN_DIR));
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_STREQ(catalog->find("_Quit"), "退出(_Q)");
  EXPECT_STREQ(catalog->find("Output came too fast; %s line was left out."),
               "输出过快期间省略了 %s 条日志。");
  EXPECT_EQ(catalog->find("Output came too fast; %s line was left out.", 1), nullptr);
  EXPECT_EQ(catalog->find("no such text"), nullptr);
  // The header (the empty msgid) is not a message.
  EXPECT_EQ(catalog->find(""), nullptr);

  EXPECT_FALSE(MessageCatalog::parse("not a catalog at all, but long enough"));
  std::string truncated = read_file(chinese_catalog_path(ORVANE_BIN_DIR));
  truncated.resize(truncated.size() / 2);
  EXPECT_EQ(MessageCatalog::parse(truncated).error(), "message catalog is truncated");
}

TEST(TranslatedTexts, ChineseStaysAsItWasAndEnglishReadsNatively) {
  ASSERT_TRUE(kBuildCatalogInstalled);
  EXPECT_EQ(tr(kProductNameText), build_settings::kProductName);
  EXPECT_EQ(agent::replay_notice(12, 500), "窗口隐藏期间省略了 12 条较早日志，仅恢复最近 500 条。");
  EXPECT_EQ(agent::agent_crash_notice(3).body, "退出码 3。");
  {
    const TextLanguage english(Language::kEnglish);
    EXPECT_STREQ(tr(kProductNameText), "Quenra Token Desktop");
    EXPECT_EQ(agent::replay_notice(12, 500),
              "While the window was hidden, 12 older lines were left out; only the last 500 are shown.");
    EXPECT_EQ(agent::skipped_lines_notice(1), "Output came too fast; 1 line was left out.");
    const DesktopNotice notice = agent::restart_gave_up_notice(5);
    EXPECT_EQ(notice.title, "Automatic restart stopped");
    EXPECT_EQ(notice.body,
              "The provider node crashed and was restarted 5 times in 10 minutes. Check the log.");
  }
  EXPECT_EQ(agent::skipped_lines_notice(1), "输出过快期间省略了 1 条日志。");
}

TEST(TranslatedTexts, FillPutsValuesInOrderOrByNumber) {
  EXPECT_EQ(fill("%s of %s", {"1", "2"}), "1 of 2");
  EXPECT_EQ(fill("%2$s before %1$s", {"a", "b"}), "b before a");
  EXPECT_EQ(fill("100%% and %s", {"x"}), "100% and x");
  EXPECT_EQ(fill("%s and %s", {"only"}), "only and ");
  EXPECT_EQ(fill("ends with %", {}), "ends with %");
}

// The harness over a private data directory and a given system language.
Harness language_harness(const TempDir& data, const std::string& lang) {
  return Harness({"--data-dir", data.path().string()}, {"LANG=" + lang, "LANGUAGE", "LC_ALL", "LC_MESSAGES"});
}

TEST(LanguageSetting, TheChoiceIsKeptForLaterStartsAndSwitchesTextsAtOnce) {
  TempDir data;
  {
    Harness harness = language_harness(data, "zh_CN.UTF-8");
    EXPECT_EQ(harness.ok("provider_notify_restart_gave_up", Json{{"restarts", 5}}), nullptr);
    EXPECT_EQ(harness.ok("app_set_language", Json{{"language", "en"}}), Json({{"language", "en"}}));
    EXPECT_EQ(harness.ok("provider_notify_restart_gave_up", Json{{"restarts", 6}}), nullptr);
    ASSERT_TRUE(harness.wait_notices(2));
    EXPECT_EQ(harness.notices()[0]["title"], "已停止自动重启");
    EXPECT_EQ(harness.notices()[1]["title"], "Automatic restart stopped");
    EXPECT_EQ(harness.err("app_set_language", Json{{"language", "fr"}}),
              "invalid args `language` for command `app_set_language`: unknown language fr, expected system, "
              "zh-CN or en");
  }
  EXPECT_EQ(Json::parse(read_file(data / kSettingsFileName)), Json({{"language", "en"}}));
  {
    // A later start under a Chinese system keeps the user's English; "system" gives the system's back.
    Harness harness = language_harness(data, "zh_CN.UTF-8");
    EXPECT_EQ(harness.ok("provider_notify_restart_gave_up", Json{{"restarts", 5}}), nullptr);
    ASSERT_TRUE(harness.wait_notices(1));
    EXPECT_EQ(harness.notices()[0]["title"], "Automatic restart stopped");
    EXPECT_EQ(harness.ok("app_set_language", Json{{"language", "system"}}), Json({{"language", "zh-CN"}}));
  }
  {
    Harness harness = language_harness(data, "en_US.UTF-8");
    EXPECT_EQ(harness.ok("app_set_language", Json{{"language", "system"}}), Json({{"language", "en"}}));
    EXPECT_EQ(harness.ok("app_set_language", Json{{"language", "zh-CN"}}), Json({{"language", "zh-CN"}}));
  }
  EXPECT_EQ(Json::parse(read_file(data / kSettingsFileName)), Json({{"language", "zh-CN"}}));
}

#if ORVANE_HAVE_WINDOW
// What `orvane --help` prints with this system language and data directory.
std::string app_help(const TempDir& data, const std::string& lang) {
  const std::string command = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=" + lang +
                              " XDG_DATA_HOME=" + data.path().string() + " " + bin_path("orvane") + " --help";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "";
  std::string text;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  ::pclose(out);
  return text;
}

TEST(CommandLineLanguage, HelpIsInTheChosenLanguage) {
  TempDir data;
  EXPECT_TRUE(app_help(data, "en_US.UTF-8")
                  .starts_with("Usage: orvane [OPTION]\n"
                               "Opens the Quenra Token Desktop window"));
  EXPECT_TRUE(app_help(data, "C").starts_with("用法：orvane [选项]\n打开 Quenra Token 桌面端 窗口"));
  write_file(data / build_settings::kAppIdentifier.data() / kSettingsFileName, R"({"language": "en"})");
  EXPECT_TRUE(app_help(data, "zh_CN.UTF-8").starts_with("Usage: orvane [OPTION]\n"));
}
#endif

}  // namespace
}  // namespace orvane
