/*
 * Tests the application's command table as a whole. The fixture builds app services with no data
 * paths, a real process inspector, an agent supervisor and a recording URL opener, turns them into
 * rows with application_command_rows, and wraps those rows in a CommandTable running on real
 * lanes. Each test dispatches through call(), which waits for the one reply and then for every
 * lane to go idle, so work a handler left running has finished before the checks. The tests cover
 * the registered names and lanes, argument error texts, unknown names, the download-page URL rule
 * and credential errors that never echo the value sent. One more test checks the event queue's
 * per-producer order, and automation rows are tested only when ORVANE_AUTOMATION_BUILD is set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "commands/application_rows.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/lanes.h"
#include "no_paths.h"
#include "orvane/build_settings.h"
#include "platform/platform.h"

#if ORVANE_AUTOMATION_BUILD
#include "commands/automation_rows.h"
#endif

namespace orvane {
namespace {

// Opens nothing; counts what it was asked to open.
class RecordingOpener final : public UrlOpener {
 public:
  // Records the URL and reports success without opening anything, so a test can see exactly which
  // URLs reached the opener and in what order.
  Result<void> open(const std::string& url) const override {
    opened.push_back(url);
    return {};
  }
  // Mutable because open() is const in the UrlOpener interface; entries are appended in call
  // order.
  mutable std::vector<std::string> opened;
};

// Members are declared before the members that use them: app refers to paths and events,
// supervisor to app and processes, and registry to rows built from these and to lanes. Destruction
// runs in reverse, so the table is destroyed before the lanes it posts to.
class CommandRegistryTest : public ::testing::Test {
 protected:
  // Dispatches and waits for the single answer; fails the test on a second answer.
  CommandReply call(const std::string& name, const char* args_json) {
    // The counter and promise are held by shared_ptr so the answer sink, which may run on a lane
    // thread, keeps its own references to them.
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    // A null args_json means no argument object at all. The table treats that differently from
    // "{}": with no object, a required key is reported as missing.
    std::optional<Json> args;
    if (args_json != nullptr) args = Json::parse(args_json);
    registry.dispatch(name, args ? &*args : nullptr, Answer([answered, promise](CommandReply reply) {
                        // fetch_add returns the old count, so only the first answer fills the
                        // promise. A second set_value would throw, so a second answer is recorded
                        // as a test failure instead.
                        if (answered->fetch_add(1) == 0)
                          promise->set_value(std::move(reply));
                        else
                          ADD_FAILURE() << "answered twice";
                      }));
    auto reply = future.get();
    // Waiting for idle after the reply lets any work a handler left on a lane finish, so a late
    // second answer is counted by the check below.
    lanes.wait_idle();
    EXPECT_EQ(answered->load(), 1);
    return reply;
  }

  NoPaths paths;
  EventQueue events;
  AppServices app{paths, events};
  std::unique_ptr<ProcessInspector> processes = platform::create_process_inspector();
  agent::AgentSupervisor supervisor{app, *processes};
  RecordingOpener opener;
  Lanes lanes;
  CommandTable registry{application_command_rows({app, supervisor, nullptr, opener, nullptr}), lanes};
};

// Which commands exist and where each runs is the table itself: a command added, removed or moved to
// another lane shows up here.
TEST_F(CommandRegistryTest, EveryCommandIsRegisteredOnceInRegistryOrderWithItsLane) {
  // The comparison is ordered and pairs each name with its lane name. A command that is added,
  // removed, duplicated, renamed, reordered or moved to another lane therefore fails this single
  // check.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"provider_default_node_name", "main"},
      {"provider_default_paths", "main"},
      {"provider_model_catalog", "catalog"},
      {"provider_check_desktop_version", "network"},
      {"open_external_url", "main"},
      {"provider_run_command", "main"},
      {"provider_start", "main"},
      {"provider_stop", "main"},
      {"provider_process_snapshot", "main"},
      {"provider_set_log_stream_visible", "main"},
      {"provider_log_folder", "main"},
      {"provider_open_log_folder", "agent-control"},
      {"provider_leftover_agent", "main"},
      {"provider_stop_leftover_agent", "agent-control"},
      {"provider_force_stop", "agent-control"},
      {"provider_notify_restart_gave_up", "main"},
      {"provider_probe_inference_server", "probe"},
      {"provider_load_credentials", "credentials"},
      {"provider_store_credentials", "credentials"},
      {"provider_store_node_profile", "workers"},
      {"provider_load_node_profile", "workers"},
      {"provider_foreign_node", "workers"},
      {"provider_stop_foreign_node", "agent-control"},
      {"provider_follow_foreign_log", "main"},
      {"provider_unfollow_foreign_log", "main"},
      {"app_launch_at_login", "main"},
      {"app_set_launch_at_login", "workers"},
      {"app_set_language", "workers"},
      {"app_show_node_activity", "main"},
      {"app_tray_available", "main"},
      {"app_set_keep_in_tray", "main"},
      {"system_gpu_snapshot", "gpu"},
      {"system_notify_gpu_temperature", "main"},
      {"node_statistics", "statistics"},
      {"system_metrics_endpoint", "metrics"},
  };
  std::vector<std::pair<std::string, std::string>> registered;
  for (const auto& row : registry.rows()) registered.emplace_back(row.name, row.lane.name);
  EXPECT_EQ(registered, expected);
}

// Without a node history (no data folder), the statistics still answer, saying none is available.
TEST_F(CommandRegistryTest, NodeStatisticsWithoutAHistoryAnswerUnavailable) {
  // With no data folder there is no history. The call still succeeds: it echoes the range, sets
  // available to false, returns an empty bucket array and gives generatedAt as a string.
  CommandReply reply = call("node_statistics", R"({"request":{"range":"30d"}})");
  ASSERT_TRUE(reply.ok) << reply.body;
  const Json answer = Json::parse(reply.body);
  EXPECT_EQ(answer["range"], "30d");
  EXPECT_EQ(answer["available"], false);
  EXPECT_EQ(answer["buckets"], Json::array());
  EXPECT_TRUE(answer["generatedAt"].is_string());

  // A range outside the accepted set is refused, and the error names it.
  reply = call("node_statistics", R"({"request":{"range":"1y"}})");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.body.find("unknown range 1y"), std::string::npos) << reply.body;
}

// A key sent with the wrong type (or in place of the record) is named by its kind only: error texts reach
// the page's log.
TEST_F(CommandRegistryTest, CredentialTypeErrorsNeverShowTheValue) {
  // Each expected body is this fixed prefix, naming the argument and the command, followed by the
  // decoder's reason.
  const std::string prefix = "invalid args `request` for command `provider_store_credentials`: ";
  const struct {
    const char* args;
    const char* reason;
  } cases[] = {
      {R"({"request":"qtp-secret-4711"})", "invalid type: string, expected struct ProviderCredentials"},
      {R"({"request":4711})", "invalid type: integer, expected struct ProviderCredentials"},
      {R"({"request":{"apiKey":4711,"runtimeApiKey":"rt"}})", "invalid type: integer, expected a string"},
      {R"({"request":{"apiKey":"qtp","runtimeApiKey":47.11}})",
       "invalid type: floating point, expected a string"},
      {R"({"request":{"apiKey":["qtp-secret-4711"],"runtimeApiKey":"rt"}})",
       "invalid type: sequence, expected a string"},
      {R"({"request":{"apiKey":"qtp-secret-4711"}})", "missing field `runtimeApiKey`"},
  };
  // Every case carries 4711 somewhere in the value, either as text, a number or inside an array.
  // The last check confirms that the error text describes only the kind of value and never the
  // value itself.
  for (const auto& c : cases) {
    CommandReply reply = call("provider_store_credentials", c.args);
    EXPECT_FALSE(reply.ok) << c.args;
    EXPECT_EQ(reply.body, prefix + c.reason) << c.args;
    EXPECT_EQ(reply.body.find("4711"), std::string::npos) << reply.body;
  }
}

TEST_F(CommandRegistryTest, TheApplicationTableHasNoAutomationRows) {
  for (const auto& row : application_command_rows({app, supervisor, nullptr, opener, nullptr})) {
    // rfind with position 0 returns 0 only when the name starts with the prefix, so EXPECT_NE
    // flags any row whose name begins with "automation_".
    EXPECT_NE(std::string(row.name).rfind("automation_", 0), 0U) << row.name;
  }
  // The fixture's table is built from application rows alone, so the automation command is unknown
  // to it and gets the not-found text.
  EXPECT_EQ(call("automation_emit_events", R"({"count":1})").body,
            "Command automation_emit_events not found");
}

#if ORVANE_AUTOMATION_BUILD
TEST_F(CommandRegistryTest, AutomationFloodEmitsNumberedEventsFromAWorkerLane) {
  std::vector<CommandRow> rows = application_command_rows({app, supervisor, nullptr, opener, nullptr});
  for (auto& row : automation_command_rows(app, nullptr)) rows.push_back(std::move(row));
  // A separate table joins the application rows and the automation rows on the same lanes, which
  // mirrors how an automation build combines them.
  CommandTable with_automation{std::move(rows), lanes};
  std::promise<CommandReply> done;
  with_automation.dispatch("automation_emit_events", nullptr,
                           Answer([&](CommandReply reply) { done.set_value(std::move(reply)); }));
  // No arguments: the default event, none of it.
  EXPECT_EQ(done.get_future().get().body, "null");

  // Only the first case emits events. An unknown event name and a count sent as a string are both
  // refused with an error body.
  const struct {
    const char* args;
    bool ok;
    const char* body;
  } cases[] = {
      {R"({"event":"late-event","count":3})", true, "null"},
      {R"({"event":"other","count":1})", false, "unknown test event other"},
      {R"({"count":"3"})", false,
       "invalid args `count` for command `automation_emit_events`: invalid type: string \"3\", expected an "
       "integer"},
  };
  for (const auto& c : cases) {
    std::promise<CommandReply> answered;
    Json args = Json::parse(c.args);
    with_automation.dispatch("automation_emit_events", &args,
                             Answer([&](CommandReply reply) { answered.set_value(std::move(reply)); }));
    auto reply = answered.get_future().get();
    EXPECT_EQ(reply.ok, c.ok) << c.args;
    EXPECT_EQ(reply.body, c.body);
  }
  std::vector<std::string> seen;
  // Drains up to 100 queued events. Only the count-3 call produced any, numbered seq 0 to 2 in
  // emission order. The refused calls and the earlier no-argument call added nothing.
  events.drain(100, [&](AppEvent& event) {
    seen.push_back(std::string(event.name) + " " + std::string(event.payload));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"late-event {\"seq\":0}", "late-event {\"seq\":1}",
                                            "late-event {\"seq\":2}"}));
}
#endif

TEST_F(CommandRegistryTest, OpenExternalUrlHandsOnlyTheDownloadPageToTheOpener) {
  const std::string url(build_settings::kDownloadPageUrl);
  // The URL must match the download page exactly. Adding a trailing slash is enough to be refused,
  // and the opener is never reached.
  EXPECT_EQ(call("open_external_url", Json{{"url", url + "/"}}.dump().c_str()).body,
            "external URL is not allowed");
  EXPECT_TRUE(opener.opened.empty());
  // The exact URL succeeds with body null, and the opener receives it once.
  auto reply = call("open_external_url", Json{{"url", url}}.dump().c_str());
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(opener.opened, std::vector<std::string>{url});
}

TEST_F(CommandRegistryTest, UnknownNamesAreNotFound) {
  // Names that differ in case, have a leading or trailing space, or are empty are all not found.
  // The reply text echoes the name exactly as sent.
  for (const char* name : {"Provider_start", " provider_start", "provider_start ", "nope", ""}) {
    auto reply = call(name, "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, std::string("Command ") + name + " not found");
  }
}

TEST_F(CommandRegistryTest, ArgumentFailuresUseTheInvalidArgsText) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // An absent argument object and "{}" both give the missing-key text. Each body is the
  // invalid-args prefix plus the decoder's reason.
  const Case cases[] = {
      {"provider_check_desktop_version", "{}",
       "invalid args `request` for command `provider_check_desktop_version`: command "
       "provider_check_desktop_version missing required key request"},
      {"provider_check_desktop_version", nullptr,
       "invalid args `request` for command `provider_check_desktop_version`: command "
       "provider_check_desktop_version missing required key request"},
      {"provider_set_log_stream_visible", R"({"visible":"true"})",
       "invalid args `visible` for command `provider_set_log_stream_visible`: invalid type: string \"true\", "
       "expected a boolean"},
      {"provider_set_log_stream_visible", R"({"visible":1})",
       "invalid args `visible` for command `provider_set_log_stream_visible`: invalid type: integer `1`, "
       "expected a boolean"},
      {"open_external_url", "{}",
       "invalid args `url` for command `open_external_url`: command open_external_url missing required key "
       "url"},
      {"open_external_url", R"({"url":null})",
       "invalid args `url` for command `open_external_url`: invalid type: null, expected a string"},
      {"provider_stop", R"({"request":{"reason":"gui_stop"}})",
       "invalid args `request` for command `provider_stop`: missing field `controlPath`"},
      {"provider_stop", R"({"request":"x"})",
       "invalid args `request` for command `provider_stop`: invalid type: string \"x\", expected struct "
       "ProviderStopRequest"},
      {"provider_start", R"({"request":{"args":["start",5],"env":{},"controlPath":"c"}})",
       "invalid args `request` for command `provider_start`: invalid type: integer `5`, expected a string"},
      {"provider_start", R"({"request":{"env":{"A":1.5},"args":[]}})",
       "invalid args `request` for command `provider_start`: invalid type: floating point `1.5`, expected a "
       "string"},
      {"provider_start", R"({"request":{"args":[],"env":{},"cwd":true,"controlPath":"c"}})",
       "invalid args `request` for command `provider_start`: invalid type: boolean `true`, expected a "
       "string"},
      {"provider_run_command", R"({"request":{"args":{},"env":{}}})",
       "invalid args `request` for command `provider_run_command`: invalid type: map, expected a sequence"},
      {"provider_run_command", R"({"request":{"args":[],"env":[]}})",
       "invalid args `request` for command `provider_run_command`: invalid type: sequence, expected a map"},
      {"provider_model_catalog", R"({"request":{"gatewayBaseUrl":3}})",
       "invalid args `request` for command `provider_model_catalog`: invalid type: integer `3`, expected a "
       "string"},
      {"provider_probe_inference_server", R"({"request":{"framework":"vllm"}})",
       "invalid args `request` for command `provider_probe_inference_server`: missing field `baseUrl`"},
      {"provider_probe_inference_server", R"({"request":{"framework":"vllm","baseUrl":"x","model":7}})",
       "invalid args `request` for command `provider_probe_inference_server`: invalid type: integer `7`, "
       "expected a string"},
      {"provider_probe_inference_server", R"({"request":{"framework":"ollama","baseUrl":"http://x"}})",
       "unsupported inference framework"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << (c.args ? c.args : "(none)");
    EXPECT_EQ(reply.body, c.error);
  }
}

TEST_F(CommandRegistryTest, PageSentAppAndStateKeysAreIgnored) {
  // The keys app and state in the arguments are not taken as app or state. The snapshot still
  // reports the supervisor's own status, idle.
  auto reply = call("provider_process_snapshot", R"({"app":1,"state":{"status":"running"}})");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body)["status"], "idle");
}

TEST_F(CommandRegistryTest, NodeNameNeverFails) {
  // Called with no argument object, the command still succeeds and returns a non-empty string.
  auto reply = call("provider_default_node_name", nullptr);
  ASSERT_TRUE(reply.ok);
  EXPECT_FALSE(Json::parse(reply.body).get<std::string>().empty());
}

TEST_F(CommandRegistryTest, CredentialCommandsWithoutAStoreAnswerAnError) {
  auto reply = call("provider_load_credentials", "{}");
  EXPECT_FALSE(reply.ok);
  // The record is well formed, with empty keys, so any refusal comes from the missing store and
  // not from decoding.
  reply = call("provider_store_credentials", R"({"request":{"apiKey":"","runtimeApiKey":""}})");
  EXPECT_FALSE(reply.ok);
}

// Four producers each push 5000 events, with the thread index as the name and a running count as
// the payload. The consumer drains in batches of up to 1000 until all 20000 have arrived. It
// checks that each producer's counts arrive as 0, 1, 2 and so on; how events from different
// threads interleave is not checked.
TEST(EventQueueTest, KeepsEmissionOrderAcrossThreadsAndBatches) {
  EventQueue queue;
  std::atomic<int> wakes{0};
  queue.set_wake([&] { wakes.fetch_add(1); });
  constexpr int kThreads = 4, kPerThread = 5000;
  std::vector<std::thread> producers;
  producers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&queue, t] {
      // static constexpr names keep the string_views pointing at storage that lasts for the whole
      // program.
      static constexpr std::string_view kNames[] = {"0", "1", "2", "3"};
      for (int i = 0; i < kPerThread; ++i) queue.push(kNames[t], std::to_string(i));
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  while (received < kThreads * kPerThread) {
    queue.drain(1000, [&](AppEvent& event) {
      // The name's first character minus '0' gives the producer index; for example, "2" gives 2.
      int t = event.name[0] - '0';
      EXPECT_EQ(std::stoi(std::string(event.payload)), next[t]++);
      ++received;
    });
  }
  // Every event has already been received, so each producer has finished pushing and join returns
  // promptly.
  for (auto& p : producers) p.join();
  EXPECT_GE(wakes.load(), 1);
  // A final drain on the empty queue calls no handler and returns false.
  EXPECT_FALSE(queue.drain(10, [](AppEvent&) { ADD_FAILURE(); }));
}

}  // namespace
}  // namespace orvane
