#include "gateway/https_client.h"

#include <curl/curl.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "gateway/gateway_error.h"

namespace orvane::gateway {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_http_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = ascii_lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

// Tracks the heads of the answers: a head that ends the exchange (not an interim 1xx, not a redirect that
// will be followed) marks the point after which a failure concerns the body.
struct Exchange {
  const HttpsClientOptions* options = nullptr;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  curl_off_t uploaded = 0;
  std::string body;
  long head_status = 0;
  bool head_has_location = false;
  std::optional<std::uint64_t> head_content_length;
  bool final_head_seen = false;
  bool body_too_large = false;
};

// The value of a "content-length:" header line, when it is one with a plain decimal value.
std::optional<std::uint64_t> content_length_of(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size() || ascii_lower(line.substr(0, kName.size())) != kName) return std::nullopt;
  std::string_view value = line.substr(kName.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end == value.data()) return std::nullopt;
  return length;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->last_activity = std::chrono::steady_clock::now();
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    exchange->head_status = 0;
    exchange->head_has_location = false;
    exchange->head_content_length.reset();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
      }
      exchange->head_status = code;
    }
  } else if (line.size() > 9 && ascii_lower(line.substr(0, 9)) == "location:") {
    exchange->head_has_location = true;
  } else if (auto length = content_length_of(line)) {
    exchange->head_content_length = length;
  } else if (line == "\r\n" || line == "\n") {
    long status = exchange->head_status;
    bool interim = status >= 100 && status < 200;
    bool redirect = is_followed_redirect(status) && exchange->head_has_location;
    if (!interim && !redirect) {
      exchange->final_head_seen = true;
      if (auto announced = exchange->head_content_length) {
        // Refused before a byte of it is read; a smaller one gets its buffer at once.
        if (*announced > exchange->options->max_body_bytes) {
          exchange->body_too_large = true;
          return 0;
        }
        exchange->body.reserve(static_cast<std::size_t>(*announced));
      }
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->last_activity = std::chrono::steady_clock::now();
  exchange->final_head_seen = true;
  if (size * count > exchange->options->max_body_bytes - exchange->body.size()) {
    // Ends the transfer here: the rest is never read.
    exchange->body_too_large = true;
    std::string().swap(exchange->body);
    return 0;
  }
  exchange->body.append(data, size * count);
  return size * count;
}

// Called about once a second even when nothing moves: abandons the exchange once no byte has gone out or
// come in for the stall timeout, or when the caller abandoned it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->options->abandoned && exchange->options->abandoned()) return 1;
  auto now = std::chrono::steady_clock::now();
  if (uploaded != exchange->uploaded) {
    exchange->uploaded = uploaded;
    exchange->last_activity = now;
  }
  return now - exchange->last_activity > exchange->options->stall_timeout ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// False when out of memory; the list is then unchanged.
bool append_header(HeaderList& list, const char* line) {
  curl_slist* head = curl_slist_append(list.get(), line);
  if (head == nullptr) return false;
  // The list lives on from `head` (a new one on the first append, the same one after).
  static_cast<void>(list.release());
  list.reset(head);
  return true;
}

}  // namespace

Result<HttpsResponse> https_send(const HttpsRequest& request, const HttpsClientOptions& options) {
  if (!has_http_scheme(request.url))
    return make_error(GatewayError::kInvalidUrl, "builder error for url (" + request.url + ")");
  char library_text[CURL_ERROR_SIZE] = {};
  CURLcode rc = CURLE_OK;
  auto send_error = [&] {
    if (options.library_error_text) {
      return make_error(GatewayError::kSendFailed,
                        std::string(library_text[0] != '\0' ? library_text : curl_easy_strerror(rc)));
    }
    return make_error(GatewayError::kSendFailed, "error sending request for url (" + request.url + ")");
  };

  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return send_error();
  CURL* h = curl.get();

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name;
    line += ": ";
    line += value;
    if (!append_header(headers, line.c_str())) return send_error();
  }
  // No "Expect: 100-continue" round trip before a body.
  append_header(headers, "Expect:");

  Exchange exchange;
  exchange.options = &options;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, library_text);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  if (request.method == HttpsRequest::Method::kPost) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK && (rc == CURLE_TOO_MANY_REDIRECTS || !exchange.final_head_seen || status == 0)) {
    return send_error();
  }
  HttpsResponse response;
  response.status = status;
  response.body = std::move(exchange.body);
  response.body_complete = rc == CURLE_OK && !exchange.body_too_large;
  response.body_too_large = exchange.body_too_large;
  return response;
}

std::string body_too_large_text(std::size_t max_body_bytes) {
  std::string size;
  if (max_body_bytes != 0 && max_body_bytes % (std::size_t{1} << 20) == 0)
    size = std::to_string(max_body_bytes >> 20) + " MiB";
  else if (max_body_bytes != 0 && max_body_bytes % 1024 == 0)
    size = std::to_string(max_body_bytes >> 10) + " KiB";
  else
    size = std::to_string(max_body_bytes) + " bytes";
  return "response body exceeds " + size;
}

std::string status_text(long code) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [known, reason] : kReasons) {
    if (known == code) return std::to_string(code) + " " + std::string(reason);
  }
  return std::to_string(code) + " <unknown status code>";
}

}  // namespace orvane::gateway
