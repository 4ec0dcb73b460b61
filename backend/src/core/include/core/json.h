#pragma once

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Key order is part of the wire format (snapshots, events, results), so every object keeps insertion order.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The value, or null when absent.
template <class T>
Json nullable(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

namespace json_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Non-zero when a byte of `word` is one a JSON string escapes: below 0x20, '"' or '\\'. Each term flags
// the lowest such byte exactly (a borrow only runs on from a byte that is itself a match), so the result
// is zero exactly when there is none.
inline std::uint64_t escaped_bytes(std::uint64_t word) {
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  return (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) &
         kHighs;
}

}  // namespace json_detail

// Whether `text` is ASCII that a JSON string literal holds unchanged: no byte is above 0x7F (so it is also
// valid UTF-8), below 0x20, '"' or '\\'. Checked a word at a time.
inline bool is_plain_json_ascii(std::string_view text) {
  using namespace json_detail;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    const std::uint64_t word = load_word(text.data() + i);
    if ((word & kHighs) != 0 || escaped_bytes(word) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// Appends `text` (valid UTF-8) as a JSON string literal, escaped exactly as `to_json_text` would. For hot
// paths that build a payload without a Json tree.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Runs that need no escape are passed over a word at a time.
    while (i + sizeof(std::uint64_t) <= text.size() &&
           json_detail::escaped_bytes(json_detail::load_word(text.data() + i)) == 0)
      i += sizeof(std::uint64_t);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace orvane
