// The Linux platform services: XDG paths, the Secret Service credential store against real keyring daemons,
// the single-instance facility over real Unix sockets, and the GLib handles.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "orvane/build_settings.h"
#include "platform/linux/activation_message.h"
#include "platform/linux/glib_handle.h"
#include "platform/linux/single_instance_socket.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "scoped_env.h"
#include "window_support.h"

namespace orvane::testing {
namespace {

// Every harness run in this file executes this binary, taken from the build's binary directory.
const fs::path kHarness = fs::path(ORVANE_BIN_DIR) / "provider-harness";
// Copied into a std::string so the expected paths below can be built with `+`.
const std::string kAppId(build_settings::kAppIdentifier);

// XDG_DATA_HOME is taken only when it is set, non-empty and absolute. Otherwise the test expects
// HOME/.local/share, and with neither variable it expects an error. For example, "relative/data"
// with HOME=/home/u gives /home/u/.local/share/<app id>.
TEST(XdgPaths, AppDataDirFollowsXdgDataHomeThenHome) {
  // std::nullopt (unset) and "" (set but empty) are listed as separate cases; both must fall back
  // to HOME.
  struct Case {
    std::optional<std::string> data_home, home;
    std::string expected;  // empty: an error
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/" + kAppId},
      {std::nullopt, "/home/u", "/home/u/.local/share/" + kAppId},
      {"", "/home/u", "/home/u/.local/share/" + kAppId},
      {"relative/data", "/home/u", "/home/u/.local/share/" + kAppId},
      {std::nullopt, std::nullopt, ""},
  };
  // One service serves every case, so app_data_dir has to read the environment on each call for
  // the cases to differ.
  auto paths = platform::create_path_service();
  for (const auto& c : cases) {
    ScopedEnv env{{"XDG_DATA_HOME", c.data_home}, {"HOME", c.home}};
    auto dir = paths->app_data_dir();
    if (c.expected.empty()) {
      EXPECT_FALSE(dir.ok());
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error();
      EXPECT_EQ(dir->string(), c.expected);
    }
  }
}

// fs::equivalent compares the files themselves, so a symlinked or differently spelled build
// directory still matches.
TEST(XdgPaths, ExecutableAndResourceDirectories) {
  auto paths = platform::create_path_service();
  auto exe = paths->executable_dir();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(fs::equivalent(*exe, ORVANE_BIN_DIR));
  // A build tree has no <prefix>/lib/orvane: resources sit beside the executable.
  EXPECT_EQ(paths->resource_dir(), exe);
  // The tests are a development executable: the project's directory is searched too.
  EXPECT_EQ(paths->development_dir(), fs::path(ORVANE_SOURCE_DIR));
}

// Runs the harness with these calls; returns its stdout lines as JSON.
std::vector<Json> harness(const fs::path& work, const std::vector<std::string>& calls,
                          const std::map<std::string, std::string>& env = {}) {
  // One call per line: the harness reads the calls from this file as its standard input.
  std::string input;
  for (const auto& c : calls) input += c + "\n";
  std::ofstream(work / "in.jsonl") << input;
  // The paths go in as $0, $1 and $2 rather than being pasted into the script, so spaces or quotes
  // in them are not parsed by the shell.
  Child child({"/bin/sh", "-c", "exec \"$0\" --data-dir \"$1\" < \"$2\"", kHarness.string(),
               (work / "data").string(), (work / "in.jsonl").string()},
              env, work / "out", work / "err");
  // A run that fails or times out is reported, but whatever output it left is still parsed below.
  EXPECT_EQ(child.wait_exit(60s), std::optional<int>(0));
  std::vector<Json> lines;
  std::istringstream out(read_text(work / "out"));
  // Each stdout line is parsed as one JSON reply. Unlike harness_in_private_session, no line is
  // filtered out first.
  for (std::string line; std::getline(out, line);) lines.push_back(Json::parse(line));
  return lines;
}

// Each test gets a fresh directory under /tmp; its "data" subfolder is the harness's data
// directory.
class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvane-keyring-XXXXXX";
    // mkdtemp rewrites the X's in place, which is why the pattern is a writable char array and not
    // a string literal.
    work_ = ::mkdtemp(pattern);
    fs::create_directories(work_ / "data");
  }
  // A keyring daemon started inside a private session outlives it for a moment and removes its own sockets
  // as it ends: files may vanish under remove_all, so it tries again until the folder is gone.
  void TearDown() override {
    std::error_code failed;
    // The error_code form of remove_all clears `failed` on success, so the loop ends at the first
    // clean pass or after 10 seconds.
    for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
      fs::remove_all(work_, failed);
      if (!failed || std::chrono::steady_clock::now() > limit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(failed) << work_ << ": " << failed.message();
  }
  fs::path work_;
};

// The session's keyring (unlocked by scripts/desktop-session.sh): both entries round-trip, an empty value
// deletes one, and no secret reaches standard error or a file.
TEST_F(CredentialStoreTest, RoundTripThroughTheSessionKeyring) {
  // Runs only inside a session bus, where the store talks to that session's keyring.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus with a keyring";
  auto store = platform::create_credential_store();
  // Cyrillic and CJK text, the process id, quotes and a trailing newline must all come back byte
  // for byte.
  const ProviderCredentials both{"qtp-live-ключ-密钥-" + std::to_string(::getpid()),
                                 "rt-secret-\"quoted\"\n"};
  ASSERT_TRUE(store->store(both).ok());
  auto loaded = store->load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->api_key, both.api_key);
  EXPECT_EQ(loaded->runtime_api_key, both.runtime_api_key);

  // An empty runtime key removes only that entry; the API key loads back unchanged.
  ASSERT_TRUE(store->store({both.api_key, ""}).ok());
  loaded = store->load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->api_key, both.api_key);
  EXPECT_EQ(loaded->runtime_api_key, "");

  // Through the command registry in the harness, one run per step (async calls may overlap within a run).
  auto call = [&](const std::string& line) {
    auto lines = harness(work_, {line});
    EXPECT_EQ(read_text(work_ / "err"), "");
    return lines.size() == 1 ? lines[0] : Json();
  };
  EXPECT_EQ(
      call(
          R"({"id":1,"cmd":"provider_store_credentials","args":{"request":{"apiKey":"qtp-harness-secret","runtimeApiKey":"rt-harness-secret"}}})"),
      Json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(
      call(R"({"id":2,"cmd":"provider_load_credentials","args":{}})"),
      Json::parse(R"({"id":2,"ok":{"apiKey":"qtp-harness-secret","runtimeApiKey":"rt-harness-secret"}})"));
  EXPECT_EQ(
      call(
          R"({"id":3,"cmd":"provider_store_credentials","args":{"request":{"apiKey":"","runtimeApiKey":""}}})"),
      Json({{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(call(R"({"id":4,"cmd":"provider_load_credentials","args":{}})"),
            Json::parse(R"({"id":4,"ok":{"apiKey":"","runtimeApiKey":""}})"));
  // Leaving out runtimeApiKey fails argument decoding. rfind with position 0 tests only whether
  // the error text starts with the quoted prefix.
  EXPECT_EQ(call(R"({"id":5,"cmd":"provider_store_credentials","args":{"request":{"apiKey":"x"}}})")["err"]
                .get<std::string>()
                .rfind("invalid args `request` for command `provider_store_credentials`: ", 0),
            0u);
  EXPECT_EQ(read_text(work_ / "err"), "");
  // "harness-secret" is the substring both stored keys share, so a key written into any file under
  // the data directory is caught.
  for (const auto& entry : fs::recursive_directory_iterator(work_ / "data")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_text(entry.path()).find("harness-secret"), std::string::npos);
    }
  }
}

// A private session bus with its own keyring daemon, no display (so no unlock prompt can appear).
std::vector<Json> harness_in_private_session(const fs::path& work, const std::string& before,
                                             const std::vector<std::string>& calls) {
  // The runtime directory gets mode 0700, the permission the XDG runtime directory convention
  // requires.
  fs::create_directories(work / "home" / "run");
  ::chmod((work / "home" / "run").c_str(), 0700);
  std::string input;
  for (const auto& c : calls) input += c + "\n";
  std::ofstream(work / "in.jsonl") << input;
  // Inside: $1 the harness, $2 its data directory, $3 the calls.
  std::ofstream(work / "inner.sh") << before << "\nexec \"$1\" --data-dir \"$2\" < \"$3\"\n";
  // dbus-run-session gives the script its own bus and sets the bus address itself. The empty
  // DBUS_SESSION_BUS_ADDRESS keeps the outer session's bus from being inherited.
  Child child({"/usr/bin/dbus-run-session", "--", "/bin/sh", (work / "inner.sh").string(), kHarness.string(),
               (work / "data").string(), (work / "in.jsonl").string()},
              {{"HOME", (work / "home").string()},
               {"XDG_RUNTIME_DIR", (work / "home" / "run").string()},
               {"XDG_DATA_HOME", (work / "home" / "data").string()},
               {"XDG_CONFIG_HOME", (work / "home" / "config").string()},
               {"XDG_CACHE_HOME", (work / "home" / "cache").string()},
               {"DISPLAY", ""},
               {"WAYLAND_DISPLAY", ""},
               {"DBUS_SESSION_BUS_ADDRESS", ""}},
              work / "out", work / "err");
  EXPECT_EQ(child.wait_exit(90s), std::optional<int>(0)) << read_text(work / "err");
  std::vector<Json> lines;
  std::istringstream out(read_text(work / "out"));
  // Only lines starting with "{" are kept, so non-JSON output on stdout does not break parsing.
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("{")) lines.push_back(Json::parse(line));
  }
  return lines;
}

TEST_F(CredentialStoreTest, LockedKeyringIsAnErrorNotAnEmptyStore) {
  if (!fs::exists("/usr/bin/dbus-run-session") || !fs::exists("/usr/bin/gnome-keyring-daemon") ||
      !fs::exists("/usr/bin/gdbus")) {
    GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or gdbus missing";
  }
  const std::string kStore =
      R"({"id":1,"cmd":"provider_store_credentials","args":{"request":{"apiKey":"locked-secret","runtimeApiKey":"r"}}})";
  // Inside the private session: start a keyring daemon unlocked with the password "pw", store
  // kStore through a first harness run, then lock the login collection. The measured run therefore
  // meets a keyring that already holds an item but is locked.
  const std::string before =
      "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
      "printf '%s\\n' '" +
      kStore +
      "' | \"$1\" --data-dir \"$2\" >/dev/null\n"
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" "
      ">/dev/null";
  auto lines = harness_in_private_session(
      work_, before,
      {R"({"id":2,"cmd":"provider_load_credentials","args":{}})",
       R"({"id":3,"cmd":"provider_store_credentials","args":{"request":{"apiKey":"a","runtimeApiKey":"b"}}})"});
  // Both the load and the store must fail with the locked text; a load that returned empty keys
  // would count as a failure.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_EQ(line["err"], "credential store is locked") << line;
  // The secret stored in the first run must not show up in the measured run's error output.
  EXPECT_EQ(read_text(work_ / "err").find("locked-secret"), std::string::npos);
}

// The keys the window stores are the ones `orvane node` finds: the same Secret Service item, and no key file.
TEST_F(CredentialStoreTest, TheNodeFindsTheKeysTheWindowStored) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus with a keyring";
  if (!fs::exists(fs::path(ORVANE_BIN_DIR) / "orvane")) GTEST_SKIP() << "no app in this build";
  // The window side stores the keys through the harness; the node command below has to find them
  // in the same keyring.
  auto stored = harness(
      work_,
      {R"({"id":1,"cmd":"provider_store_credentials","args":{"request":{"apiKey":"qtp-window-key-9876","runtimeApiKey":"rt-window-key-5432"}}})"});
  ASSERT_EQ(stored, std::vector<Json>{Json({{"id", 1}, {"ok", nullptr}})});
  // The node gets its own config and data folders under work_, so a key file there could only have
  // come from this run.
  Child node({(fs::path(ORVANE_BIN_DIR) / "orvane").string(), "node", "configure"},
             {{"XDG_CONFIG_HOME", (work_ / "config").string()}, {"XDG_DATA_HOME", (work_ / "data").string()}},
             work_ / "node-out", work_ / "node-err");
  EXPECT_EQ(node.wait_exit(60s), std::optional<int>(0)) << read_text(work_ / "node-err");
  const Json printed = Json::parse(read_text(work_ / "node-out"));
  // The node prints a fixed eight asterisks and the last four characters: "qtp-window-key-9876"
  // becomes "********9876".
  EXPECT_EQ(printed["apiKey"], "********9876");
  EXPECT_EQ(printed["runtimeApiKey"], "********5432");
  EXPECT_FALSE(fs::exists(work_ / "config" / kAppId / "node-keys.json"));
  // Storing two empty keys removes both entries again, so the session keyring is left without this
  // test's item.
  EXPECT_EQ(
      harness(
          work_,
          {R"({"id":2,"cmd":"provider_store_credentials","args":{"request":{"apiKey":"","runtimeApiKey":""}}})"}),
      std::vector<Json>{Json({{"id", 2}, {"ok", nullptr}})});
}

TEST_F(CredentialStoreTest, UnreachableStoreAnswersItsErrorText) {
  // The bus address names a socket that does not exist, so connecting to the store fails; the
  // reply must carry non-empty error text.
  auto lines =
      harness(work_, {R"({"id":1,"cmd":"provider_load_credentials","args":{}})"},
              {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (work_ / "no-bus").string()}, {"DISPLAY", ""}});
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].contains("err")) << lines[0];
  EXPECT_FALSE(lines[0]["err"].get<std::string>().empty());
}

// Collects activations delivered on the listener thread.
struct Activations {
  // The mutex guards `seen`; `changed` is notified after every append so that wait_for can recheck
  // the count.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<platform::Activation> seen;

  // The callback captures `this`, so an Activations object must outlive every single-instance
  // object holding its callback. The tests declare it first for that reason.
  auto callback() {
    return [this](platform::Activation a) {
      std::lock_guard lock(mutex);
      seen.push_back(std::move(a));
      changed.notify_all();
    };
  }
  // Returns false if fewer than `count` activations arrive within 5 seconds.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return seen.size() >= count; });
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Every socket goes into a private 0700 runtime directory; the previous XDG_RUNTIME_DIR is saved
  // so TearDown can put it back.
  void SetUp() override {
    char pattern[] = "/tmp/orvane-instance-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::chmod(dir_.c_str(), 0700);
    // nullopt records "was unset", so TearDown unsets the variable instead of setting it to an
    // empty string.
    old_runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                                  : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_runtime_)
      ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<std::string> old_runtime_;
  // The socket is named id_ + ".sock" inside the runtime directory.
  const std::string id_ = "com.example.instance-test";
};

TEST_F(SingleInstanceTest, LaterLaunchesHandOverArgumentsAndDirectory) {
  using Outcome = platform::SingleInstance::Outcome;
  Activations activations;
  auto first = platform::create_single_instance(id_);
  // The first check finds no socket, becomes primary and creates the socket file.
  ASSERT_EQ(first->check({{"app"}, "/first"}, activations.callback()), Outcome::kPrimary);
  EXPECT_TRUE(fs::is_socket(dir_ / (id_ + ".sock")));

  // A bare connection is a liveness probe, not an activation.
  {
    // The probe connects and closes without sending anything; the count check below shows it
    // produced no activation.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir_ / (id_ + ".sock")).c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  for (int i = 0; i < 3; ++i) {
    auto later = platform::create_single_instance(id_);
    EXPECT_EQ(later->check({{"app", "--flag", "参数 " + std::to_string(i)}, "/some/where"}, {}),
              Outcome::kHandedOver);
  }
  // After three arrive, the 100 ms pause gives a stray fourth activation (from the probe) time to
  // show up before the exact count is checked.
  ASSERT_TRUE(activations.wait_for(3));
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(activations.mutex);
  ASSERT_EQ(activations.seen.size(), 3u);
  // seen[2] is the launch with i = 2, which makes its last argument "参数 2".
  EXPECT_EQ(activations.seen[2].argv, (std::vector<std::string>{"app", "--flag", "参数 2"}));
  EXPECT_EQ(activations.seen[2].cwd, "/some/where");
}

// What a later copy writes reads back unchanged, whatever its arguments hold; anything else a peer might send
// is no activation.
TEST(ActivationMessage, RoundTripAndRefusals) {
  // The argv holds a newline, quotes, a backslash, non-ASCII text and an empty argument; the cwd
  // contains a space.
  const platform::Activation tricky{{"app", "two\nlines", "\"quoted\" \\", "参数 文件", ""}, "/tmp/a b"};
  const std::string written = platform::activation_message(tricky);
  // One newline ends the header and one ends the JSON body, so the newline inside an argument has
  // to be escaped.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << "the reader stops at the second newline";
  auto read = platform::parse_activation_message(written);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->argv, tricky.argv);
  EXPECT_EQ(read->cwd, tricky.cwd);

  // Every message in this list must be refused; header + something is used so that each case
  // differs from a valid message in only one respect.
  const std::string header = "orvane-activate 1\n";
  // In order: empty, header only, wrong version, trailing text after the JSON, a non-string
  // argument, argv not an array, cwd missing, cwd null, an array instead of an object, and a byte
  // that is not valid UTF-8.
  for (const std::string& message : {
           std::string(),
           header,
           std::string("orvane-activate 2\n{\"argv\":[],\"cwd\":\"/\"}\n"),
           header + "{\"argv\":[],\"cwd\":\"/\"} x\n",
           header + "{\"argv\":[1],\"cwd\":\"/\"}\n",
           header + "{\"argv\":\"app\",\"cwd\":\"/\"}\n",
           header + "{\"argv\":[]}\n",
           header + "{\"argv\":[],\"cwd\":null}\n",
           header + "[[],\"/\"]\n",
           header + "{\"argv\":[\"\xff\"],\"cwd\":\"/\"}\n",
       }) {
    EXPECT_FALSE(platform::parse_activation_message(message)) << message;
  }
}

TEST_F(SingleInstanceTest, ReleasedOrStaleClaimsAreTakenOver) {
  using Outcome = platform::SingleInstance::Outcome;
  const fs::path socket_path = dir_ / (id_ + ".sock");
  {
    // When this scope ends, the primary is destroyed, and an ordinary destruction must remove the
    // socket file.
    auto first = platform::create_single_instance(id_);
    ASSERT_EQ(first->check({{"app"}, "/"}, {}), Outcome::kPrimary);
  }
  EXPECT_FALSE(fs::exists(socket_path)) << "an ordinary exit releases the claim";

  // The owner died without cleaning up: the socket file stays, nobody listens.
  ASSERT_TRUE(leave_orphan_socket(socket_path));
  Activations activations;
  auto next = platform::create_single_instance(id_);
  EXPECT_EQ(next->check({{"app"}, "/"}, activations.callback()), Outcome::kPrimary);
  auto later = platform::create_single_instance(id_);
  EXPECT_EQ(later->check({{"app"}, "/"}, {}), Outcome::kHandedOver);
  EXPECT_TRUE(activations.wait_for(1));
}

TEST_F(SingleInstanceTest, AClaimThatDoesNotAnswerIsNeitherTakenOverNorShared) {
  using Outcome = platform::SingleInstance::Outcome;
  const fs::path socket_path = dir_ / (id_ + ".sock");
  // A copy that listens but never takes the activation (stopped, or stuck).
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With a backlog of 4, the kernel accepts the connection although nobody ever calls accept, so
  // the later copy connects but gets no answer.
  ASSERT_EQ(::listen(fd, 4), 0);
  auto later = platform::create_single_instance(id_);
  EXPECT_EQ(later->check({{"app"}, "/"}, {}), Outcome::kUnanswered);
  // Destroying the copy that got kUnanswered must not delete a socket it never owned.
  later.reset();
  EXPECT_TRUE(fs::is_socket(socket_path)) << "the claim stays with the copy that holds it";
  ::close(fd);
}

// Both cases are failures that are neither a live owner nor a stale claim; the app then runs
// without the single-instance guard.
TEST_F(SingleInstanceTest, OtherFailuresRunUnprotected) {
  using Outcome = platform::SingleInstance::Outcome;
  // Something that is not a socket holds the name.
  std::ofstream(dir_ / (id_ + ".sock")) << "not a socket";
  auto blocked = platform::create_single_instance(id_);
  EXPECT_EQ(blocked->check({{"app"}, "/"}, {}), Outcome::kUnprotected);

  // A path too long for a Unix socket address.
  fs::path deep = dir_ / std::string(120, 'd');
  fs::create_directories(deep);
  ::chmod(deep.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  auto too_long = platform::create_single_instance(id_);
  EXPECT_EQ(too_long->check({{"app"}, "/"}, {}), Outcome::kUnprotected);
}

TEST_F(SingleInstanceTest, WithoutARuntimeDirAPrivateTemporaryFolderIsUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // TMPDIR is restored before any assertion, so a failing ASSERT cannot leave it changed for later
  // tests.
  const std::string old_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", dir_.c_str(), 1);
  auto path = platform::single_instance_socket_path(id_);
  if (old_tmp.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", old_tmp.c_str(), 1);
  ASSERT_TRUE(path.has_value());
  // Without a runtime directory, the socket sits in TMPDIR/<id>-<uid>.
  EXPECT_EQ(path->parent_path(), dir_ / (id_ + "-" + std::to_string(::getuid())));
  struct stat st {};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits; the folder must be private to its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(GlibHandle, HoldsExactlyOneReferenceAndMovesIt) {
  bool finalized = false;
  // The weak reference sets `finalized` when the object is finalized, which shows when the last
  // reference goes.
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(
      object, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
  {
    // The handle adopts the reference g_object_new returned without adding one; retain adds a
    // second, hence the count of 2.
    platform::GObjectHandle<GObject> owner(object);
    auto extra = platform::retain(object);
    EXPECT_EQ(object->ref_count, 2u);
    platform::GObjectHandle<GObject> moved(std::move(owner));
    EXPECT_FALSE(owner);       // NOLINT(bugprone-use-after-move): what a moved-from handle holds
    extra = std::move(moved);  // drops the reference `extra` held
    // One reference is left, now held by `extra`. The object stays alive until the scope ends, and
    // then it is finalized.
    EXPECT_EQ(object->ref_count, 1u);
    EXPECT_FALSE(finalized);
  }
  EXPECT_TRUE(finalized);

  platform::BytesHandle bytes(g_bytes_new("abc", 3));
  // release hands the reference to the caller without dropping it, so the handle is empty
  // afterwards and the caller must unref the GBytes itself.
  GBytes* given = bytes.release();
  EXPECT_FALSE(bytes);
  EXPECT_EQ(g_bytes_get_size(given), 3u);
  g_bytes_unref(given);
}

}  // namespace
}  // namespace orvane::testing
