// The supervisor's pure rules: state reports, snapshots, launch preparation, line cleaning, line splitting,
// the control file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "agent/agent_state_report.h"
#include "agent/agent_supervisor.h"
#include "agent/control_file.h"
#include "agent/launch.h"
#include "agent/log_capture.h"
#include "agent/log_events.h"
#include "agent/snapshot_answer.h"
#include "agent/supervisor_state.h"
#include "core/event_queue.h"
#include "harness_client.h"
#include "orvane/build_settings.h"

namespace orvane::agent {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;

// Each case is a whole output line and whether parse_provider_runtime_snapshot accepts it. The
// prefix must open the line exactly, and the JSON object may have whitespace on either side.
// Status must be one of the lowercase values shown, so "Ready" and "idle" fail. acceptingRequests
// must be a real boolean, and nodeId a string or null. Unknown extra fields are tolerated, but a
// repeated key, trailing text, a non-object or a truncated object is rejected.
TEST(RuntimeReportTest, RecognisesOnlyWellFormedReports) {
  struct Case {
    std::string line;
    bool report;
  };
  // The prefix ends in one space. The case that glues the object straight onto the tag without it
  // is rejected, and so is a line that starts with a space before the tag.
  const std::string p = "@brellis/provider-state ";
  const Case cases[] = {
      {p + R"({"status":"ready","acceptingRequests":true,"nodeId":"n1"})", true},
      {p + R"({"status":"booting","acceptingRequests":false})", true},
      {p + R"({"status":"stopped","acceptingRequests":false,"stopReason":null,"lastError":"x","extra":[1,{}]})",
       true},
      {p + R"({"status":"degraded","acceptingRequests":false}  )" + "\t", true},
      {p + R"(  {"status":"reporting","acceptingRequests":true})", true},
      {p + R"({"status":"Ready","acceptingRequests":true})", false},
      {p + R"({"status":"idle","acceptingRequests":true})", false},
      {p + R"({"status":"ready"})", false},
      {p + R"({"status":"ready","acceptingRequests":"true"})", false},
      {p + R"({"status":"ready","acceptingRequests":true,"nodeId":7})", false},
      {p + R"({"status":"ready","acceptingRequests":true} x)", false},
      {p + R"({"status":"ready","acceptingRequests":true,"status":"ready"})", false},
      {p + R"({"status":"ready","acceptingRequests":true)", false},
      {p + R"(["ready",true])", false},
      {p, false},
      {" " + p + R"({"status":"ready","acceptingRequests":true})", false},
      {"@brellis/provider-state" + std::string(R"({"status":"ready","acceptingRequests":true})"), false},
      {"", false},
  };
  // Only acceptance is checked here; the streamed line tells a failing case apart in the test
  // output.
  for (const auto& c : cases)
    EXPECT_EQ(parse_provider_runtime_snapshot(c.line).has_value(), c.report) << c.line;

  // The input keys are deliberately scrambled, yet the serialised form always comes out as status,
  // acceptingRequests, nodeId, stopReason, lastError. Comparing exact text therefore pins the
  // field order as well as the values.
  auto full = parse_provider_runtime_snapshot(
      p +
      R"({"lastError":"e","stopReason":"gui_stop","nodeId":"n","acceptingRequests":false,"status":"stopping"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(
      to_json_text(to_json(*full)),
      R"({"status":"stopping","acceptingRequests":false,"nodeId":"n","stopReason":"gui_stop","lastError":"e"})");
  // A null nodeId is treated like an absent one. It is left out of the output, so this report
  // serialises to just the two required keys.
  auto bare =
      parse_provider_runtime_snapshot(p + R"({"status":"ready","acceptingRequests":true,"nodeId":null})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(to_json_text(to_json(*bare)), R"({"status":"ready","acceptingRequests":true})");
}

// process_snapshot_json merges the supervisor's own record with the agent's latest report. The
// top-level stopReason is taken from the report when the record has none. The top-level status
// switches to "stopping" only while the process is running and reports stopping. A crashed process
// keeps "crashed" but still carries the reported stopReason.
TEST(ProcessSnapshotTest, ReportsTheSupervisorPicture) {
  ProviderRuntimeSnapshot ready{"ready", true, "n1", std::nullopt, std::nullopt};
  ProviderRuntimeSnapshot stopping{"stopping", false, "n1", "gui_stop", std::nullopt};
  struct Case {
    ProviderProcessRuntime runtime;
    const char* json;
  };
  // The first case is a default-constructed runtime. It yields "idle" with every field null and no
  // "runtime" key at all.
  const Case cases[] = {
      {{}, R"({"status":"idle","pid":null,"lastExitCode":null,"stopReason":null})"},
      {{"running", 42, std::nullopt, ready, std::nullopt, false},
       R"({"status":"running","pid":42,"lastExitCode":null,"stopReason":null,"runtime":{"status":"ready","acceptingRequests":true,"nodeId":"n1"}})"},
      {{"running", 42, std::nullopt, stopping, std::nullopt, false},
       R"({"status":"stopping","pid":42,"lastExitCode":null,"stopReason":"gui_stop","runtime":{"status":"stopping","acceptingRequests":false,"nodeId":"n1","stopReason":"gui_stop"}})"},
      // Without a live agent the agent's own "stopping" no longer speaks for it.
      {{"crashed", std::nullopt, 3, stopping, std::nullopt, false},
       R"({"status":"crashed","pid":null,"lastExitCode":3,"stopReason":"gui_stop","runtime":{"status":"stopping","acceptingRequests":false,"nodeId":"n1","stopReason":"gui_stop"}})"},
      {{"crashed", std::nullopt, 3, ready, std::nullopt, false},
       R"({"status":"crashed","pid":null,"lastExitCode":3,"stopReason":null,"runtime":{"status":"ready","acceptingRequests":true,"nodeId":"n1"}})"},
  };
  // Exact text comparison, so key order in both the outer object and the nested runtime object is
  // part of the contract.
  for (const auto& c : cases) EXPECT_EQ(to_json_text(process_snapshot_json(c.runtime)), c.json);
}

// Only the separated form "--flag value" is rewritten. A relative value is joined onto the data
// directory, while an absolute one is kept. Either way the resulting path is listed in file_paths,
// in argument order. The "--flag=value" form and differently cased flags pass through untouched
// and are not listed. ".." and "~" are not resolved.
TEST(LaunchTest, NormalisesFilePathArguments) {
  const fs::path d = "/data/dir";
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
    std::vector<std::string> files;
  };
  // The fourth case shows the token after a flag is always taken as its value, even when it looks
  // like a flag. Here it becomes "/data/dir/--supervisor-control-path", and the following
  // "--state-path" is then read as a flag again.
  const Case cases[] = {
      {{"start", "--state-path", "agent.json"},
       {"start", "--state-path", "/data/dir/agent.json"},
       {"/data/dir/agent.json"}},
      {{"--state-path=agent.json"}, {"--state-path=agent.json"}, {}},
      {{"--supervisor-control-path", "/tmp/x/control.json"},
       {"--supervisor-control-path", "/tmp/x/control.json"},
       {"/tmp/x/control.json"}},
      {{"--state-path", "--supervisor-control-path", "--state-path", "a/b.json"},
       {"--state-path", "/data/dir/--supervisor-control-path", "--state-path", "/data/dir/a/b.json"},
       {"/data/dir/--supervisor-control-path", "/data/dir/a/b.json"}},
      {{"start", "--STATE-PATH", "x", "~/y"}, {"start", "--STATE-PATH", "x", "~/y"}, {}},
      {{"--state-path", "../up/./s.json"},
       {"--state-path", "/data/dir/../up/./s.json"},
       {"/data/dir/../up/./s.json"}},
  };
  for (const auto& c : cases) {
    auto got = normalize_provider_command_args(c.in, d);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->args, c.out);
    std::vector<std::string> files;
    for (const auto& f : got->file_paths) files.push_back(f.string());
    EXPECT_EQ(files, c.files);
  }
  // A flag as the last argument has no value to take. This is an error that names the flag rather
  // than a silent drop.
  for (const char* flag : {"--state-path", "--supervisor-control-path"}) {
    auto missing = normalize_provider_command_args({"start", flag}, d);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::string("missing value for provider file path flag: ") + flag);
  }
}

// ensure_provider_file_parent_dirs creates missing parents recursively. A bare file name such as
// "plain.json" has no parent to create and is accepted.
TEST(LaunchTest, CreatesParentDirectoriesAndReportsTheSystemError) {
  TempDir dir;
  auto made =
      ensure_provider_file_parent_dirs({dir / "a/b/state.json", dir / "c.json", fs::path("plain.json")});
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
  orvane::testing::write_file(dir / "file", "x");
  // Paths are handled in order and processing stops at the first failure. "d" gets created, the
  // path under the regular file "file" fails, and "e" is never reached.
  auto failed =
      ensure_provider_file_parent_dirs({dir / "d/x.json", dir / "file/sub/x.json", dir / "e/x.json"});
  ASSERT_FALSE(failed);
  // The error text is the system message followed by the errno in parentheses, not a custom
  // message.
  EXPECT_EQ(failed.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_directory(dir / "d"));
  EXPECT_FALSE(fs::exists(dir / "e"));
}

// provider_child_search_path concatenates the caller's entries, then the process's entries, then
// the fallback entries. Empty and blank entries are dropped and only the first occurrence of each
// entry is kept. In the first case, "/b" and "/usr/bin" from later sources are skipped. Entries
// are compared as written, so "/usr/bin/" and "/usr/bin" both survive in case four, and " /x " is
// kept untrimmed.
TEST(LaunchTest, RebuildsTheChildSearchPath) {
  const std::string fallback(kFallbackSearchPath);
  // The fallback's length is pinned, so any edit to the fallback list must also update the
  // expected strings below.
  EXPECT_EQ(fallback.size(), 106u);
  struct Case {
    std::optional<std::string> caller, process;
    std::string path;
  };
  const Case cases[] = {
      {"/a::/b: ", "/b:/usr/bin",
       "/a:/b:/usr/bin:/opt/homebrew/bin:/usr/local/bin:/Applications/Ollama.app/Contents/Resources:/bin:/"
       "usr/sbin:"
       "/sbin"},
      {std::nullopt, std::nullopt, fallback},
      {"", "", fallback},
      {"/usr/bin/", "/usr/local/bin",
       "/usr/bin/:/usr/local/bin:/opt/homebrew/bin:/Applications/Ollama.app/Contents/"
       "Resources:/usr/bin:/bin:/usr/sbin:/sbin"},
      {" /x ", std::nullopt, " /x :" + fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(provider_child_search_path(c.caller, c.process), c.path);
}

// The returned environment is a list of "NAME=value" strings. Each name appears once, and a
// caller-supplied value replaces the inherited one, as HOME does here.
TEST(LaunchTest, ChildEnvironmentKeepsOursLetsTheCallerWinAndRebuildsPath) {
  auto env =
      provider_child_environment({{"PROVIDER_AGENT_DESKTOP_VERSION", "0.6.2"}, {"HOME", "/elsewhere"}});
  std::map<std::string, std::string> vars;
  for (const auto& pair : env) {
    auto eq = pair.find('=');
    EXPECT_EQ(vars.count(pair.substr(0, eq)), 0u) << "twice: " << pair;
    vars[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  EXPECT_EQ(vars["PROVIDER_AGENT_DESKTOP_VERSION"], "0.6.2");
  EXPECT_EQ(vars["HOME"], "/elsewhere");
  // PATH is rebuilt from the process's own PATH with no caller part, exactly as
  // provider_child_search_path would build it.
  const char* own_path = std::getenv("PATH");
  EXPECT_EQ(vars["PATH"], provider_child_search_path(
                              std::nullopt, own_path ? std::optional<std::string>(own_path) : std::nullopt));
  // Every other variable of this process must be carried over unchanged in count. PATH and HOME
  // are skipped because their values were replaced above.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string pair = *e;
    std::string name = pair.substr(0, pair.find('='));
    if (name != "PATH" && name != "HOME") {
      EXPECT_EQ(vars.count(name), 1u) << name;
    }
  }
}

// Test double for PathService: an empty optional means that directory is unavailable.
class FixedPaths final : public PathService {
 public:
  std::optional<fs::path> data, resource, exe, dev;
  Result<fs::path> app_data_dir() const override {
    // The message is checked verbatim by DefaultPathsCreateTheDataDirectory, so changing it breaks
    // that test.
    if (!data) return make_error("no data directory");
    return *data;
  }
  std::optional<fs::path> resource_dir() const override { return resource; }
  std::optional<fs::path> executable_dir() const override { return exe; }
  std::optional<fs::path> development_dir() const override { return dev; }
};

// provider_binary_path prefers "kestrune" in the executable directory, then the bundled relative
// path under resources, then under the development directory.
TEST(LaunchTest, FindsTheAgentInOrder) {
  // The search itself, whatever development agent the caller's environment names.
  ::unsetenv("ORVANE_DEV_AGENT");
  TempDir dir;
  const std::string relative(build_settings::kBundledAgentRelativePath);
  FixedPaths paths;
  EventQueue events;
  AppServices app(paths, events);
  paths.exe = dir / "exe";
  paths.resource = dir / "res";
  paths.dev = dir / "dev";

  // With nothing on disk the error names the relative path, not any of the three candidate
  // locations.
  auto missing = provider_binary_path(app);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing bundled provider binary: " + relative);

  // Candidates are added from lowest to highest priority. Each step shows the newly added one
  // taking over: dev, then res, then exe.
  orvane::testing::write_file(dir / "dev" / relative, "");
  EXPECT_EQ(provider_binary_path(app).value(), dir / "dev" / relative);
  // A directory counts as present too; only the metadata lookup matters.
  fs::create_directories(dir / "res" / relative);
  EXPECT_EQ(provider_binary_path(app).value(), dir / "res" / relative);
  orvane::testing::write_file(dir / "exe/kestrune", "");
  EXPECT_EQ(provider_binary_path(app).value(), dir / "exe/kestrune");

  // With the executable and resource directories unset, the search falls back to dev. An absent
  // directory is skipped instead of failing the lookup.
  paths.exe.reset();
  paths.resource.reset();
  EXPECT_EQ(provider_binary_path(app).value(), dir / "dev" / relative);
}

// provider_default_paths creates the data directory, including the missing "fresh" parent. It
// returns both file paths as JSON under fixed file names.
TEST(LaunchTest, DefaultPathsCreateTheDataDirectory) {
  TempDir dir;
  FixedPaths paths;
  EventQueue events;
  AppServices app(paths, events);
  paths.data = dir / "fresh/data";
  auto got = provider_default_paths(app);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(to_json_text(*got), R"({"statePath":")" + (dir / "fresh/data").string() +
                                    R"(/provider-agent-state.json","supervisorControlPath":")" +
                                    (dir / "fresh/data").string() + R"(/provider-agent-control.json"})");
  EXPECT_TRUE(fs::is_directory(dir / "fresh/data"));
  paths.data.reset();
  // A failing app_data_dir passes its message through unchanged.
  EXPECT_EQ(provider_default_paths(app).error(), "no data directory");
}

// clean_log_line first replaces each "data:image/<subtype>;base64,<payload>" payload with a marker
// holding the payload's length. It then caps the line at 16384 bytes.
TEST(LogCleaningTest, RedactsImagesAndCapsLength) {
  const std::string b1000(1000, 'A');
  struct Case {
    std::string in, out;
  };
  // Redaction needs a non-empty subtype followed directly by ";base64,". Parameters, an empty
  // subtype, uppercase, or a blank right after the comma leave the text alone. The payload runs
  // over base64 characters only and ends at "-" or a space. For example, "PHN2Zz4" counts 7
  // characters.
  const Case cases[] = {
      {"img data:image/png;base64," + b1000 + " done",
       "img data:image/png;base64,[REDACTED_IMAGE_BASE64:1000 chars] done"},
      {"a data:image/png;base64,QUJD+/== b data:image/jpeg;base64,xyz",
       "a data:image/png;base64,[REDACTED_IMAGE_BASE64:8 chars] b "
       "data:image/jpeg;base64,[REDACTED_IMAGE_BASE64:3 chars]"},
      {"data:image/;base64,AAAA", "data:image/;base64,AAAA"},
      {"data:image/svg+xml;charset=utf-8;base64,AAAA", "data:image/svg+xml;charset=utf-8;base64,AAAA"},
      {"data:image/png;base64, x", "data:image/png;base64, x"},
      {"data:image/png no payload", "data:image/png no payload"},
      {"data:image/data:image/png;base64,QQ==",
       "data:image/data:image/png;base64,[REDACTED_IMAGE_BASE64:4 chars]"},
      {"x data:image/svg+xml;base64,PHN2Zz4-rest",
       "x data:image/svg+xml;base64,[REDACTED_IMAGE_BASE64:7 chars]-rest"},
      {"DATA:IMAGE/png;base64,AAAA", "DATA:IMAGE/png;base64,AAAA"},
      {"", ""},
      {std::string(16384, 'a'), std::string(16384, 'a')},
      {std::string(16385, 'a'), std::string(16384, 'a') + "...[TRUNCATED:1 bytes]"},
      {std::string(20000, 'a'), std::string(16384, 'a') + "...[TRUNCATED:3616 bytes]"},
      // "é" is two bytes and would straddle the cut: the cut moves back to its start.
      {std::string(16383, 'a') + "é" + "z", std::string(16383, 'a') + "...[TRUNCATED:3 bytes]"},
      {std::string(16382, 'a') + "€", std::string(16382, 'a') + "...[TRUNCATED:3 bytes]"},
      {std::string(16381, 'a') + "€", std::string(16381, 'a') + "€"},
      // Redaction comes first, so a line carrying a big image keeps the rest of its text.
      {"before data:image/webp;base64," + std::string(50000, 'Q') + " after",
       "before data:image/webp;base64,[REDACTED_IMAGE_BASE64:50000 chars] after"},
  };
  // The 20000-byte line keeps 16384 bytes and reports 20000 - 16384 = 3616 dropped. With "é",
  // 16383 + 2 + 1 = 16386 bytes: the cut backs up to 16383, so 3 bytes are reported. A 16381-byte
  // prefix plus "€" is exactly 16384 and stays whole.
  for (const auto& c : cases) {
    std::string got = clean_log_line(c.in);
    EXPECT_EQ(got, c.out) << c.in.substr(0, 80);
  }
}

// log_event_text builds the log event text itself, yet it must be byte-identical to the general
// JSON writer. That covers key order, non-ASCII text, quotes, backslash, slash, DEL and all
// control characters.
TEST(LogEventTextTest, MatchesTheJsonWriter) {
  std::string every_control;
  // The string holds every byte from 0 to 31, so each control-character escape gets compared.
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  for (const std::string& line :
       {std::string(""), std::string("plain 中文 \U0001F600"), std::string("q\"b\\s/\x7f"), every_control}) {
    Json expected = Json::object();
    expected["type"] = "log";
    expected["stream"] = "stderr";
    expected["line"] = line;
    EXPECT_EQ(log_event_text("stderr", line), to_json_text(expected));
  }
}

// LineSplitter breaks only at '\n' and drops one '\r' directly before it. A lone '\r' stays inside
// the line, and a final unterminated "last\r" is kept whole by finish. Blank lines are kept.
TEST(LineSplitterTest, SplitsAtLineFeedsAcrossChunks) {
  const std::string stream = "one\r\ntwo\rstill two\n\n\r\nlast\r";
  const std::vector<std::string> expected = {"one", "two\rstill two", "", "", "last\r"};
  // Chunk size 1 splits "\r\n" across feed calls. Equal results for every size show partial lines
  // are buffered between calls.
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 100u}) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto sink = [&](CapturedLine line) { lines.emplace_back(line.text); };
    for (std::size_t i = 0; i < stream.size(); i += chunk)
      splitter.feed(stream.data() + i, std::min(chunk, stream.size() - i), sink);
    splitter.finish(sink);
    EXPECT_EQ(lines, expected) << "chunk " << chunk;
  }
  // After a final '\n', finish emits nothing, so no empty trailing line appears.
  LineSplitter ends_clean;
  std::vector<std::string> lines;
  ends_clean.feed("a\n", 2, [&](CapturedLine l) { lines.emplace_back(l.text); });
  ends_clean.finish([&](CapturedLine l) { lines.emplace_back(l.text); });
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
}

// stop_request_text writes compact JSON with "command" before "reason", escaping the reason's
// quotes, newline and backslash.
TEST(ControlFileTest, StopRequestIsCompactEscapedJsonWrittenWholeInPlace) {
  EXPECT_EQ(stop_request_text("gui_stop"), R"({"command":"stop","reason":"gui_stop"})");
  EXPECT_EQ(stop_request_text("say \"hi\"\n\\"), R"({"command":"stop","reason":"say \"hi\"\n\\"})");
  TempDir dir;
  auto path = dir / "control.json";
  // The old content is longer than the new, so the exact read-back proves the file is truncated
  // rather than partly overwritten.
  orvane::testing::write_file(path, std::string(1000, ' ') + R"({"command":"run"})");
  ASSERT_TRUE(write_file_in_place(path, stop_request_text("gui_model_switch")));
  EXPECT_EQ(orvane::testing::read_file(path), R"({"command":"stop","reason":"gui_model_switch"})");
  std::size_t entries = 0;
  // Exactly one directory entry afterwards means the write left no temporary file behind.
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file may stay behind";
  // A missing parent directory fails with the system message rather than being created.
  auto failed = write_file_in_place(dir / "missing/control.json", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

// write_stop_request follows a symlink and rewrites its target in place. The link stays a link,
// and the target keeps its inode, so anything holding that file sees the new content.
TEST(ControlFileTest, WritesThroughLinksAndKeepsTheSameFile) {
  TempDir dir;
  auto target = dir / "real-control.json";
  auto link = dir / "control.json";
  orvane::testing::write_file(target, R"({"command":"run","padding":"................"})");
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // The link target is relative, so it resolves against the link's own directory.
  fs::create_symlink(target.filename(), link);
  ASSERT_TRUE(write_stop_request(link, "gui_stop"));
  EXPECT_TRUE(fs::is_symlink(link)) << "the link must stay a link";
  EXPECT_EQ(orvane::testing::read_file(target), R"({"command":"stop","reason":"gui_stop"})");
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the watched file must stay the same file";

  // A link whose target does not exist yet: the target is created, owner-only.
  auto dangling = dir / "dangling.json";
  // A dangling link's target is created, again relative to the link's directory.
  fs::create_symlink("created-by-stop.json", dangling);
  ASSERT_TRUE(write_stop_request(dangling, "gui_model_switch"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(orvane::testing::read_file(dir / "created-by-stop.json"),
            R"({"command":"stop","reason":"gui_model_switch"})");
  // The newly created target gets owner read and write permission and nothing else.
  EXPECT_EQ(fs::status(dir / "created-by-stop.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The readers' report path, with a pipe standing in for the agent.
// One reader's share of a run whose agent is never reaped here: the reader goes on to its stream's end.
std::shared_ptr<RunEnd> run_end() { return std::make_shared<RunEnd>(1, kReaderGrace); }

// The reader reads its descriptor until end of stream and turns lines into events. A report on
// stdout counts only when its pid matches the runtime's current pid. In that case it updates the
// shared snapshot and emits a runtimeState event carrying that pid.
TEST(LogReaderTest, AcceptsReportsOnlyFromTheCurrentAgent) {
  FixedPaths paths;
  EventQueue events;
  AppServices app(paths, events);
  SupervisorState state;
  const std::string report = R"(@brellis/provider-state {"status":"ready","acceptingRequests":true})";
  // The reader is always tagged 4242. The first round matches the current pid and the second
  // round, with 99, does not.
  for (std::uint32_t current : {4242u, 99u}) {
    (*state.runtime->lock().value()).pid = current;
    (*state.runtime->lock().value()).runtime.reset();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The reader owns the read end from here on. The test only writes to and closes the write end.
    auto reader = spawn_log_reader(app, state.log_events, state.runtime, state.agent_log, run_end(),
                                   state.activity, 4242, "stdout", fds[0]);
    ASSERT_TRUE(reader);
    std::string text = report + "\nplain\n";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    reader->join();
    std::vector<std::string> got;
    // Drain in batches of 100 until the queue reports nothing left.
    while (events.drain(100, [&](AppEvent& e) { got.emplace_back(e.payload); })) {
    }
    if (current == 4242u) {
      EXPECT_TRUE((*state.runtime->lock().value()).runtime.has_value());
      EXPECT_EQ(
          got,
          (std::vector<std::string>{
              R"({"type":"runtimeState","pid":4242,"snapshot":{"status":"ready","acceptingRequests":true}})",
              R"({"type":"log","stream":"stdout","line":"plain"})"}));
    } else {
      // A report from a stale pid is discarded entirely: the snapshot stays empty and no log event
      // is emitted for it either.
      EXPECT_FALSE((*state.runtime->lock().value()).runtime.has_value());
      EXPECT_EQ(got, (std::vector<std::string>{R"({"type":"log","stream":"stdout","line":"plain"})"}));
    }
  }
  // On standard error a report is just a log line.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The same well-formed report on stderr is not parsed. It comes out as an ordinary log line,
  // text unchanged.
  auto reader = spawn_log_reader(app, state.log_events, state.runtime, state.agent_log, run_end(),
                                 state.activity, 99, "stderr", fds[0]);
  std::string text = report + "\n";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  reader->join();
  std::vector<Json> got;
  while (events.drain(100, [&](AppEvent& e) { got.push_back(Json::parse(e.payload)); })) {
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["stream"], "stderr");
  EXPECT_EQ(got[0]["line"], report);
  // An invalid descriptor makes spawning fail instead of starting a reader.
  EXPECT_FALSE(spawn_log_reader(app, state.log_events, state.runtime, state.agent_log, run_end(),
                                state.activity, 99, "stdout", -1));
}

}  // namespace
}  // namespace orvane::agent
