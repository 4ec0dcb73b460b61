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
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  bool is_special() const;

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

// The host parser: `special` is whether the URL's scheme is special (http, https, ws, wss, ftp, file).
Result<std::string> parse_host(std::string_view input, bool special);

// Domain to ASCII with beStrict false. Fails with "invalid international domain name".
Result<std::string> domain_to_ascii(std::string_view domain);

// Punycode (RFC 3492) of one label, without the "xn--" prefix. Both fail on malformed input or overflow.
std::optional<std::string> punycode_encode(const std::u32string& label);
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace orvane::url
