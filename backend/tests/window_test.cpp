// The real window under WebKitWebDriver: the packaged page, the call bridge, the navigation guard, event
// delivery, single instance, persistent storage and the keyring, driven the way a user or the page would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <tuple>

#include "gateway_test_server.h"
#include "node/node_run_state.h"
#include "platform/platform.h"
#include "window_support.h"
#if ORVANE_HAVE_GTK
#include "platform/linux/gtk/desktop_notifier.h"
#include "status_notifier_watcher.h"
#endif

namespace orvane::testing {
namespace {

const fs::path kApp = fs::path(ORVANE_BIN_DIR) / "orvane";
const fs::path kPageRoot = ORVANE_PAGE_ROOT;
constexpr const char* kSocketName = "com.quenra.orvane.sock";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !ORVANE_HAVE_WINDOW
    GTEST_SKIP() << "built without the window or without automation";
#endif
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "no X display (run inside scripts/desktop-session.sh)";
    if (!fs::exists("/usr/bin/WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed";
    // Every window starts from an empty keyring: keys typed in an earlier test would otherwise fill the key
    // field when the page loads.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
      auto cleared = platform::create_credential_store()->store({"", ""});
      ASSERT_TRUE(cleared.ok()) << cleared.error();
    }
    char pattern[] = "/tmp/orvane-window-XXXXXX";
    work_ = ::mkdtemp(pattern);
    for (const char* dir : {"run", "data", "cache", "config", "other"}) fs::create_directories(work_ / dir);
    ::chmod((work_ / "run").c_str(), 0700);
    env_ = {{"XDG_RUNTIME_DIR", (work_ / "run").string()},
            {"XDG_DATA_HOME", (work_ / "data").string()},
            {"XDG_CACHE_HOME", (work_ / "cache").string()},
            {"XDG_CONFIG_HOME", (work_ / "config").string()},
            // The simulated agent, named as development runs do.
            {"ORVANE_DEV_AGENT", ORVANE_SIM_AGENT},
            // WebDriver screenshots and clicks wait for frames that never come with this set.
            {"WEBKIT_DISABLE_DMABUF_RENDERER", ""}};
  }
  void TearDown() override {
    session_.reset();
    if (!work_.empty()) fs::remove_all(work_);
  }

  WebDriverSession& open() {
    session_ = std::make_unique<WebDriverSession>(kApp, work_, env_);
    wait_for_page();
    return *session_;
  }
  void close() { session_.reset(); }

  void wait_for_page() {
    for (int i = 0; i < 100; ++i) {
      if (session_->script("return document.readyState === 'complete' && !!window.__ORVANE_IPC__") == true)
        return;
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the page did not load";
  }

  // Calls a command through the page's bridge: {"ok": value} or {"err": text}.
  Json invoke(const std::string& cmd, const Json& args) {
    return session_->async_script(
        "const done = arguments[arguments.length - 1];"
        "window.__ORVANE_IPC__.invoke(arguments[0], arguments[1])"
        "  .then((v) => done({ok: v}), (e) => done({err: e}));",
        Json::array({cmd, args}));
  }

  std::string app_stderr() { return read_text(work_ / "driver.err"); }

  // Polls a page condition (a JavaScript expression) for up to 30 s.
  bool wait_until(const std::string& condition, const char* what) {
    for (int i = 0; i < 300; ++i, std::this_thread::sleep_for(100ms)) {
      if (session_->script("try { return !!(" + condition + "); } catch (e) { return false; }") == true)
        return true;
    }
    ADD_FAILURE() << "timed out waiting for " << what
                  << "; page text: " << session_->script("return document.body.innerText");
    return false;
  }

  // The app process the driver started.
  std::optional<pid_t> app_pid() {
    for (const ChildProcess& child : children_of(session_->driver_pid()))
      if (child.executable == kApp) return child.pid;
    return std::nullopt;
  }

  std::string run_capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
      ::pclose(p);
    }
    return out;
  }

  // The X window of the app the driver started, or empty.
  std::string window_id() {
    auto pid = app_pid();
    if (!pid) return {};
    std::string id;
    for (int i = 0; i < 50 && id.empty(); ++i, std::this_thread::sleep_for(100ms)) {
      std::istringstream ids(
          run_capture("xdotool search --onlyvisible --pid " + std::to_string(*pid) + " 2>/dev/null"));
      ids >> id;
    }
    return id;
  }

  std::string map_state(const std::string& id) {
    std::smatch m;
    std::string info = run_capture("xwininfo -id " + id);
    return std::regex_search(info, m, std::regex("Map State: (\\w+)")) ? m[1].str() : std::string();
  }

  // Waits for the window to be shown again.
  std::string wait_viewable(const std::string& id) {
    std::string state;
    for (int i = 0; i < 50 && state != "IsViewable"; ++i, std::this_thread::sleep_for(100ms))
      state = map_state(id);
    return state;
  }

  fs::path work_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<WebDriverSession> session_;
};

// Cases that only look at a fresh default window share one: each starts from the page loaded anew at the
// window's opening size, so a launch (about 3.5 CPU-s) is paid once for all of them. The first case
// declared sees the window as it opened.
class OneWindowTest : public WindowTest {
 protected:
  static void TearDownTestSuite() {
    shared_session_.reset();
    if (!shared_work_.empty()) fs::remove_all(shared_work_);
    shared_work_.clear();
  }

  void SetUp() override {
    if (!shared_session_) {
      WindowTest::SetUp();
      if (IsSkipped() || HasFatalFailure()) return;
      shared_work_ = work_;
      shared_env_ = env_;
      open();
      opening_rect_ = session_->command("GET", "/window/rect");
      return;
    }
    work_ = shared_work_;
    env_ = shared_env_;
    session_ = std::move(shared_session_);
    session_->command("POST", "/window/rect",
                      {{"width", opening_rect_["width"]}, {"height", opening_rect_["height"]}});
    // The old document is marked, so its own "complete" is never taken for the new one's.
    session_->script("window.__oldDocument = true; location.replace('app://localhost/'); return null;");
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(100ms)) {
      if (session_->script("return !window.__oldDocument && document.readyState === 'complete' && "
                           "!!window.__ORVANE_IPC__") == true)
        return;
    }
    FAIL() << "the page did not load again";
  }

  void TearDown() override {
    shared_session_ = std::move(session_);
    work_.clear();  // the suite removes it at its end
  }

  WebDriverSession& window() { return *session_; }

 private:
  static inline std::unique_ptr<WebDriverSession> shared_session_;
  static inline fs::path shared_work_;
  static inline std::map<std::string, std::string> shared_env_;
  static inline Json opening_rect_;
};

TEST_F(OneWindowTest, ServesThePackagedPageFromMemory) {
  auto& s = window();
  EXPECT_EQ(s.current_url(), "app://localhost/");
  EXPECT_EQ(s.script("return document.title"), "Quenra Token 桌面端");

  const std::string index = read_text(kPageRoot / "index.html");
  // "/" and paths outside the table, however deep, all answer the entry document.
  for (const std::string path : {"/", "/index.html", "/no/such/page", "/a/b/c/d.js", "/assets/missing.css"}) {
    Json r = s.async_script(
        "const done = arguments[1];"
        "fetch(arguments[0]).then(async (r) => done({type: r.headers.get('content-type'), body: await "
        "r.text()}),"
        "                         (e) => done({error: String(e)}));",
        Json::array({path}));
    EXPECT_EQ(r["body"], index) << path;
    EXPECT_EQ(r["type"], "text/html") << path;
  }
  // Every script and style sheet arrives whole with its media type, except the in-page simulation of the
  // backend, which the app does not carry: its path answers the entry document like any unknown path.
  for (const auto& entry : fs::recursive_directory_iterator(kPageRoot)) {
    auto ext = entry.path().extension();
    if (ext != ".js" && ext != ".css") continue;
    std::string path = "/" + fs::relative(entry.path(), kPageRoot).generic_string();
    if (path.rfind("/assets/simulation-", 0) == 0) {
      Json r = s.async_script(
          "const done = arguments[1];"
          "fetch(arguments[0]).then(async (r) => done({type: r.headers.get('content-type'), body: await "
          "r.text()}));",
          Json::array({path}));
      EXPECT_EQ(r["body"], index) << path;
      EXPECT_EQ(r["type"], "text/html") << path;
      continue;
    }
    Json r = s.async_script(
        "const done = arguments[1];"
        "fetch(arguments[0]).then(async (r) => done({type: r.headers.get('content-type'),"
        "  length: new Uint8Array(await r.arrayBuffer()).length}));",
        Json::array({path}));
    EXPECT_EQ(r["type"], ext == ".js" ? "text/javascript" : "text/css") << path;
    EXPECT_EQ(r["length"], fs::file_size(entry.path())) << path;
  }
}

// The page itself gets 1240 × 960 and never less than 800 × 600; the menu bar sits above it.
TEST_F(OneWindowTest, WindowOpensAtItsSizeAndKeepsItsMinimum) {
  auto& s = window();
  const std::string page_size = "return [window.innerWidth, window.innerHeight]";
  EXPECT_EQ(s.script(page_size), Json::array({1240, 960}));
  Json rect = s.command("GET", "/window/rect");
  EXPECT_EQ(rect["width"], 1240);
  const int menu_height = rect["height"].get<int>() - 960;
  EXPECT_GT(menu_height, 0) << "no room was added for the menu bar";

  rect = s.command("POST", "/window/rect", {{"width", 500}, {"height", 400}});
  EXPECT_GE(rect["width"].get<int>(), 800);
  EXPECT_GE(rect["height"].get<int>(), 600 + menu_height);
  Json page = Json::array();
  for (int i = 0; i < 100; ++i) {
    page = s.script(page_size);
    if (page == Json::array({800, 600})) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(page, Json::array({800, 600}));

  std::string png = s.screenshot_base64();
  EXPECT_TRUE(png.starts_with("iVBORw0KGgo")) << "not a PNG";
  EXPECT_GT(png.size(), 1000u);
}

// The theme's backdrop gradients are painted once into a canvas the size of the page, so the style sheets
// stop painting them under every change; a change of theme paints them again.
TEST_F(OneWindowTest, TheBackdropIsDrawnIntoItsCanvasAndFollowsTheTheme) {
  auto& s = window();
  const std::string backdrop =
      "const c = document.querySelector('.app-backdrop');"
      "const [r, g, b, a] = c.getContext('2d').getImageData(c.width >> 1, c.height - 2, 1, 1).data;"
      "return {drawn: document.documentElement.classList.contains('has-backdrop'),"
      "  fills: c.width === Math.round(innerWidth * devicePixelRatio) &&"
      "         c.height === Math.round(innerHeight * devicePixelRatio),"
      "  brightness: r + g + b, alpha: a};";
  for (const std::string theme : {"dark", "light"}) {
    s.script("document.documentElement.dataset.theme = arguments[0]", Json::array({theme}));
    const Json drawn = s.script(backdrop);
    EXPECT_EQ(drawn["drawn"], true) << theme;
    EXPECT_EQ(drawn["fills"], true) << theme;
    EXPECT_EQ(drawn["alpha"], 255) << theme;
    if (theme == "dark")
      EXPECT_LT(drawn["brightness"].get<int>(), 100) << drawn.dump();
    else
      EXPECT_GT(drawn["brightness"].get<int>(), 600) << drawn.dump();
  }
}

TEST_F(OneWindowTest, BridgeAnswersCallsWithTheKeyAndDropsOthers) {
  auto& s = window();
  Json snapshot = invoke("provider_process_snapshot", Json::object());
  ASSERT_TRUE(snapshot.contains("ok")) << snapshot;
  EXPECT_EQ(snapshot["ok"]["status"], "idle");
  EXPECT_EQ(invoke("provider_default_node_name", Json::object())["ok"].is_string(), true);
  EXPECT_EQ(invoke("Provider_process_snapshot", Json::object()),
            Json({{"err", "Command Provider_process_snapshot not found"}}));
  EXPECT_EQ(invoke("provider_set_log_stream_visible", {{"visible", "true"}})["err"].get<std::string>().rfind(
                "invalid args `visible` for command `provider_set_log_stream_visible`: ", 0),
            0u);

  // Many calls in flight, inline and async, each answered once with its own result.
  Json burst = s.async_script(
      "const done = arguments[0]; const ipc = window.__ORVANE_IPC__; const calls = [];"
      "for (let i = 0; i < 300; i++) calls.push(ipc.invoke(i % 2 ? 'provider_process_snapshot' : 'nope' + i, "
      "{})"
      "  .then((v) => v.status, (e) => e));"
      "Promise.all(calls).then(done);");
  ASSERT_EQ(burst.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(burst[i], i % 2 ? Json("idle") : Json("Command nope" + std::to_string(i) + " not found")) << i;
  }

  // A call that goes around the bridge without the key is dropped: no answer, one line on stderr.
  Json forged = s.async_script(
      "const done = arguments[0];"
      "window.webkit.messageHandlers.orvane.postMessage("
      "  '{\"key\":\"forged-key-0123\",\"cmd\":\"provider_process_snapshot\",\"args\":{}}')"
      "  .then((v) => done({answer: v === undefined ? 'none' : v}), (e) => done({error: String(e)}));");
  EXPECT_EQ(forged, Json({{"answer", "none"}}));
  std::string err = app_stderr();
  std::size_t drops = 0;
  for (std::size_t at = err.find("dropped a page call"); at != std::string::npos;
       at = err.find("dropped a page call", at + 1)) {
    ++drops;
  }
  EXPECT_EQ(drops, 1u) << err;
  EXPECT_EQ(err.find("forged-key-0123"), std::string::npos);
  EXPECT_FALSE(std::regex_search(err, std::regex("[0-9A-Za-z]{40}"))) << "the real key leaked";
  // The bridge object cannot be replaced by the page.
  EXPECT_EQ(
      s.script(
          "try { window.__ORVANE_IPC__ = null; } catch (e) {} return typeof window.__ORVANE_IPC__.invoke"),
      "function");
}

TEST_F(OneWindowTest, UserFindsClicksTypesAndReads) {
  auto& s = window();
  // A small form wired to the bridge, operated with real input events.
  s.script(
      "const f = document.createElement('div'); f.id = 'probe';"
      "f.innerHTML = '<input id=\"probe-name\"><button id=\"probe-go\">go</button><output "
      "id=\"probe-out\"></output>';"
      "document.body.prepend(f);"
      "document.getElementById('probe-go').addEventListener('click', () => {"
      "  const name = document.getElementById('probe-name').value;"
      "  window.__ORVANE_IPC__.invoke(name, {}).then((v) => v.status, (e) => e)"
      "    .then((t) => { document.getElementById('probe-out').textContent = t; });"
      "});");
  std::string input = s.find("#probe-name");
  s.type(input, "provider_process_snapshot");
  s.click(s.find("#probe-go"));
  std::string out = s.find("#probe-out");
  std::string text;
  for (int i = 0; i < 50 && text.empty(); ++i, std::this_thread::sleep_for(100ms)) text = s.text(out);
  EXPECT_EQ(text, "idle");
  EXPECT_EQ(s.script("return document.getElementById('probe-name').value"), "provider_process_snapshot");
}

// An open select's menu lies above the fields after it: clicking its last option (LM Studio, drawn where the
// "高级配置" toggle is) picks the option, not the toggle.
TEST_F(OneWindowTest, ClickOnTheFrameworkMenusLastOptionPicksIt) {
  auto& s = window();
  auto wait_for = [&](const std::string& condition) {
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(100ms)) {
      if (s.script("try { return !!(" + condition + "); } catch (e) { return false; }") == true) return true;
    }
    return false;
  };
  const std::string toggle = "document.querySelector('.advanced-toggle')";
  ASSERT_TRUE(wait_for(toggle + " && document.getElementById('provider-api-format')")) << "the form";
  ASSERT_EQ(s.script("return " + toggle + ".getAttribute('aria-expanded')"), "false");

  s.click(s.find("#provider-api-format"));
  ASSERT_TRUE(wait_for("document.querySelector('.desktop-select-menu [role=option]:last-child')"))
      << "the menu did not open";
  const std::string last = ".desktop-select-menu [role=option]:last-child";
  EXPECT_EQ(s.script("return document.querySelector(arguments[0]).textContent", Json::array({last})),
            "LM Studio");
  // The option lies over the toggle, so a menu drawn beneath would hand the click to the toggle.
  EXPECT_EQ(s.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                     "const t = " +
                         toggle +
                         ".getBoundingClientRect();"
                         "return r.top < t.bottom && t.top < r.bottom;",
                     Json::array({last})),
            true)
      << "the option does not lie over the toggle at this size";

  s.click(s.find(last));
  EXPECT_TRUE(
      wait_for("document.querySelector('.desktop-select-menu') === null && "
               "document.querySelector('#provider-api-format .desktop-select-label').textContent === "
               "'LM Studio'"))
      << "LM Studio was not chosen";
  EXPECT_EQ(s.script("return document.getElementById('provider-framework-base-url').value"),
            "http://127.0.0.1:1234");
  EXPECT_EQ(s.script("return " + toggle + ".getAttribute('aria-expanded')"), "false") << "the toggle was hit";
}

// The whole path a user takes: the real page, the supervisor and the simulated agent next to the app.
TEST_F(WindowTest, UserStartsWatchesAndStopsTheSimulatedAgent) {
  auto& s = open();
  // The version gate and the catalog sync cannot reach the platform here; both log their failure and the
  // start goes on.
  const std::string start = "document.querySelectorAll('.toolbar-actions > button')[0]";
  const std::string stop = "document.querySelectorAll('.toolbar-actions > button')[1]";
  ASSERT_TRUE(wait_until("window.__ORVANE_IPC__ && " + start, "the panel"));

  s.type(s.find("#provider-api-key"), "qtp-window-test-key");
  ASSERT_TRUE(wait_until("!" + start + ".disabled", "start to be enabled by the key"));
  s.click(s.find(".toolbar-actions > button"));
  ASSERT_TRUE(wait_until("document.body.innerText.includes('Token等单中')", "the node to wait for orders"));
  auto snapshot = invoke("provider_process_snapshot", Json::object())["ok"];
  EXPECT_EQ(snapshot["status"], "running");
  EXPECT_TRUE(snapshot["pid"].is_number());

  s.click(s.find(".toolbar-actions > button:nth-of-type(2)"));
  ASSERT_TRUE(wait_until(start + ".textContent === '启动' && " + stop + ".disabled", "the stop"));
  snapshot = invoke("provider_process_snapshot", Json::object())["ok"];
  EXPECT_EQ(snapshot["status"], "stopped");
  EXPECT_EQ(snapshot["lastExitCode"], 0);
  EXPECT_EQ(read_text(work_ / "data" / "com.quenra.orvane" / "provider-agent-control.json"),
            R"({"command":"stop","reason":"gui_stop"})");
}

// Both launch switches through the real page: the autostart entry appears in the private configuration
// folder, and the next launch starts supplying by itself with the key from the keyring.
TEST_F(WindowTest, LaunchSwitchesWriteTheAutostartEntryAndTheNextLaunchStartsSupplying) {
  const std::string start = "document.querySelectorAll('.toolbar-actions > button')[0]";
  const fs::path entry = work_ / "config" / "autostart" / "com.quenra.orvane.desktop";
  const std::string key = "qtp-window-launch-key";
  {
    auto& s = open();
    ASSERT_TRUE(wait_until("window.__ORVANE_IPC__ && " + start, "the panel"));
    s.type(s.find("#provider-api-key"), key);
    ASSERT_TRUE(
        wait_until("document.getElementById('provider-api-key').value === '" + key + "'", "the typed key"));
    s.click(s.find(".advanced-toggle"));
    // The advanced settings are drawn in a later frame.
    ASSERT_TRUE(wait_until("document.querySelector('#provider-launch-at-login')", "the advanced settings"));
    s.click(s.find("#provider-launch-at-login"));
    ASSERT_TRUE(wait_until("document.querySelector('#provider-launch-at-login').checked", "the entry"));
    const std::string text = read_text(entry);
    EXPECT_NE(text.find("\nExec=" + kApp.string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nX-Quenra-Orvane=true\n"), std::string::npos) << text;
    s.click(s.find("#provider-start-on-launch"));
    ASSERT_TRUE(
        wait_until("JSON.parse(localStorage.getItem('brellis.provider.profile.v1')).autoStartOnLaunch",
                   "the stored switch"));
    Json stored;
    for (int i = 0; i < 300; ++i) {
      stored = invoke("provider_load_credentials", Json::object());
      if (stored["ok"].is_object() && stored["ok"]["apiKey"] == key) break;
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(stored["ok"].is_object() && stored["ok"]["apiKey"] == key)
        << "the key never reached the keyring: " << stored.dump()
        << "; page text: " << s.script("return document.body.innerText");
    close();
  }
  auto& s = open();
  ASSERT_TRUE(
      // Read from the log's text, not what is drawn: rows scrolled out of view are not rendered text.
      wait_until("[...document.querySelectorAll('.log-text')].some((row) => "
                 "row.textContent.includes('已按设置在应用启动时自动开始供应'))",
                 "the start"));
  ASSERT_TRUE(wait_until("document.body.innerText.includes('Token等单中')", "the node to wait for orders"));
  EXPECT_EQ(invoke("provider_process_snapshot", Json::object())["ok"]["status"], "running");

  s.click(s.find(".toolbar-actions > button:nth-of-type(2)"));
  ASSERT_TRUE(wait_until(start + ".textContent === '启动'", "the stop"));
  s.click(s.find(".advanced-toggle"));
  ASSERT_TRUE(
      wait_until("document.querySelector('#provider-launch-at-login').checked", "the entry read back"));
  s.click(s.find("#provider-launch-at-login"));
  ASSERT_TRUE(wait_until("!document.querySelector('#provider-launch-at-login').checked", "the removal"));
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(OneWindowTest, ForeignNavigationAndNewWindowsAreRefused) {
  auto& s = window();
  LoopbackListener foreign;
  const std::string url = "http://127.0.0.1:" + std::to_string(foreign.port()) + "/";
  s.script("window.open(arguments[0], '_blank'); return null;", Json::array({url}));
  s.script(
      "const frame = document.createElement('iframe'); frame.src = arguments[0]; "
      "document.body.appendChild(frame);"
      "return null;",
      Json::array({url + "frame"}));
  s.script("location.href = arguments[0]; return null;", Json::array({url + "top"}));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(foreign.requests(), 0);
  EXPECT_EQ(s.current_url(), "app://localhost/");
  EXPECT_EQ(s.command("GET", "/window/handles").size(), 1u);
  // The page's own navigations still work.
  s.script("location.href = 'app://localhost/some/route'; return null;");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(s.current_url(), "app://localhost/some/route");
}

TEST_F(OneWindowTest, EventsReachThePageInOrderDuringAFlood) {
  auto& s = window();
  constexpr int kCount = 50000;
  Json result = s.async_script(
      "const done = arguments[1]; const ipc = window.__ORVANE_IPC__; const seen = [];"
      "let unlisten;"
      "ipc.listen('automation-event', (e) => {"
      "  if (e.event !== 'automation-event') return done({error: 'wrong event name'});"
      "  seen.push(e.payload.seq);"
      "  if (seen.length === arguments[0]) { unlisten(); done({count: seen.length,"
      "    ordered: seen.every((v, i) => v === i)}); }"
      "}).then((u) => { unlisten = u; return ipc.invoke('automation_emit_events',"
      "  {event: 'automation-event', count: arguments[0]}); }).catch((e) => done({error: String(e)}));",
      Json::array({kCount}));
  EXPECT_EQ(result, Json({{"count", kCount}, {"ordered", true}}));
  // After unlisten, nothing reaches the old handler.
  Json after = s.async_script(
      "const done = arguments[0]; let hits = 0; const ipc = window.__ORVANE_IPC__;"
      "ipc.listen('late-event', () => hits++).then((u) => { u();"
      "  return ipc.invoke('automation_emit_events', {event: 'late-event', count: 10}); })"
      ".then(() => setTimeout(() => done(hits), 300));");
  EXPECT_EQ(after, 0);
}

// The page's web process dies, as a crash would end it: the window loads the page again. A WebDriver session
// ends with the web process, so the app runs on its own here and says when its page has loaded; that the
// new page then gets the events waiting for it is the page bridge's part (shell_core_test).
TEST_F(WindowTest, AfterTheWebProcessDiesTheWindowLoadsThePageAgain) {
  Child app({kApp.string(), "--report-load"}, env_, work_ / "app.out", work_ / "app.err");
  auto wait_loads = [&](std::size_t count) {
    std::size_t loads = 0;
    for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(100ms)) {
      const std::string out = read_text(work_ / "app.out");
      loads = 0;
      for (auto at = out.find("page loaded\n"); at != std::string::npos;
           at = out.find("page loaded\n", at + 1))
        ++loads;
      if (loads >= count) break;
    }
    return loads;
  };
  ASSERT_EQ(wait_loads(1), 1u) << read_text(work_ / "app.err");
  std::vector<pid_t> web_processes;
  for (const ChildProcess& child : children_of(app.pid()))
    if (child.executable.filename() == "WebKitWebProcess") web_processes.push_back(child.pid);
  ASSERT_FALSE(web_processes.empty());
  for (pid_t pid : web_processes) ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_loads(2), 2u) << read_text(work_ / "app.err");
  EXPECT_NE(read_text(work_ / "app.err").find("the page's web process ended; loading the page again\n"),
            std::string::npos)
      << read_text(work_ / "app.err");
  EXPECT_FALSE(app.wait_exit(0ms).has_value()) << "the app runs on";
}

TEST_F(WindowTest, SecondLaunchHandsOverAndTheWindowComesForward) {
  auto& s = open();
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  run_capture("xdotool windowunmap --sync " + id);
  ASSERT_EQ(map_state(id), "IsUnMapped");

  // From another directory and with extra arguments: handed over, status 0, no window of its own.
  Child second({kApp.string(), "--whatever", "extra"}, env_, work_ / "second.out", work_ / "second.err",
               work_ / "other");
  auto status = second.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the second launch did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(wait_viewable(id), "IsViewable");
  EXPECT_EQ(s.script("return document.visibilityState"), "visible");
}

TEST_F(WindowTest, SecondLaunchWithoutADisplayHandsOverWhileTheGatewayHangs) {
  // Loopback only: no proxy from the surroundings may take the calls elsewhere.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env_[name] = "";
  auto& s = open();
  // Six catalog calls and a version check wait on a gateway that accepts and never answers.
  TempDir gateway_dir;
  GatewayTestServer gateway(gateway_dir.path());
  gateway.set_routes({{"GET /platform/v1/models", {{"hang", true}}},
                      {"POST /provider/v1/desktop/version/check", {{"hang", true}}}});
  s.script(
      "for (let i = 0; i < 6; i++) window.__ORVANE_IPC__.invoke('provider_model_catalog', "
      "{request: {gatewayBaseUrl: arguments[0]}}).catch(() => {});"
      "window.__ORVANE_IPC__.invoke('provider_check_desktop_version', "
      "{request: {providerBaseUrl: arguments[0], desktopVersion: '0.6.2'}}).catch(() => {});",
      Json::array({gateway.origin()}));
  for (int i = 0; i < 500 && gateway.requests().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  run_capture("xdotool windowunmap --sync " + id);
  ASSERT_EQ(map_state(id), "IsUnMapped");

  // From a terminal without a display: the check runs before the display is needed.
  Child second({kApp.string()},
               {{"XDG_RUNTIME_DIR", env_["XDG_RUNTIME_DIR"]},
                {"XDG_DATA_HOME", env_["XDG_DATA_HOME"]},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}},
               work_ / "second.out", work_ / "second.err");
  EXPECT_EQ(second.wait_exit(20s), std::optional<int>(0));
  EXPECT_EQ(read_text(work_ / "second.err"), "");
  EXPECT_EQ(wait_viewable(id), "IsViewable");
  EXPECT_EQ(invoke("provider_process_snapshot", Json::object())["ok"]["status"], "idle");
}

// Every app: response carries the policy: no inline script, no eval, no inline style sheet or style
// attribute, no connection; the page itself runs under it (every other window test uses it).
TEST_F(OneWindowTest, ContentPolicyHoldsForThePage) {
  auto& s = window();
  Json result = s.async_script(R"JS(
    const done = arguments[0];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const script = document.createElement('script');
    script.textContent = 'window.__inlineScriptRan = true;';
    document.head.appendChild(script);
    let evalOutcome = 'ran';
    try { window.eval('1 + 1'); } catch (e) { evalOutcome = e.name; }
    let functionOutcome = 'ran';
    try { new Function('return 1')(); } catch (e) { functionOutcome = e.name; }
    const host = document.createElement('div');
    host.innerHTML = '<p style="color: rgb(1, 2, 3)">x</p><style>body { color: rgb(4, 5, 6) }</style>';
    document.body.appendChild(host);
    const styled = getComputedStyle(host.firstChild).color;
    fetch('http://127.0.0.1:9/').then(() => 'fetched', (e) => e.name).then((fetchOutcome) => {
      setTimeout(() => {
        host.remove();
        done({inline: window.__inlineScriptRan === true, evalOutcome, functionOutcome,
              styled, bodyColor: getComputedStyle(document.body).color, fetchOutcome,
              violations: Array.from(new Set(violations)).sort()});
      }, 200);
    });
  )JS");
  EXPECT_EQ(result["inline"], false) << result;
  EXPECT_EQ(result["evalOutcome"], "EvalError") << result;
  EXPECT_EQ(result["functionOutcome"], "EvalError") << result;
  EXPECT_NE(result["styled"], "rgb(1, 2, 3)") << result;
  EXPECT_NE(result["bodyColor"], "rgb(4, 5, 6)") << result;
  EXPECT_EQ(result["fetchOutcome"], "TypeError") << result;
  // Reported too (as script-src or script-src-elem, and so on, by the engine's level of the policy).
  for (const std::string directive : {"connect-src", "script-src", "style-src"}) {
    EXPECT_TRUE(std::any_of(result["violations"].begin(), result["violations"].end(),
                            [&](const Json& seen) { return seen.get<std::string>().starts_with(directive); }))
        << directive << " in " << result;
  }
  // The page drew itself under the policy: its own script and style sheet ran.
  EXPECT_EQ(s.script("return document.querySelectorAll('#root *').length > 10 && "
                     "getComputedStyle(document.body).margin === '0px'"),
            true);
}

// The statistics view (the page's chunk assets/statistics-*.js) is loaded when it first opens: the window
// serves the chunk, the policy lets it run and draw, and the view settles on what the backend answers (a
// history, none yet, or unavailable).
TEST_F(OneWindowTest, StatisticsViewLoadsItsChunkAndSettles) {
  auto& s = window();
  s.script(
      "window.__violations = [];"
      "document.addEventListener('securitypolicyviolation', (e) => "
      "window.__violations.push(e.effectiveDirective));");
  ASSERT_TRUE(wait_until("document.querySelectorAll('.nav-button').length === 3", "the sidebar"));
  s.click(s.find(".nav-button:nth-child(2)"));
  ASSERT_TRUE(wait_until(
      "document.querySelectorAll('.range-selector [role=radio]').length === 4 && "
      "document.querySelector('.statistics-panel').getAttribute('aria-busy') === 'false' && "
      "!!document.querySelector('.statistics-panel [role=status], .statistics-chart-canvas canvas')",
      "the statistics view"));
  EXPECT_EQ(s.script("return window.__violations"), Json::array());
}

TEST_F(WindowTest, StaleSocketDoesNotBlockAStart) {
  // A socket whose owner died: nobody accepts on it.
  const fs::path socket_path = work_ / "run" / kSocketName;
  ASSERT_TRUE(leave_orphan_socket(socket_path));
  ASSERT_TRUE(fs::is_socket(socket_path));

  open();
  EXPECT_EQ(invoke("provider_process_snapshot", Json::object())["ok"]["status"], "idle");
  // The claim is live again: a second launch hands over instead of starting.
  Child second({kApp.string()}, env_, work_ / "second.out", work_ / "second.err");
  EXPECT_EQ(second.wait_exit(20s), std::optional<int>(0));
}

TEST_F(WindowTest, LocalStorageSurvivesARestart) {
  {
    auto& s = open();
    // A key of its own: the page rewrites its profile and scale keys when it starts.
    s.script("localStorage.setItem('orvane.test.persist', JSON.stringify({nodeName: '节点-1'}));");
    close();
  }
  auto& s = open();
  EXPECT_EQ(s.script("return localStorage.getItem('orvane.test.persist')"), "{\"nodeName\":\"节点-1\"}");
  EXPECT_TRUE(fs::exists(work_ / "data" / "com.quenra.orvane" / "webview"));
}

// Whether a process is alive and not a zombie (orphans here may never be reaped).
bool process_running(pid_t pid) {
  std::string stat = read_text(fs::path("/proc") / std::to_string(pid) / "stat");
  auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= stat.size()) return false;
  const char state = stat[close_paren + 2];
  return state != 'Z' && state != 'X';
}

// Ends an agent a test left behind, with its process group.
struct AgentReaper {
  pid_t pid = 0;
  ~AgentReaper() {
    if (pid > 0 && process_running(pid)) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
  }
};

// Quitting leaves the agent running; the next window finds it, says so, and stops it when asked.
// One start per system language: the menu bar, the language WebKit tells the page (navigator.language) and
// the page itself follow it, C counting as Chinese; the user's choice then switches the running window's menu
// at once.
TEST_F(WindowTest, MenuBarAndPageLanguageFollowTheSystemAndTheUsersChoice) {
  const Json chinese_menu = {
      "Quenra Token 桌面端", "文件(_F)", "编辑(_E)", "视图(_V)", "窗口(_W)", "帮助(_H)"};
  const Json english_menu = {"Quenra Token Desktop", "_File", "_Edit", "_View", "_Window", "_Help"};
  env_["LANGUAGE"] = "";
  env_["LC_ALL"] = "";
  env_["LC_MESSAGES"] = "";
  for (const auto& [lang, menu, page_language] :
       {std::tuple{"zh_CN.UTF-8", chinese_menu, "zh-CN"}, std::tuple{"C", chinese_menu, "zh-CN"},
        std::tuple{"en_US.UTF-8", english_menu, "en-US"}}) {
    SCOPED_TRACE(lang);
    env_["LANG"] = lang;
    auto& s = open();
    EXPECT_EQ(invoke("automation_menu_titles", Json::object()), Json({{"ok", menu}}));
    EXPECT_EQ(s.script("return navigator.language"), page_language);
    // The page follows the language WebKit tells it.
    const std::string page_title = menu == english_menu ? "Quenra Token Desktop" : "Quenra Token 桌面端";
    EXPECT_TRUE(wait_until("document.title === " + to_json_text(page_title), "the page's title"));
    if (menu == english_menu) {
      EXPECT_EQ(invoke("app_set_language", {{"language", "zh-CN"}}), Json({{"ok", {{"language", "zh-CN"}}}}));
      Json titles;
      for (int i = 0; i < 50 && titles != Json({{"ok", chinese_menu}});
           ++i, std::this_thread::sleep_for(100ms))
        titles = invoke("automation_menu_titles", Json::object());
      EXPECT_EQ(titles, Json({{"ok", chinese_menu}}));
    }
    close();
  }
}

TEST_F(WindowTest, NextWindowFindsTheNodeTheLastOneLeftRunningAndStopsIt) {
  // The simulator keeps running without its reader, as the real agent must once the app is gone.
  env_["KESTRUNE_SIM_OUTLIVE_READER"] = "1";
  env_["KESTRUNE_SIM_TASKS"] = "0";
  auto wait_until = [&](const std::string& condition, const char* what) {
    for (int i = 0; i < 300; ++i, std::this_thread::sleep_for(100ms)) {
      if (session_->script("try { return !!(" + condition + "); } catch (e) { return false; }") == true)
        return true;
    }
    ADD_FAILURE() << "timed out waiting for " << what
                  << "; page text: " << session_->script("return document.body.innerText");
    return false;
  };
  const std::string start = "document.querySelectorAll('.toolbar-actions > button')[0]";
  AgentReaper agent;
  {
    auto& s = open();
    ASSERT_TRUE(wait_until("window.__ORVANE_IPC__ && " + start, "the panel"));
    s.type(s.find("#provider-api-key"), "qtp-window-test-key");
    ASSERT_TRUE(wait_until("!" + start + ".disabled", "start to be enabled by the key"));
    // Nothing was left running before.
    ASSERT_EQ(invoke("provider_leftover_agent", Json::object()), Json({{"ok", nullptr}}));
    s.click(s.find(".toolbar-actions > button"));
    ASSERT_TRUE(wait_until("document.body.innerText.includes('Token等单中')", "the node to wait for orders"));
    agent.pid = invoke("provider_process_snapshot", Json::object())["ok"]["pid"].get<pid_t>();
    // Its own node is no leftover to the window that started it.
    EXPECT_EQ(invoke("provider_leftover_agent", Json::object()), Json({{"ok", nullptr}}));
    close();
  }
  ASSERT_TRUE(process_running(agent.pid));
  const fs::path data = work_ / "data" / "com.quenra.orvane";
  EXPECT_FALSE(fs::exists(data / "provider-agent-control.json"));

  auto& s = open();
  const std::string pid_text = "PID " + std::to_string(agent.pid);
  ASSERT_TRUE(
      wait_until("document.querySelector('.leftover-notice') && "
                 "document.querySelector('.leftover-notice').textContent.includes('" +
                     pid_text + "')",
                 "the notice of the node left running"));
  EXPECT_EQ(invoke("provider_process_snapshot", Json::object())["ok"]["status"], "idle");
  EXPECT_NE(s.text(s.find(".leftover-notice")).find("之前窗口启动的供应节点仍在运行"), std::string::npos);

  s.click(s.find(".leftover-notice button"));
  ASSERT_TRUE(wait_until("!document.querySelector('.leftover-notice')", "the notice to go"));
  EXPECT_FALSE(process_running(agent.pid));
  EXPECT_EQ(read_text(data / "provider-agent-control.json"), R"({"command":"stop","reason":"gui_stop"})");
  EXPECT_EQ(invoke("provider_leftover_agent", Json::object()), Json({{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(data / "provider-agent-run.json"));
  // What the agent printed while the first window watched is in the log file.
  EXPECT_NE(read_text(data / "logs" / "agent.log").find("agent.start.ready"), std::string::npos);
}

// `orvane node run` started from a shell beside the window: the window shows that node's state and its log
// as it is written, under a label that says whose it is, and its stop ends the run, which does not start
// the agent again.
TEST_F(WindowTest, ForeignNodeRunIsShownWithItsLiveLogAndStoppedFromTheWindow) {
  GatewayTestServer server(work_);
  server.set_routes({{"POST /provider/v1/desktop/version/check",
                      {{"status", 200},
                       {"body", R"({"data":{"component":"desktop","current_version":"0.6.2",)"
                                R"("minimum_version":"0.1.0","min_provider_version":"",)"
                                R"("upgrade_required":false,"force_upgrade":false,"download_url":""}})"}}}});
  std::map<std::string, std::string> shell_env = env_;
  shell_env["KESTRUNE_SIM_FAST"] = "1";
  shell_env["KESTRUNE_SIM_TASKS"] = "0";
  {
    // The key goes in on standard input, as `configure` takes it.
    const std::string configure_script =
        "printf 'qtp-window-node-key\\n' | \"$0\" node configure --provider-base-url \"$1\" --api-key-stdin";
    Child configure({"/bin/sh", "-c", configure_script, kApp.string(), server.origin()}, shell_env,
                    work_ / "configure.out", work_ / "configure.err");
    ASSERT_EQ(configure.wait_exit(30s), 0) << read_text(work_ / "configure.err");
  }
  Child run({kApp.string(), "node", "run"}, shell_env, work_ / "run.out", work_ / "run.err");
  const fs::path data = work_ / "data" / "com.quenra.orvane";
  std::optional<node::NodeRunState> state;
  auto ready = [&] { return state && state->runtime_state == "ready" && state->agent_pid; };
  for (int i = 0; i < 300 && !ready(); ++i, std::this_thread::sleep_for(100ms))
    state = node::read_node_run_state(data);
  ASSERT_TRUE(ready()) << read_text(work_ / "run.err");
  const auto agent = static_cast<pid_t>(*state->agent_pid);
  const std::string agent_pid = std::to_string(agent);

  auto& s = open();
  ASSERT_TRUE(
      wait_until("document.querySelector('.foreign-node-notice') && "
                 "document.querySelector('.foreign-node-notice').textContent.includes('PID " +
                     agent_pid + "')",
                 "the notice of the service's node"));
  const std::string notice = s.text(s.find(".foreign-node-notice"));
  EXPECT_NE(notice.find("后台服务（orvane node run）正在本机运行节点"), std::string::npos) << notice;
  EXPECT_NE(notice.find("节点状态：ready。"), std::string::npos) << notice;

  // The last lines first, then lines the agent writes while the window looks (a heartbeat every 200 ms).
  ASSERT_TRUE(wait_until("document.querySelector('.log-source')", "the label of the followed log"));
  EXPECT_EQ(s.text(s.find(".log-source")), "后台服务（orvane node run）的节点日志");
  // The log draws the rows in view: the user searches it for one of the last lines, which the view brings
  // into view, clears the search (Escape) and scrolls back to its end, where the log grows as the node
  // writes.
  const std::string rows = "[...document.querySelectorAll('.log-line .log-text')].map((p) => p.textContent)";
  s.type(s.find(".log-search-input"), "agent.start.ready");
  ASSERT_TRUE(
      wait_until(rows + ".some((line) => line.includes('agent.start.ready'))", "the log's last lines"));
  s.type(s.find(".log-search-input"), "\ue00c");
  ASSERT_TRUE(wait_until("document.querySelector('.log-search-input').value === ''", "the search cleared"));
  s.script(
      "const box = document.querySelector('.log-stream'); box.scrollTop = box.scrollHeight; return null;");
  const std::string height = "document.querySelector('.log-rows').getBoundingClientRect().height";
  const double drawn = s.script("return " + height).get<double>();
  ASSERT_TRUE(wait_until(
      height + " > " + std::to_string(drawn + 60) + " && " + rows + ".at(-1).includes('relay.heartbeat')",
      "lines written after the window opened"));

  s.click(s.find(".foreign-node-notice button"));
  ASSERT_EQ(run.wait_exit(30s), 0) << read_text(work_ / "run.err");
  EXPECT_NE(read_text(work_ / "run.out").find(R"(agent.stop.completed {"reason":"service_stop"})"),
            std::string::npos)
      << read_text(work_ / "run.out");
  EXPECT_EQ(read_text(work_ / "run.err").find("again"), std::string::npos) << read_text(work_ / "run.err");
  EXPECT_FALSE(process_running(agent));
  ASSERT_TRUE(
      wait_until("!document.querySelector('.foreign-node-notice') && !document.querySelector('.log-source')",
                 "the notice and the label to go"));
  EXPECT_TRUE(wait_until(rows + ".includes('已停止跟随另一节点的日志。')", "the end of the following"));
  EXPECT_EQ(invoke("provider_foreign_node", Json::object()), Json({{"ok", nullptr}}));
}

// A private session bus with a notification service of the test's own on it.
class NotificationService {
 public:
  // `hold`: the service takes Notify calls but answers them only on release().
  explicit NotificationService(const fs::path& work, bool hold = false) : dir_(work / "notify") {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (dir_ / "bus").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    address_ = "unix:path=" + (dir_ / "bus").string();
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                 "--nofork", "--nopidfile"},
        std::map<std::string, std::string>{}, dir_ / "bus.out", dir_ / "bus.err");
    for (int i = 0; i < 300 && !fs::exists(dir_ / "bus"); ++i) std::this_thread::sleep_for(50ms);
    // Debian's Python, which has the GObject bindings.
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3",
                                 std::string(ORVANE_SOURCE_DIR) + "/backend/tests/notification_server.py",
                                 records().string(), (dir_ / "ready").string(), hold ? "hold" : ""},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address_}}, dir_ / "server.out",
        dir_ / "server.err");
    for (int i = 0; i < 600 && !fs::exists(dir_ / "ready"); ++i) std::this_thread::sleep_for(50ms);
    if (!fs::exists(dir_ / "ready"))
      throw std::runtime_error("the notification service did not start: " + read_text(dir_ / "server.err"));
  }

  const std::string& address() const { return address_; }
  fs::path records() const { return dir_ / "records.jsonl"; }

  // The Notify calls received so far.
  std::vector<Json> received() const {
    std::vector<Json> out;
    std::istringstream lines(read_text(records()));
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }

  // Waits until at least `count` notifications arrived.
  std::vector<Json> wait_received(std::size_t count) const {
    for (int i = 0; i < 600 && received().size() < count; ++i) std::this_thread::sleep_for(50ms);
    return received();
  }

  // Answers the Notify calls a holding service keeps.
  void release() const {
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address_ +
                                "' gdbus call --session --dest org.freedesktop.Notifications "
                                "--object-path /org/freedesktop/Notifications "
                                "--method org.orvane.TestNotifications.Release >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // Clicks a notification, as the desktop would report it.
  void invoke(std::uint32_t id, const std::string& action) const {
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address_ +
                                "' gdbus call --session --dest org.freedesktop.Notifications "
                                "--object-path /org/freedesktop/Notifications "
                                "--method org.orvane.TestNotifications.Invoke " +
                                std::to_string(id) + " " + action + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

 private:
  fs::path dir_;
  std::string address_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> server_;
};

#if ORVANE_HAVE_GTK
// Runs this thread's GLib main loop until `done`; false after the wait limit.
bool run_main_loop_until(const std::function<bool()>& done) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    if (g_main_context_iteration(nullptr, FALSE) == FALSE) std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A notification service that takes the call and does not answer, stuck as far as the app can tell: the
// notice does not wait for it. The service is released only by a main-loop task queued before the notice,
// so it answers at all only if the main loop runs on while the call is out. A second notice waits for the
// first one's id and replaces it, and a click on it still reaches the app.
TEST(DesktopNotifierTest, AServiceThatDoesNotAnswerNeverHoldsUpTheMainLoop) {
  if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/gdbus"))
    GTEST_SKIP() << "dbus-daemon or gdbus is not installed";
  char pattern[] = "/tmp/orvane-notifier-XXXXXX";
  const fs::path work = ::mkdtemp(pattern);
  {
    NotificationService service(work, true);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", service.address().c_str(), 1);
    ::testing::internal::CaptureStderr();
    int activated = 0;
    {
      platform::DesktopNotifier notifier("Quenra Token 桌面端", "com.quenra.orvane", [&] { ++activated; });
      // Checks every 10 ms for the call; releases the service once it came.
      struct Releaser {
        const NotificationService* service;
        bool done = false;
      } releaser{&service};
      g_timeout_add(
          10,
          +[](gpointer data) -> gboolean {
            auto* releaser = static_cast<Releaser*>(data);
            if (releaser->service->received().empty()) return G_SOURCE_CONTINUE;
            releaser->service->release();
            releaser->done = true;
            return G_SOURCE_REMOVE;
          },
          &releaser);
      notifier.show("供应节点意外退出", "退出码 3。");
      ASSERT_TRUE(run_main_loop_until([&] { return releaser.done; }));
      notifier.show("供应节点意外退出", "退出码 5。");
      ASSERT_TRUE(run_main_loop_until([&] { return service.received().size() == 2; }));
      service.release();
      auto received = service.received();
      EXPECT_EQ(received[0]["summary"], "供应节点意外退出");
      EXPECT_EQ(received[0]["body"], "退出码 3。");
      EXPECT_EQ(received[0]["appName"], "Quenra Token 桌面端");
      EXPECT_EQ(received[0]["hints"]["desktop-entry"], "com.quenra.orvane");
      EXPECT_EQ(received[0]["actions"], Json::parse(R"(["default","打开"])"));
      EXPECT_EQ(received[1]["body"], "退出码 5。");
      EXPECT_EQ(received[1]["replacesId"], received[0]["id"]);

      service.invoke(received[1]["id"].get<std::uint32_t>(), "default");
      EXPECT_TRUE(run_main_loop_until([&] { return activated == 1; }));
      // Another notification's click is not ours.
      service.invoke(received[1]["id"].get<std::uint32_t>() + 1, "default");
      service.invoke(received[1]["id"].get<std::uint32_t>(), "default");
      EXPECT_TRUE(run_main_loop_until([&] { return activated == 2; }));
    }
    EXPECT_EQ(activated, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  fs::remove_all(work);
}
#endif

// A crash while nobody looks at the window raises a desktop notification; clicking it brings the window
// back. While the window is shown and focused, the page says it and the desktop stays quiet.
TEST_F(WindowTest, CrashWhileTheWindowIsHiddenIsNotifiedAndTheNoticeBringsTheWindowBack) {
  NotificationService notifications(work_);
  env_["DBUS_SESSION_BUS_ADDRESS"] = notifications.address();
  env_["NO_AT_BRIDGE"] = "1";
  auto& s = open();
  auto pid = app_pid();
  ASSERT_TRUE(pid.has_value());
  std::string window_id;
  for (int i = 0; i < 50 && window_id.empty(); ++i, std::this_thread::sleep_for(100ms)) {
    std::istringstream ids(
        run_capture("xdotool search --onlyvisible --pid " + std::to_string(*pid) + " 2>/dev/null"));
    ids >> window_id;
  }
  ASSERT_FALSE(window_id.empty());
  auto map_state = [&] {
    std::smatch m;
    std::string info = run_capture("xwininfo -id " + window_id);
    return std::regex_search(info, m, std::regex("Map State: (\\w+)")) ? m[1].str() : std::string();
  };
  // The simulator, crashing with this status once it is ready.
  auto crash_run = [&](int code) {
    Json request = {{"request",
                     {{"args", {"start", "--supervisor-control-path", "provider-agent-control.json"}},
                      {"env", {{"KESTRUNE_SIM_FAST", "1"}, {"KESTRUNE_SIM_EXIT_CODE", std::to_string(code)}}},
                      {"controlPath", "provider-agent-control.json"}}}};
    ASSERT_TRUE(invoke("provider_start", request).contains("ok"));
    for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(50ms)) {
      Json snapshot = invoke("provider_process_snapshot", Json::object())["ok"];
      if (snapshot["status"] == "crashed") return;
    }
    FAIL() << "the agent did not end";
  };

  run_capture("xdotool windowunmap --sync " + window_id);
  ASSERT_EQ(map_state(), "IsUnMapped");
  crash_run(3);
  auto received = notifications.wait_received(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["summary"], "供应节点意外退出");
  EXPECT_EQ(received[0]["body"], "退出码 3。");
  EXPECT_EQ(received[0]["appName"], "Quenra Token 桌面端");
  EXPECT_EQ(received[0]["hints"]["desktop-entry"], "com.quenra.orvane");
  ASSERT_GE(received[0]["actions"].size(), 2u);
  EXPECT_EQ(received[0]["actions"][0], "default");

  // A click on it brings the window forward.
  notifications.invoke(received[0]["id"].get<std::uint32_t>(), "default");
  std::string state;
  for (int i = 0; i < 100 && state != "IsViewable"; ++i, std::this_thread::sleep_for(100ms))
    state = map_state();
  ASSERT_EQ(state, "IsViewable");
  EXPECT_EQ(s.script("return document.visibilityState"), "visible");

  // Shown and focused: no notification for the next crash (status 4). Hidden again: the one after (status
  // 5) is told, replacing the first notice rather than adding one. Notices leave in order, so one for the
  // second crash would come before it.
  run_capture("xdotool windowfocus --sync " + window_id);
  crash_run(4);
  run_capture("xdotool windowunmap --sync " + window_id);
  crash_run(5);
  received = notifications.wait_received(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1]["body"], "退出码 5。");
  EXPECT_EQ(received[1]["replacesId"], received[0]["id"]);
}

#if ORVANE_HAVE_GTK
// The status icon against a tray of the test's own on a private session bus. Without a tray the switch
// "关闭窗口时保持在托盘" is disabled and says why; once a StatusNotifierWatcher with a host appears, the icon
// registers with it, shows the node's state and offers its menu. Its "启动" starts the simulated agent
// through the page's flow and the icon follows; with the switch on, closing the window hides it, "停止" still
// stops the node, "显示窗口" brings the window back and "退出" ends the app.
TEST_F(WindowTest, StatusIconShowsTheNodeAndItsMenuDrivesTheApp) {
  PrivateSessionBus bus(work_ / "bus");
  env_["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  env_["NO_AT_BRIDGE"] = "1";
  auto& s = open();
  const std::string keep = "document.querySelector('#provider-keep-in-tray')";
  // The check of the inference server and the catalog's sync add lines above the toggle when they end: the
  // click waits for both, so the toggle is where it is drawn.
  ASSERT_TRUE(
      wait_until("document.querySelector('.advanced-toggle') && document.body.innerText.includes('无法连接')"
                 " && document.body.innerText.includes('模型列表同步')",
                 "the panel, settled"));
  s.click(s.find(".advanced-toggle"));
  ASSERT_TRUE(wait_until(keep + " && " + keep + ".disabled", "the switch, disabled without a tray"));
  EXPECT_EQ(s.text(s.find("#provider-keep-in-tray-note")), "桌面没有状态栏托盘，无法保持在托盘");

  StatusNotifierWatcher watcher(bus);
  const std::string item = watcher.wait_for_item();
  ASSERT_FALSE(item.empty()) << "the status icon never registered; " << app_stderr();
  StatusItemClient icon(bus, item);
  EXPECT_EQ(icon.property("Title"), "Quenra Token 桌面端 · 空闲");
  EXPECT_EQ(icon.property("Status"), "Active");
  EXPECT_EQ(icon.property("IconName"), "com.quenra.orvane");
  std::vector<std::string> labels;
  for (const auto& entry : icon.menu()) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"显示窗口", "启动", "停止", "退出"}));
  ASSERT_TRUE(wait_until("!" + keep + ".disabled", "the switch, enabled once the tray is there"));
  EXPECT_EQ(s.script("return document.querySelector('#provider-keep-in-tray-note')"), Json());

  // A start from the icon's menu goes through the page: the key typed there is used.
  s.type(s.find("#provider-api-key"), "qtp-status-icon-key");
  ASSERT_TRUE(wait_until("!document.querySelectorAll('.toolbar-actions > button')[0].disabled", "the key"));
  icon.click("启动");
  ASSERT_TRUE(wait_until("document.body.innerText.includes('Token等单中')", "the node to wait for orders"));
  std::string title;
  for (int i = 0; i < 100 && title != "Quenra Token 桌面端 · Token等单中";
       ++i, std::this_thread::sleep_for(100ms))
    title = icon.property("Title");
  EXPECT_EQ(title, "Quenra Token 桌面端 · Token等单中");
  const Json snapshot = invoke("provider_process_snapshot", Json::object())["ok"];
  EXPECT_EQ(snapshot["status"], "running");
  // Quitting leaves the agent running: it is ended with the test.
  AgentReaper agent{snapshot["pid"].is_number() ? snapshot["pid"].get<pid_t>() : 0};

  // Kept in the tray, closing the window (Ctrl+W, typed into it) hides it and the app runs on. While the node
  // runs the configuration is folded to one line: the user opens it, then its advanced part.
  s.click(s.find(".config-summary button"));
  s.click(s.find(".advanced-toggle"));
  s.click(s.find("#provider-keep-in-tray"));
  ASSERT_TRUE(wait_until(keep + ".checked", "the switch on"));
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  run_capture("xdotool windowfocus --sync " + id + " key ctrl+w");
  std::string state;
  for (int i = 0; i < 50 && state != "IsUnMapped"; ++i, std::this_thread::sleep_for(100ms))
    state = map_state(id);
  ASSERT_EQ(state, "IsUnMapped");
  ASSERT_TRUE(app_pid().has_value());

  // The hidden page still runs the icon's stop and the icon follows.
  icon.click("停止");
  for (int i = 0; i < 100 && title != "Quenra Token 桌面端 · 空闲"; ++i, std::this_thread::sleep_for(100ms))
    title = icon.property("Title");
  EXPECT_EQ(title, "Quenra Token 桌面端 · 空闲");
  EXPECT_EQ(map_state(id), "IsUnMapped");

  icon.click("显示窗口");
  EXPECT_EQ(wait_viewable(id), "IsViewable");

  const pid_t app = *app_pid();
  icon.click("退出");
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i, std::this_thread::sleep_for(100ms)) ended = !process_running(app);
  EXPECT_TRUE(ended) << "the app did not quit";
}
#endif

TEST(WindowStart, ARunningCopyThatDoesNotAnswerEndsTheLaunchUntouched) {
#if !ORVANE_HAVE_WINDOW
  GTEST_SKIP() << "built without the window";
#endif
  char pattern[] = "/tmp/orvane-unanswered-XXXXXX";
  fs::path work = ::mkdtemp(pattern);
  fs::create_directories(work / "run");
  fs::create_directories(work / "data");
  ::chmod((work / "run").c_str(), 0700);
  // The running copy's claim: it listens, but does not take the activation.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (work / "run" / kSocketName).c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  {
    Child app({kApp.string()},
              {{"DISPLAY", ""},
               {"WAYLAND_DISPLAY", ""},
               {"XDG_RUNTIME_DIR", (work / "run").string()},
               {"XDG_DATA_HOME", (work / "data").string()}},
              work / "out", work / "err");
    EXPECT_EQ(app.wait_exit(30s), std::optional<int>(101));
  }
  ::close(fd);
  EXPECT_EQ(read_text(work / "err"),
            "Quenra Token 桌面端 is already running but did not answer; not starting a second copy\n");
  // Nothing of its own: no web storage next to the running copy's.
  EXPECT_TRUE(fs::is_empty(work / "data"));
  fs::remove_all(work);
}

TEST(WindowStart, FatalFailureWithoutADisplayExits101) {
#if !ORVANE_HAVE_WINDOW
  GTEST_SKIP() << "built without the window";
#endif
  char pattern[] = "/tmp/orvane-nodisplay-XXXXXX";
  fs::path work = ::mkdtemp(pattern);
  fs::create_directories(work / "run");
  ::chmod((work / "run").c_str(), 0700);
  {
    Child app({kApp.string()},
              {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", (work / "run").string()}},
              work / "out", work / "err");
    EXPECT_EQ(app.wait_exit(20s), std::optional<int>(101));
  }
  EXPECT_TRUE(read_text(work / "err").starts_with("error while running Quenra Token 桌面端: "))
      << read_text(work / "err");
  fs::remove_all(work);
}

}  // namespace
}  // namespace orvane::testing
