// Domain to ASCII: an ASCII domain is only lower-cased; any other goes label by label through libidn2's
// UTS #46 processing (non-transitional), with the URL rules' relaxations that libidn2 does not offer:
// hyphens anywhere in a label and no DNS length limits.
#include "idna.h"

#include <idn2.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "core/text.h"
#include "core/utf8.h"
#include "url/url.h"

namespace orvane::url {

namespace {

// ---- Punycode ----

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

int decode_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// Punycode (RFC 3492) of one label, without the "xn--" prefix. Both fail on malformed input or overflow.
std::optional<std::string> punycode_encode(const std::u32string& input) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::string out;
  for (char32_t cp : input) {
    if (cp < 0x80) out += static_cast<char>(cp);
  }
  std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (handled < input.size()) {
    std::uint32_t m = kMax;
    for (char32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t cp : input) {
      if (cp < n && ++delta == 0) return std::nullopt;
      if (cp == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          out += encode_digit(t + (q - t) % (kBase - t));
          q = (q - t) / (kBase - t);
        }
        out += encode_digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::u32string out;
  std::size_t b = input.rfind('-');
  std::size_t pos = 0;
  if (b != std::string_view::npos) {
    for (std::size_t j = 0; j < b; ++j) {
      unsigned char c = static_cast<unsigned char>(input[j]);
      if (c >= 0x80) return std::nullopt;
      out += c;
    }
    pos = b + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (pos < input.size()) {
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= input.size()) return std::nullopt;
      int digit = decode_digit(input[pos++]);
      if (digit < 0) return std::nullopt;
      if (static_cast<std::uint32_t>(digit) > (kMax - i) / w) return std::nullopt;
      i += static_cast<std::uint32_t>(digit) * w;
      std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (static_cast<std::uint32_t>(digit) < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    std::uint32_t length = static_cast<std::uint32_t>(out.size()) + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > kMax - n) return std::nullopt;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

bool is_ascii(std::u32string_view text) {
  for (char32_t cp : text) {
    if (cp >= 0x80) return false;
  }
  return true;
}

char32_t lower_ascii_code_point(char32_t cp) { return (cp >= 'A' && cp <= 'Z') ? cp - 'A' + 'a' : cp; }

// An ASCII label, lower-cased, as bytes.
std::string lower_ascii_label(std::u32string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char32_t cp : label) out += static_cast<char>(lower_ascii_code_point(cp));
  return out;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// libidn2 on one label: the ASCII form, or the libidn2 error code.
struct Idn2Answer {
  std::string ascii;
  int rc;
};

Idn2Answer idn2_label(std::u32string_view label, int flags = IDN2_NONTRANSITIONAL) {
  std::string input = utf8::encode(label);
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(input.c_str(), &out, flags);
  Idn2Answer answer{rc == IDN2_OK && out ? std::string(out) : std::string(), rc};
  if (out) idn2_free(out);
  return answer;
}

// The Unicode form libidn2's UTS #46 mapping gives `run` (an "xn--" answer is decoded again). Transitional
// processing skips libidn2's IDNA2008 code point test, which UTS #46 does not have; the deviation
// characters it would map never reach it (see map_by_runs).
std::optional<std::u32string> idn2_map(std::u32string_view run) {
  auto answer = idn2_label(run, IDN2_TRANSITIONAL);
  if (answer.rc != IDN2_OK) return std::nullopt;
  if (starts_with_ace_prefix(answer.ascii)) return punycode_decode(std::string_view(answer.ascii).substr(4));
  return utf8::decode(answer.ascii);
}

bool may_compose_with_next(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '<' ||
         cp == '=' || cp == '>';
}

// Deviation characters: valid as they are in non-transitional processing.
bool is_deviation(char32_t cp) { return cp == 0xDF || cp == 0x3C2 || cp == 0x200C || cp == 0x200D; }

// Maps and encodes one label that libidn2 refused for its hyphen placement, its length or an IDNA2008
// code point rule: the non-ASCII runs (with the ASCII character before them, which normalisation may
// compose with them) are mapped one by one and the label is encoded here.
std::optional<std::string> map_by_runs(std::u32string_view label) {
  auto plain = [&](std::size_t i) {
    if (is_deviation(label[i])) return true;
    if (label[i] >= 0x80) return false;
    return i + 1 >= label.size() || label[i + 1] < 0x80 || is_deviation(label[i + 1]) ||
           !may_compose_with_next(label[i]);
  };
  std::u32string mapped;
  std::size_t i = 0;
  while (i < label.size()) {
    if (plain(i)) {
      mapped += lower_ascii_code_point(label[i]);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < label.size() && label[end] >= 0x80 && !is_deviation(label[end])) ++end;
    auto run = idn2_map(label.substr(i, end - i));
    if (!run) return std::nullopt;
    mapped += *run;
    i = end;
  }
  if (is_ascii(mapped)) return lower_ascii_label(mapped);
  auto encoded = punycode_encode(mapped);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

std::optional<std::string> label_to_ascii(std::u32string_view label) {
  auto answer = idn2_label(label);
  switch (answer.rc) {
    case IDN2_OK:
      return answer.ascii;
    case IDN2_DISALLOWED:
    case IDN2_2HYPHEN:
    case IDN2_HYPHEN_STARTEND:
    case IDN2_TOO_BIG_LABEL:
    case IDN2_TOO_BIG_DOMAIN:
    case IDN2_PUNYCODE_BIG_OUTPUT:
      return map_by_runs(label);
    default:
      return std::nullopt;
  }
}

// An "xn--" label inside a non-ASCII domain must decode to a label that is already in its mapped form.
bool valid_ace_label(std::string_view label) {
  auto decoded = punycode_decode(label.substr(4));
  if (!decoded || decoded->empty() || is_ascii(*decoded)) return false;
  auto again = label_to_ascii(*decoded);
  return again && *again == label;
}

bool is_label_separator(char32_t cp) { return cp == U'.' || cp == 0x3002 || cp == 0xFF0E || cp == 0xFF61; }

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  auto fail = [] { return make_error(std::string(kInvalidIdna)); };
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    if (domain.empty()) return fail();
    return ascii_lower(domain);
  }

  std::u32string text = utf8::decode(domain);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < text.size() && !is_label_separator(text[end])) ++end;
    std::u32string_view label = std::u32string_view(text).substr(start, end - start);
    if (is_ascii(label)) {
      std::string lowered = lower_ascii_label(label);
      if (starts_with_ace_prefix(lowered) && !valid_ace_label(lowered)) return fail();
      out += lowered;
    } else {
      auto converted = label_to_ascii(label);
      if (!converted) return fail();
      out += *converted;
    }
    if (end >= text.size()) break;
    out += '.';
    start = end + 1;
  }
  if (out.empty()) return fail();
  return out;
}

}  // namespace orvane::url
