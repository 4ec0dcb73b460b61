// Test support for the window tests: child processes with their own environment, a small W3C WebDriver
// client over libcurl, and a loopback HTTP listener that counts what reaches it.
#pragma once

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

extern char** environ;

namespace orvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct ChildProcess {
  pid_t pid = 0;
  fs::path executable;  // empty when it cannot be read
};

// The processes whose parent is `parent`, from /proc.
inline std::vector<ChildProcess> children_of(pid_t parent) {
  std::vector<ChildProcess> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    std::error_code ec;
    children.push_back({static_cast<pid_t>(std::stoi(name)), fs::read_symlink(entry.path() / "exe", ec)});
  }
  return children;
}

// A child process with extra environment variables and its output sent to files.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const fs::path& out_file, const fs::path& err_file, const fs::path& cwd = {}) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      auto eq = entry.find('=');
      if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
      if (v.empty())
        merged.erase(k);
      else
        merged[k] = v;
    }
    std::vector<std::string> env_text;
    env_text.reserve(merged.size());
    for (const auto& [k, v] : merged) {
      std::string& entry = env_text.emplace_back(k);
      entry += '=';
      entry += v;
    }
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Own process group, so the driver and everything it started can be ended together.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Child() { kill_group(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Exit status, or nullopt when the child is still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  void kill_group() {
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(5s)) {
      ::kill(-pid_, SIGKILL);
      wait_exit(5s);
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Leaves a Unix socket file at `path` that nobody listens on, as a copy that died without cleaning up would.
inline bool leave_orphan_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

struct HttpResult {
  long status = 0;
  std::string body;
};

inline HttpResult http(const std::string& method, const std::string& url, const std::string& body = "",
                       long timeout_s = 60) {
  CURL* curl = curl_easy_init();
  HttpResult result;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

// WebKitWebDriver plus one session on the app. The app gets its own runtime and data directories through
// the driver's environment.
class WebDriverSession {
 public:
  WebDriverSession(const fs::path& app, const fs::path& work, const std::map<std::string, std::string>& env)
      : port_(free_loopback_port()),
        driver_({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_)}, env, work / "driver.out",
                work / "driver.err") {
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (http("GET", base_ + "/status", "", 2).status != 200) {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("WebKitWebDriver did not start");
      std::this_thread::sleep_for(50ms);
    }
    Json caps{
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", app.string()}, {"args", Json::array({"--automation"})}}},
            {"timeouts", {{"script", 30000}}}}}}}};
    // A session request to an app that fails to start would hang: bounded by the client timeout.
    auto r = http("POST", base_ + "/session", to_json_text(caps), 60);
    Json answer = Json::parse(r.body.empty() ? "{}" : r.body, nullptr, false);
    if (r.status != 200 || !answer.is_object() || !answer.contains("value") ||
        !answer["value"].contains("sessionId")) {
      throw std::runtime_error("no WebDriver session: " + r.body);
    }
    session_ = base_ + "/session/" + answer["value"]["sessionId"].get<std::string>();
  }

  ~WebDriverSession() { close(); }

  // Ends the session (the app closes its window and exits) and waits for the app's helper processes, which
  // write web storage out after the app is gone.
  void close() {
    if (!session_.empty()) http("DELETE", session_, "", 20);
    session_.clear();
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (others_in_group() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    driver_.kill_group();
  }

  // Whether any process besides the driver is left in the driver's process group.
  bool others_in_group() const {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      if (std::stoi(name) == driver_.pid()) continue;
      std::string stat = read_text(entry.path() / "stat");
      auto close_paren = stat.rfind(')');
      if (close_paren == std::string::npos) continue;
      std::istringstream rest(stat.substr(close_paren + 2));
      char state;
      int ppid, pgid;
      rest >> state >> ppid >> pgid;
      if (pgid == driver_.pid() && state != 'Z') return true;
    }
    return false;
  }

  pid_t driver_pid() const { return driver_.pid(); }

  Json command(const std::string& method, const std::string& path, const Json& body = Json::object()) {
    auto r = http(method, session_ + path, method == "POST" ? to_json_text(body) : "");
    Json answer = Json::parse(r.body.empty() ? "{}" : r.body, nullptr, false);
    if (r.status != 200)
      throw std::runtime_error(method + " " + path + " -> " + std::to_string(r.status) + " " + r.body);
    return answer.is_object() && answer.contains("value") ? answer["value"] : Json();
  }

  void navigate(const std::string& url) { command("POST", "/url", {{"url", url}}); }
  std::string current_url() {
    Json v = command("GET", "/url");
    return v.is_string() ? v.get<std::string>() : to_json_text(v);
  }
  Json script(const std::string& body, Json args = Json::array()) {
    return command("POST", "/execute/sync", {{"script", body}, {"args", std::move(args)}});
  }
  // The last argument is the completion callback.
  Json async_script(const std::string& body, Json args = Json::array()) {
    return command("POST", "/execute/async", {{"script", body}, {"args", std::move(args)}});
  }
  std::string find(const std::string& css) {
    Json element = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
    return element.begin().value().get<std::string>();
  }
  void click(const std::string& element) { command("POST", "/element/" + element + "/click"); }
  void type(const std::string& element, const std::string& text) {
    command("POST", "/element/" + element + "/value", {{"text", text}});
  }
  std::string text(const std::string& element) { return command("GET", "/element/" + element + "/text"); }
  std::string screenshot_base64() { return command("GET", "/screenshot"); }

 private:
  int port_;
  Child driver_;
  std::string base_;
  std::string session_;
};

// Accepts loopback connections and counts them; answers every request with a tiny page.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd_);
      throw std::runtime_error("loopback listener cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        if (stop_) {
          ::close(c);
          return;
        }
        char buffer[4096];
        if (::recv(c, buffer, sizeof buffer, 0) > 0) requests_++;
        static const char kPage[] =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 11\r\n"
            "Connection: close\r\n\r\n<p>away</p>";
        (void)!::send(c, kPage, sizeof kPage - 1, MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~LoopbackListener() {
    stop_ = true;
    // Wake the accept with one last connection (the socket listens until it is closed below).
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(c);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace orvane::testing
