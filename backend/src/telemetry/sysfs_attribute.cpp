/*
 * Reads sysfs attributes with plain open and read, then parses them strictly. read_attribute_text
 * reads at most a page plus one byte and trims white space at both ends. The integer, count and
 * hex readers run it and accept only text that from_chars consumes completely.
 */
#include "sysfs_attribute.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

namespace orvane::telemetry {
namespace {

// The kernel hands out at most a page per attribute.
constexpr std::size_t kMaxAttributeBytes = 4096;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text as one number in `base`, or empty.
template <class Number>
std::optional<Number> parse_whole(std::string_view text, int base) {
  Number value{};
  const char* end = text.data() + text.size();
  // from_chars accepts no leading "+" or space, no minus sign for unsigned types, and reports
  // out-of-range values as errors. So "-1" read as a count, or "12 W", gives empty.
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> read_attribute_text(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One more byte than an attribute may hold tells an oversized file.
  std::array<char, kMaxAttributeBytes + 1> bytes;
  std::size_t length = 0;
  bool failed = false;  // a driver's error (a GPU that does not answer) reads as nothing
  // Loops because read may return fewer bytes than asked for. It stops at end of file (0), on an
  // error, or once the buffer is full.
  while (length < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
    // A signal that interrupts the read is retried rather than taken for a driver error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // length reaches kMaxAttributeBytes + 1 only when the file holds more than a page; such a file
  // is refused rather than cut short.
  if (failed || length > kMaxAttributeBytes) return std::nullopt;
  const std::string_view text = trimmed(std::string_view(bytes.data(), length));
  // An attribute that holds only white space counts as missing.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::int64_t> read_attribute_integer(const std::filesystem::path& file) {
  const auto text = read_attribute_text(file);
  if (!text) return std::nullopt;
  return parse_whole<std::int64_t>(*text, 10);
}

std::optional<std::uint64_t> read_attribute_count(const std::filesystem::path& file) {
  const auto text = read_attribute_text(file);
  if (!text) return std::nullopt;
  return parse_whole<std::uint64_t>(*text, 10);
}

std::optional<std::uint32_t> read_attribute_hex(const std::filesystem::path& file) {
  const auto text = read_attribute_text(file);
  // The prefix is required, so "1002" gives empty. Exactly "0x" leaves nothing to parse, and
  // from_chars fails on that.
  if (!text || !(text->starts_with("0x") || text->starts_with("0X"))) return std::nullopt;
  return parse_whole<std::uint32_t>(std::string_view(*text).substr(2), 16);
}

}  // namespace orvane::telemetry
