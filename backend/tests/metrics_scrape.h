#pragma once
// Reading a metrics endpoint as Prometheus does, for the tests: an HTTP GET on loopback and the value of one
// sample in the text format.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "harness_client.h"

namespace orvane::testing {

// The body of an HTTP/1.0 GET on loopback, or nothing when the server did not answer 200.
inline std::optional<std::string> loopback_get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string response;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      std::array<char, 8192> buffer{};
      for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
        response.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const std::size_t body = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.1 200") && !response.starts_with("HTTP/1.0 200")) return std::nullopt;
  if (body == std::string::npos) return std::nullopt;
  return response.substr(body + 4);
}

// The value of the sample `series` (its name and labels as written) in an exposition, if it has one.
inline std::optional<double> sample_value(const std::string& exposition, const std::string& series) {
  std::istringstream lines(exposition);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(series + " ")) return std::stod(line.substr(series.size() + 1));
  return std::nullopt;
}

// Asks `get` again every 100 ms until `done` holds for what it answers; the last answer.
template <class Get, class Done>
inline std::optional<std::string> poll_until(Get&& get, Done&& done) {
  std::optional<std::string> last;
  for (auto limit = std::chrono::steady_clock::now() + kWaitLimit; std::chrono::steady_clock::now() < limit;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    last = get();
    if (last && done(*last)) break;
  }
  return last;
}

// The port of "host:port".
inline int port_of(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

}  // namespace orvane::testing
