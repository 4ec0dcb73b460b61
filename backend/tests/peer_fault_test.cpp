// Faults of the peers the app relies on (the gateway, the credential store, the data directory), met through
// the harness (the real command table and lanes in their own process) with real loopback servers and keyring
// daemons: each call gets a clear error, and the harness answers other calls while one waits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "gateway/gateway_rows.h"
#include "gateway_test_server.h"
#include "harness_client.h"
#include "inference/inference_probe.h"
#include "inference/inference_rows.h"
#include "window_support.h"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCatalogBody = R"([{"model_code": "m1"}])";
constexpr std::string_view kVersionBody =
    R"({"data": {"component": "desktop", "current_version": "0.6.2", "minimum_version": "0.6.0",
                 "min_provider_version": "", "upgrade_required": false, "force_upgrade": false,
                 "download_url": "https://www.example/dl"}})";

// The standard output and error of a shell command.
std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

class GatewayFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback only: no proxy from the surroundings may take these requests elsewhere.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    server.set_routes(
        {{"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
  }

  Harness& start_harness(std::vector<std::string> limits = {}, const std::vector<std::string>& env = {}) {
    std::vector<std::string> flags = {"--data-dir", (dir / "data").string()};
    flags.insert(flags.end(), limits.begin(), limits.end());
    harness.emplace(flags, env);
    return *harness;
  }

  static Json catalog_args(const std::string& base) { return {{"request", {{"gatewayBaseUrl", base}}}}; }
  Json version_args() const {
    return {{"request", {{"providerBaseUrl", server.origin()}, {"desktopVersion", "0.6.2"}}}};
  }

  // While call `waiting` is unanswered, other calls are: a version check to the healthy route and an inline
  // snapshot.
  void expect_others_answer_while(int waiting) {
    Json version = harness->call("provider_check_desktop_version", version_args());
    EXPECT_EQ(version["ok"]["minimumVersion"], "0.6.0") << version;
    EXPECT_EQ(harness->call("provider_process_snapshot")["ok"]["status"], "idle");
    EXPECT_FALSE(harness->answered(waiting)) << "the waiting call ended before the others were answered";
  }

  // Waits until the server has seen `count` requests for `path`.
  void wait_for_requests(const std::string& path, std::size_t count) {
    for (int i = 0; i < 6000; ++i) {
      std::size_t seen = 0;
      for (const auto& request : server.requests()) seen += request["path"] == path;
      if (seen >= count) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the server did not see " << count << " requests for " << path;
  }

  std::string send_error(const std::string& origin) const {
    return "error sending request for url (" + origin + "/platform/v1/models)";
  }

  TempDir dir;
  // Declared before the server, so the server goes first and nothing the harness waits on outlives it.
  std::optional<Harness> harness;
  GatewayTestServer server{dir.path()};
};

TEST_F(GatewayFaultTest, RefusedConnection) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  auto& h = start_harness();
  EXPECT_EQ(h.err("provider_model_catalog", catalog_args(closed)), send_error(closed));
  EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
}

TEST_F(GatewayFaultTest, HangingAfterAcceptWaitsAloneUntilItsLimit) {
  server.set_routes({{"GET /platform/v1/models", {{"hang", true}}},
                     {"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
  // The real limits: the call would wait a minute for a byte. The others do not wait with it.
  auto& h = start_harness();
  int catalog = h.send("provider_model_catalog", catalog_args(server.origin()));
  wait_for_requests("/platform/v1/models", 1);
  expect_others_answer_while(catalog);
  // The server goes away: the waiting call ends with the client's text.
  server.stop();
  EXPECT_EQ(h.reply(catalog)["err"], send_error(server.origin()));

  // With a short stall limit the hang itself ends the call.
  TempDir other;
  GatewayTestServer hanging(other.path());
  hanging.set_routes({{"GET /platform/v1/models", {{"hang", true}}}});
  harness.reset();
  auto& quick = start_harness({"--gateway-stall-ms", "500"});
  EXPECT_EQ(quick.err("provider_model_catalog", catalog_args(hanging.origin())),
            send_error(hanging.origin()));
}

TEST_F(GatewayFaultTest, SixHangingCatalogCallsLeaveTheVersionCheckAndTheNewestFree) {
  server.set_routes({{"GET /platform/v1/models", {{"hang", true}}},
                     {"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
  auto& h = start_harness();
  std::vector<int> catalogs;
  catalogs.reserve(6);
  for (int i = 0; i < 6; ++i)
    catalogs.push_back(h.send("provider_model_catalog", catalog_args(server.origin())));
  const auto asked = std::chrono::steady_clock::now();
  Json version = h.call("provider_check_desktop_version", version_args());
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(version.contains("ok")) << version;
  std::printf("[ figure ] version check answered %lld ms after six hanging catalog calls\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));

  // Every older call gives way to the newest, whether it was waiting for a thread or for the gateway.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(h.reply(catalogs[i])["err"], gateway::kCatalogSupersededText) << "call " << i;
  wait_for_requests("/platform/v1/models", 1);
  EXPECT_FALSE(h.answered(catalogs[5]));
  EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
  server.stop();
  EXPECT_EQ(h.reply(catalogs[5])["err"], send_error(server.origin()));
}

TEST_F(GatewayFaultTest, AForcedStopIsAnsweredWhileEveryGatewayThreadHangs) {
  server.set_routes({{"GET /platform/v1/models", {{"hang", true}}},
                     {"POST /provider/v1/desktop/version/check", {{"hang", true}}}});
  auto& h = start_harness({}, {simulator_env()});
  Json request = Json::object();
  request["args"] = {"start", "--supervisor-control-path", "c.json"};
  request["env"] = Json{{"KESTRUNE_SIM_TASKS", "0"}};
  request["controlPath"] = "c.json";
  Json started = h.call("provider_start", Json{{"request", request}});
  ASSERT_TRUE(started.contains("ok")) << started;
  // Every network thread and both catalog threads wait on the gateway.
  std::vector<int> hanging;
  hanging.reserve(6);
  for (int i = 0; i < 4; ++i) hanging.push_back(h.send("provider_check_desktop_version", version_args()));
  for (int i = 0; i < 2; ++i)
    hanging.push_back(h.send("provider_model_catalog", catalog_args(server.origin())));
  wait_for_requests("/provider/v1/desktop/version/check", 4);
  wait_for_requests("/platform/v1/models", 1);

  Json forced = h.call("provider_force_stop", Json{{"target", "current"}});
  ASSERT_TRUE(forced.contains("ok")) << forced;
  EXPECT_EQ(forced["ok"]["pid"], started["ok"]["pid"]);
  EXPECT_GE(h.wait_type("exited"), 0);
  EXPECT_EQ(h.call("provider_process_snapshot")["ok"]["status"], "stopped");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(h.answered(hanging[i])) << "version check " << i;
  server.stop();
}

TEST_F(GatewayFaultTest, HangingInferenceServerChecksGiveWayToTheNewestOnTheirOwnLane) {
  server.set_routes({{"GET /health", {{"hang", true}}},
                     {"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
  auto& h = start_harness();
  const Json probe = {{"request", {{"framework", "vllm"}, {"baseUrl", server.origin()}, {"model", "m"}}}};
  const std::string command = "provider_probe_inference_server";
  const std::vector<int> probes = {h.send(command, probe), h.send(command, probe), h.send(command, probe)};
  wait_for_requests("/health", 1);
  // The gateway calls do not wait behind the checks.
  EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(h.reply(probes[i])["err"], inference::kProbeSupersededText) << "check " << i;
  // The newest waits out its own limit and says why.
  Json newest = h.reply(probes[2]);
  ASSERT_TRUE(newest.contains("ok")) << newest;
  EXPECT_EQ(newest["ok"]["reachable"], false);
  EXPECT_NE(newest["ok"]["error"].get<std::string>().find("timed out"), std::string::npos) << newest;
}

TEST_F(GatewayFaultTest, TricklingAnswerEndsAtTheWholeExchangeLimit) {
  // A byte a second never trips the stall limit; the limit on the whole exchange ends it.
  server.set_routes({{"GET /platform/v1/models", {{"trickle", kCatalogBody}, {"interval", 1.0}}},
                     {"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
  auto& h = start_harness({"--gateway-total-ms", "8000"});
  int catalog = h.send("provider_model_catalog", catalog_args(server.origin()));
  wait_for_requests("/platform/v1/models", 1);
  expect_others_answer_while(catalog);
  EXPECT_EQ(h.reply(catalog)["err"], "error decoding response body");
}

TEST_F(GatewayFaultTest, GarbageAnswers) {
  struct Case {
    Json route;
    std::string error;
  } cases[] = {
      {{{"raw", "\x16\x03\x01 this is not HTTP at all\r\n\r\n"}}, send_error(server.origin())},
      // Bytes that are not UTF-8 at all: U+00FF U+00FE go out as the single bytes FF FE.
      {{{"raw", "HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n\u00ff\u00fe garbage!!"}, {"latin1", true}},
       "error decoding response body"},
      {{{"status", 200}, {"body", "<html>not json</html>"}}, "error decoding response body"},
  };
  auto& h = start_harness();
  for (const auto& c : cases) {
    server.set_routes(
        {{"GET /platform/v1/models", c.route},
         {"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
    EXPECT_EQ(h.err("provider_model_catalog", catalog_args(server.origin())), c.error) << c.route.dump();
    EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
  }
}

TEST_F(GatewayFaultTest, GibibyteBodyIsRefusedUnreadWithTheRealLimit) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  auto& h = start_harness();
  EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
  const std::uint64_t before = h.peak_memory_kib();
  // Announced: refused from its head. Unannounced: refused once 16 MiB have come.
  for (bool announced : {true, false}) {
    server.set_routes(
        {{"GET /platform/v1/models", {{"stream", kGiB}, {"length", announced}}},
         {"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
    EXPECT_EQ(h.err("provider_model_catalog", catalog_args(server.origin())), "response body exceeds 16 MiB")
        << (announced ? "announced" : "unannounced");
    EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
  }
  const std::uint64_t after = h.peak_memory_kib();
  std::printf("[ figure ] harness peak resident memory %llu KiB before, %llu KiB after two 1 GiB answers\n",
              static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
  // Holding either answer would add a GiB; a bounded read adds its 16 MiB and the library's buffers.
  EXPECT_LT(after - before, std::uint64_t{testing::kSanitizedBuild ? 512 : 128} << 10)
      << "KiB more at the peak";
  // The rest of each answer was never read: the server could only fill the socket buffers.
  for (int i = 0; i < 1000 && server.bodies_sent().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  for (std::uint64_t sent : server.bodies_sent()) EXPECT_LT(sent, kGiB / 8);
}

TEST_F(GatewayFaultTest, RedirectLoopEndsAfterTenRedirects) {
  server.set_routes(
      {{"GET /platform/v1/models", {{"status", 302}, {"headers", {{"location", "/platform/v1/models"}}}}},
       {"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
  auto& h = start_harness();
  EXPECT_EQ(h.err("provider_model_catalog", catalog_args(server.origin())), send_error(server.origin()));
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
}

TEST_F(GatewayFaultTest, UntrustedCertificate) {
  auto tls = make_untrusted_certificate(dir.path());
  TempDir tls_dir;
  GatewayTestServer https_server(tls_dir.path(), &tls);
  https_server.set_routes({{"GET /platform/v1/models", {{"status", 200}, {"body", kCatalogBody}}}});
  auto& h = start_harness();
  EXPECT_EQ(h.err("provider_model_catalog", catalog_args(https_server.origin("https"))),
            send_error(https_server.origin("https")));
  EXPECT_TRUE(https_server.requests().empty());
  EXPECT_TRUE(h.call("provider_check_desktop_version", version_args()).contains("ok"));
}

// ---- The credential store ----

// A private session bus and, when asked, a keyring daemon on it, both ended with the fixture.
class KeyringFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"}) {
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing";
    }
    for (const char* sub : {"home", "home/run", "data"}) fs::create_directories(dir / sub);
    ::chmod((dir / "home" / "run").c_str(), 0700);
    // A bus that activates nothing: a service is there only when this test starts it.
    const fs::path socket = dir / "bus";
    write_file(dir / "bus.conf",
               "<busconfig><type>session</type><listen>unix:path=" + socket.string() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>");
    bus_address = "unix:path=" + socket.string();
    bus.emplace(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (dir / "bus.conf").string(),
                                 "--nofork", "--nopidfile"},
        session_env(), dir / "bus.out", dir / "bus.err");
    for (int i = 0; i < 1000 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket)) << read_file(dir / "bus.err");
  }
  void TearDown() override {
    if (keyring_pid > 0) ::kill(keyring_pid, SIGCONT);
    keyring.reset();
    bus.reset();
  }

  std::map<std::string, std::string> session_env() const {
    return {{"HOME", (dir / "home").string()},
            {"XDG_RUNTIME_DIR", (dir / "home" / "run").string()},
            {"XDG_DATA_HOME", (dir / "home" / "data").string()},
            {"XDG_CONFIG_HOME", (dir / "home" / "config").string()},
            {"XDG_CACHE_HOME", (dir / "home" / "cache").string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
  }

  std::string gdbus(const std::string& args) {
    std::string command = "env DBUS_SESSION_BUS_ADDRESS='" + bus_address + "' gdbus " + args + " 2>&1";
    return run_capture(command);
  }

  // An unlocked login keyring served by a daemon of our own on the private bus.
  void start_keyring() {
    auto env = session_env();
    write_file(dir / "password", "pw");
    keyring.emplace(std::vector<std::string>{"/bin/sh", "-c",
                                             "exec /usr/bin/gnome-keyring-daemon --foreground --unlock "
                                             "--components=secrets < '" +
                                                 (dir / "password").string() + "'"},
                    env, dir / "keyring.out", dir / "keyring.err");
    keyring_pid = keyring->pid();
    for (int i = 0; i < 1000; ++i) {
      if (gdbus("call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
                "org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets")
              .find("true") != std::string::npos)
        return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the keyring daemon did not come up: " << read_file(dir / "keyring.err");
  }

  Harness& start_harness() {
    std::vector<std::string> env;
    for (const auto& [name, value] : session_env())
      env.push_back(value.empty() ? name : std::string(name).append("=").append(value));
    harness.emplace(std::vector<std::string>{"--data-dir", (dir / "data").string()}, env);
    return *harness;
  }

  TempDir dir;
  std::string bus_address;
  std::optional<Child> bus;
  std::optional<Child> keyring;
  pid_t keyring_pid = -1;
  std::optional<Harness> harness;
};

TEST_F(KeyringFaultTest, DaemonAbsent) {
  auto& h = start_harness();
  std::string error = h.err("provider_load_credentials");
  EXPECT_NE(error.find("org.freedesktop.secrets"), std::string::npos) << error;
  EXPECT_FALSE(h.err("provider_store_credentials",
                     Json{{"request", {{"apiKey", "absent-secret"}, {"runtimeApiKey", "r"}}}})
                   .empty());
  EXPECT_EQ(h.call("provider_process_snapshot")["ok"]["status"], "idle");
}

TEST_F(KeyringFaultTest, LockedKeyring) {
  start_keyring();
  auto& h = start_harness();
  EXPECT_TRUE(h.call("provider_store_credentials",
                     Json{{"request", {{"apiKey", "locked-secret"}, {"runtimeApiKey", "r"}}}})
                  .contains("ok"));
  gdbus(
      "call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets --method "
      "org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\"");
  EXPECT_EQ(h.err("provider_load_credentials"), "credential store is locked");
  EXPECT_EQ(h.call("provider_process_snapshot")["ok"]["status"], "idle");
}

TEST_F(KeyringFaultTest, KeyringThatDoesNotAnswerHoldsOnlyItsOwnCalls) {
  // A daemon that stops answering stands for one waiting on the user at an unlock prompt.
  start_keyring();
  TempDir server_dir;
  GatewayTestServer server(server_dir.path());
  server.set_routes({{"POST /provider/v1/desktop/version/check", {{"status", 200}, {"body", kVersionBody}}}});
  auto& h = start_harness();
  ASSERT_EQ(::kill(keyring_pid, SIGSTOP), 0);
  int load = h.send("provider_load_credentials");
  Json version =
      h.call("provider_check_desktop_version",
             Json{{"request", {{"providerBaseUrl", server.origin()}, {"desktopVersion", "0.6.2"}}}});
  EXPECT_TRUE(version.contains("ok")) << version;
  EXPECT_EQ(h.call("provider_process_snapshot")["ok"]["status"], "idle");
  EXPECT_FALSE(h.answered(load));
  ASSERT_EQ(::kill(keyring_pid, SIGCONT), 0);
  EXPECT_TRUE(h.reply(load).contains("ok")) << "the load answers once the keyring does";
}

// ---- The data directory ----

// Sanitizer options (colon-separated NAME=VALUE) without the suppressions file.
std::string without_suppressions(const std::string& options) {
  std::string kept;
  std::size_t start = 0;
  while (start <= options.size()) {
    const std::size_t end = std::min(options.find(':', start), options.size());
    const std::string option = options.substr(start, end - start);
    if (!option.empty() && option.rfind("suppressions=", 0) != 0) kept += (kept.empty() ? "" : ":") + option;
    start = end + 1;
  }
  return kept;
}

TEST(DataDirectoryFault, UnwritableDataDirectoryFailsStartAndStopClearly) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path locked = dir / "locked";
  fs::create_directories(locked / "data");
  ::chmod((locked / "data").c_str(), 0555);
  ::chmod(locked.c_str(), 0555);
  // Root writes anywhere: run the harness as an ordinary user then.
  std::vector<std::string> launcher;
  std::vector<std::string> env;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
    launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // ThreadSanitizer ends a process whose suppressions file it cannot read, and that user may not read
    // the checkout (a private temporary clone): its harness runs without them.
    if (const char* options = std::getenv("TSAN_OPTIONS"))
      env.push_back("TSAN_OPTIONS=" + without_suppressions(options));
  }
  for (const fs::path& data : {locked / "data", locked / "absent"}) {
    Harness h({"--data-dir", data.string(), "--exe-dir", ORVANE_BIN_DIR}, env, launcher);
    Json start{{"request",
                {{"args", {"start", "--state-path", "state/provider-agent-state.json"}},
                 {"env", Json::object()},
                 {"controlPath", "provider-agent-control.json"}}}};
    EXPECT_EQ(h.err("provider_start", start), "Permission denied (os error 13)") << data;
    EXPECT_EQ(h.err("provider_stop", Json{{"request", {{"controlPath", "c.json"}, {"reason", "gui_stop"}}}}),
              "Permission denied (os error 13)")
        << data;
    EXPECT_EQ(h.call("provider_process_snapshot")["ok"]["status"], "idle");
    EXPECT_TRUE(h.events().empty());
  }
}

}  // namespace
}  // namespace orvane::testing
