#include "url/url.h"

#include <array>
#include <cstddef>

#include "core/percent_decode.h"
#include "core/text.h"
#include "idna.h"

namespace orvane::url {

namespace {

constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) { return hex_digit_value(c) >= 0; }

// Percent-encode sets, as byte predicates. Every byte above 0x7E is in all of them.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kSpecialQuery:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kUserinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::kPath:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' ||
             c == '{' || c == '}';
  }
  return false;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_forbidden_host(unsigned char c) {
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// ---- IPv4 ----

// nullopt on failure; values saturate above 2^32 so that overflow still fails the range checks.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return make_error(std::string(kInvalidIpv4));
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return make_error(std::string(kInvalidIpv4));
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return make_error(std::string(kInvalidIpv4));
  }
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return make_error(std::string(kInvalidIpv4));
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// ---- IPv6 ----

Result<std::string> parse_ipv6(std::string_view s) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : kEof; };
  auto fail = [] { return make_error(std::string(kInvalidIpv6)); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return fail();
    if (at(p) == ':') {
      if (compress != -1) return fail();
      ++p;
      compress = ++piece_index;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + hex_digit_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece_index > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_ascii_digit(at(p))) return fail();
        while (is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail();
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return fail();
    } else if (at(p) != kEof) {
      return fail();
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail();
  }

  // Serialise, compressing the first longest run of two or more zero pieces.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = address[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- Host parser ----

// `special`: whether the URL's scheme is special (http, https, ws, wss, ftp, file).
Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return make_error(std::string(kInvalidIpv6));
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c)))
        return make_error(std::string(kInvalidDomainCharacter));
    }
    std::string out;
    append_encoded(out, input, EncodeSet::kC0Control);
    return out;
  }
  if (input.empty()) return make_error(std::string(kEmptyHost));
  std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  for (char c : *ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c)))
      return make_error(std::string(kInvalidDomainCharacter));
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace

// ---- URL ----

std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

void Url::set_path(std::string_view path) {
  if (opaque_path_) {
    std::string encoded;
    append_encoded(encoded, path, EncodeSet::kC0Control);
    opaque_path_ = std::move(encoded);
    return;
  }
  path_.clear();
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string segment;
    append_encoded(segment, path.substr(start, slash == std::string_view::npos ? slash : slash - start),
                   EncodeSet::kPath);
    path_.push_back(std::move(segment));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

class Parser {
 public:
  explicit Parser(std::string_view raw) {
    std::size_t begin = 0, end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
    for (std::size_t i = begin; i < end; ++i) {
      char c = raw[i];
      if (c != '\t' && c != '\n' && c != '\r') input_ += c;
    }
  }

  Result<Url> run();

 private:
  int at(std::size_t i) const { return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof; }
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool is_path_end(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 && is_normalized_windows_drive_letter(url_.path_[0]))
      return;
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  Result<void> parse_authority(std::size_t& p);
  Result<void> parse_file(std::size_t& p);
  void parse_path_start(std::size_t p);
  void parse_path(std::size_t p);
  void parse_opaque_path(std::size_t p);
  void parse_query(std::size_t p);
  void parse_fragment(std::size_t p);

  std::string input_;
  Url url_;
};

Result<Url> Parser::run() {
  std::size_t p = 0;
  if (!is_ascii_alpha(at(0))) return make_error(std::string(kRelativeUrlWithoutBase));
  while (is_ascii_alpha(at(p)) || is_ascii_digit(at(p)) || at(p) == '+' || at(p) == '-' || at(p) == '.') ++p;
  if (at(p) != ':') return make_error(std::string(kRelativeUrlWithoutBase));
  url_.scheme_ = ascii_lower(std::string_view(input_).substr(0, p));
  ++p;

  if (url_.scheme_ == "file") {
    if (auto done = parse_file(p); !done) return make_error(done.error());
  } else if (special()) {
    // Special authority slashes: any run of / and \ before the authority is skipped.
    while (at(p) == '/' || at(p) == '\\') ++p;
    if (auto done = parse_authority(p); !done) return make_error(done.error());
  } else if (at(p) == '/') {
    if (at(p + 1) == '/') {
      p += 2;
      if (auto done = parse_authority(p); !done) return make_error(done.error());
    } else {
      parse_path(p + 1);
    }
  } else {
    url_.opaque_path_ = std::string();
    parse_opaque_path(p);
  }
  return std::move(url_);
}

Result<void> Parser::parse_authority(std::size_t& p) {
  // Authority: the last @ before the end of the authority splits user information from the host.
  std::size_t end = p;
  while (!is_path_end(at(end))) ++end;
  std::string_view authority = std::string_view(input_).substr(p, end - p);
  std::size_t at_sign = authority.rfind('@');
  std::string_view host_port = authority;
  if (at_sign != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at_sign);
    std::size_t colon = userinfo.find(':');
    append_encoded(url_.username_, userinfo.substr(0, colon), EncodeSet::kUserinfo);
    if (colon != std::string_view::npos) {
      append_encoded(url_.password_, userinfo.substr(colon + 1), EncodeSet::kUserinfo);
    }
    host_port = authority.substr(at_sign + 1);
    if (host_port.empty()) return make_error(std::string(kEmptyHost));
  }

  // Host, then an optional port after a colon outside brackets.
  std::size_t colon = std::string_view::npos;
  bool inside_brackets = false;
  for (std::size_t i = 0; i < host_port.size(); ++i) {
    char c = host_port[i];
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    if (c == ':' && !inside_brackets) {
      colon = i;
      break;
    }
  }
  std::string_view host_text = host_port.substr(0, colon);
  if (host_text.empty()) {
    if (colon != std::string_view::npos || special()) return make_error(std::string(kEmptyHost));
  }
  auto host = parse_host(host_text, special());
  if (!host) return make_error(host.error());
  url_.host_ = std::move(*host);

  if (colon != std::string_view::npos) {
    std::string_view port_text = host_port.substr(colon + 1);
    std::uint32_t port = 0;
    for (char c : port_text) {
      if (!is_ascii_digit(c)) return make_error(std::string(kInvalidPort));
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      if (port > 65535) return make_error(std::string(kInvalidPort));
    }
    if (!port_text.empty() && default_port(url_.scheme_) != port)
      url_.port_ = static_cast<std::uint16_t>(port);
  }
  p = end;
  parse_path_start(p);
  return {};
}

Result<void> Parser::parse_file(std::size_t& p) {
  url_.host_ = std::string();
  if (at(p) != '/' && at(p) != '\\') {
    parse_path(p);
    return {};
  }
  ++p;
  if (at(p) != '/' && at(p) != '\\') {
    parse_path(p);
    return {};
  }
  ++p;
  // File host.
  std::size_t end = p;
  while (at(end) != kEof && at(end) != '/' && at(end) != '\\' && at(end) != '?' && at(end) != '#') ++end;
  std::string_view buffer = std::string_view(input_).substr(p, end - p);
  if (is_windows_drive_letter(buffer)) {
    // "file://C:/" is a path, not a host.
    parse_path(p);
    return {};
  }
  if (!buffer.empty()) {
    auto host = parse_host(buffer, true);
    if (!host) return make_error(host.error());
    url_.host_ = *host == "localhost" ? std::string() : std::move(*host);
  }
  p = end;
  parse_path_start(p);
  return {};
}

void Parser::parse_path_start(std::size_t p) {
  int c = at(p);
  if (special()) {
    if (c == '/' || c == '\\') ++p;
    parse_path(p);
  } else if (c == '?') {
    parse_query(p + 1);
  } else if (c == '#') {
    parse_fragment(p + 1);
  } else if (c != kEof) {
    if (c == '/') ++p;
    parse_path(p);
  }
}

void Parser::parse_path(std::size_t p) {
  const bool file = url_.scheme_ == "file";
  std::string buffer;
  for (;; ++p) {
    int c = at(p);
    if (is_path_end(c)) {
      bool slash = c == '/' || (special() && c == '\\');
      if (is_double_dot(buffer)) {
        shorten_path();
        if (!slash) url_.path_.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!slash) url_.path_.emplace_back();
      } else {
        if (file && url_.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
        url_.path_.push_back(buffer);
      }
      buffer.clear();
      if (c == '?') return parse_query(p + 1);
      if (c == '#') return parse_fragment(p + 1);
      if (c == kEof) return;
    } else {
      append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
    }
  }
}

void Parser::parse_opaque_path(std::size_t p) {
  std::string& path = *url_.opaque_path_;
  for (;; ++p) {
    int c = at(p);
    if (c == '?') return parse_query(p + 1);
    if (c == '#') return parse_fragment(p + 1);
    if (c == kEof) return;
    if (c == ' ' && (at(p + 1) == '?' || at(p + 1) == '#')) {
      path += "%20";
    } else {
      append_encoded(path, static_cast<unsigned char>(c), EncodeSet::kC0Control);
    }
  }
}

void Parser::parse_query(std::size_t p) {
  std::size_t end = input_.find('#', p);
  std::string query;
  append_encoded(query, std::string_view(input_).substr(p, end == std::string::npos ? end : end - p),
                 special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  url_.query_ = std::move(query);
  if (end != std::string::npos) parse_fragment(end + 1);
}

void Parser::parse_fragment(std::size_t p) {
  std::string fragment;
  append_encoded(fragment, std::string_view(input_).substr(p), EncodeSet::kFragment);
  url_.fragment_ = std::move(fragment);
}

Result<Url> parse(std::string_view input) { return Parser(input).run(); }

}  // namespace orvane::url
