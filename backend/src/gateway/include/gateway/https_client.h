#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

// One HTTP(S) exchange on a client of its own (libcurl): the system trust store, proxies from the
// environment (http_proxy, https_proxy, no_proxy, ...), redirects followed up to 10.
namespace orvane::gateway {

inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} << 20;

struct HttpsClientOptions {
  // Neither the platform nor the page sets a limit; these keep a dead gateway from holding a worker.
  std::chrono::milliseconds connect_timeout{15'000};
  // The exchange is abandoned when no byte goes out or comes in for this long.
  std::chrono::milliseconds stall_timeout{60'000};
  // ... and when the whole exchange takes longer than this (a peer trickling a byte now and then).
  std::chrono::milliseconds total_timeout{120'000};
  // A larger answer body is refused as soon as its length is known or it grows past this, unread.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Any thread, polled during the exchange (about once a second while nothing moves): true abandons it.
  std::function<bool()> abandoned{};
  // A failed exchange answers libcurl's own description ("Failed to connect to 127.0.0.1 port 9 after
  // 0 ms: Couldn't connect to server") instead of the fixed "error sending request" text.
  bool library_error_text = false;
};

struct HttpsRequest {
  enum class Method { kGet, kPost };
  Method method = Method::kGet;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with kPost
};

struct HttpsResponse {
  long status = 0;
  std::string body;
  // False when the answer's head arrived but its body could not be read to the end.
  bool body_complete = true;
  // The body was refused for its size: it is empty and `body_complete` is false.
  bool body_too_large = false;
};

// Fails with "builder error for url (URL)" for a scheme other than http or https, and with "error sending
// request for url (URL)" (or libcurl's own text, when the options ask for it) when no answer arrives
// (connection, name resolution, TLS, redirects, time limits, abandonment).
Result<HttpsResponse> https_send(const HttpsRequest& request, const HttpsClientOptions& options = {});

// "response body exceeds 16 MiB" for a limit of 16 MiB.
std::string body_too_large_text(std::size_t max_body_bytes);

// "404 Not Found"; a code without a standard reason phrase is followed by "<unknown status code>".
std::string status_text(long code);

}  // namespace orvane::gateway
