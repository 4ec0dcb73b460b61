#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// WHATWG URL parsing of absolute URLs (no base), with domains taken to ASCII through UTS #46 (libidn2).
// Failures carry short fixed texts: "relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "invalid international domain name".
namespace orvane::url {

inline constexpr std::string_view kRelativeUrlWithoutBase = "relative URL without a base";
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kInvalidIdna = "invalid international domain name";

class Url {
 public:
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Serialised host ("[::1]" for IPv6, "" for an empty file host); nullopt when the URL has none.
  const std::optional<std::string>& host() const { return host_; }
  // nullopt when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }

  std::string pathname() const;
  std::string href() const;

  // Replaces the whole path; `path` is percent-encoded as a path would be. An opaque path stays opaque.
  void set_path(std::string_view path);
  void clear_query() { query_.reset(); }
  void clear_fragment() { fragment_.reset(); }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` as an absolute URL.
Result<Url> parse(std::string_view input);

}  // namespace orvane::url
