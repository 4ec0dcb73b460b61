// The core text toolkit: UTF-8 decoding and encoding, Unicode white space, percent-decoding, hex digits, the
// JSON string escaper and the operating system's error texts.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "core/os_error.h"
#include "core/percent_decode.h"
#include "core/text.h"
#include "core/utf8.h"

namespace orvane {
namespace {

TEST(TextTest, DecodesUtf8Lossily) {
  struct Case {
    std::string in;
    std::string per_subpart;  // one U+FFFD per maximal invalid subpart (agent output, paths, IDNA)
    std::string per_byte;     // one U+FFFD per invalid byte (the page's request paths)
  };
  const std::string r = "\uFFFD";
  const Case cases[] = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"中文 ok", "中文 ok", "中文 ok"},
      {"\xf0\x9f\x98\x80!", "\U0001F600!", "\U0001F600!"},
      {"\xed\x9f\xbf\xee\x80\x80", "\uD7FF\uE000", "\uD7FF\uE000"},  // either side of the surrogates
      {"\xf4\x8f\xbf\xbf", "\U0010FFFF", "\U0010FFFF"},              // the last code point
      {"a\xff"
       "b",
       "a" + r + "b", "a" + r + "b"},
      {"\xc3(", r + "(", r + "("},
      {"\xe2\x82", r, r + r},          // truncated sequence: one subpart
      {"\xf0\x9f\x98", r, r + r + r},  // truncated four-byte sequence
      {"\xf0\x9f\x98"
       "A",
       r + "A", r + r + r + "A"},
      {"\xc2", r, r},                                                  // lead byte at the end
      {"\x80", r, r},                                                  // lone continuation byte
      {"\xed\xa0\x80", r + r + r, r + r + r},                          // surrogate: each byte
      {"\xf4\x90\x80\x80", r + r + r + r, r + r + r + r},              // above U+10FFFF
      {"\xc0\xaf", r + r, r + r},                                      // overlong '/'
      {"\xe0\x80\xaf", r + r + r, r + r + r},                          // overlong '/', three bytes
      {"\xf8\x88\x80\x80\x80", r + r + r + r + r, r + r + r + r + r},  // old five-byte form
      {"abcdefghijklmnop\xff"
       "q",
       "abcdefghijklmnop" + r + "q", "abcdefghijklmnop" + r + "q"},  // past the eight-byte ASCII scan
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::to_valid(std::string_view(c.in)), c.per_subpart) << c.in;
    EXPECT_EQ(utf8::to_valid(std::string(c.in)), c.per_subpart) << c.in;
    EXPECT_EQ(utf8::to_valid(c.in, utf8::Replacement::kPerByte), c.per_byte) << c.in;
    EXPECT_EQ(utf8::is_valid(c.in), c.in == c.per_subpart) << c.in;
    // The code points agree with the lossy text.
    EXPECT_EQ(utf8::encode(utf8::decode(c.in)), c.per_subpart) << c.in;
  }
}

TEST(TextTest, EncodesEveryLengthOfSequence) {
  const std::u32string code_points = {0x00,   0x7F,   0x80,   0x7FF,   0x800,
                                      0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  const std::string text = utf8::encode(code_points);
  EXPECT_EQ(
      text,
      std::string("\x00\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
                  "\xF4\x8F\xBF\xBF",
                  26));
  EXPECT_TRUE(utf8::is_valid(text));
  EXPECT_EQ(utf8::decode(text), code_points);
}

TEST(TextTest, TrimsUnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u3000 a b\t\n\u00a0", "a b"},
      {" \t ", ""},
      {"", ""},
      {"\u3000", ""},
      {" 中 ", "中"},
      {"\u0085\u1680\u2000x y\u200a\u2028\u2029\u202f\u205f\v\f\r", "x y"},
      {"x\u200b", "x\u200b"},      // a zero-width space is not white space
      {"\u00adx", "\u00adx"},      // nor is a soft hyphen
      {"a\xff ", "a\xff"},         // an invalid byte is not white space and stops the trim
      {"\xa0x\x85", "\xa0x\x85"},  // nor are stray bytes that happen to be space code points
      {" \xe3\x80", "\xe3\x80"},   // a cut sequence at the end is kept as it is
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out) << in;
  EXPECT_TRUE(is_unicode_space(U'\u3000'));
  EXPECT_FALSE(is_unicode_space(U'\uFEFF'));
}

TEST(TextTest, PercentDecodesToBytes) {
  const std::pair<std::string, std::string> bytes[] = {
      {"a%20b%2Fc", "a b/c"}, {"%41%4a%4A", "AJJ"}, {"%E4%BD", "\xE4\xBD"}, {"%00", std::string(1, '\0')},
      {"%zz%4", "%zz%4"},     {"100%", "100%"},     {"%%41", "%A"},         {"%4g%41", "%4gA"},
  };
  for (const auto& [in, out] : bytes) EXPECT_EQ(percent_decode(in), out) << in;

  // Request paths: decoded, then made text with one U+FFFD per invalid byte.
  const std::pair<std::string, std::string> paths[] = {
      {"a%20b%2Fc", "a b/c"},  {"%E4%BD%A0%e5%a5%bd", "你好"},
      {"%FF", "\xEF\xBF\xBD"}, {"%E4%BD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%zz%4", "%zz%4"},      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong '/'
  };
  for (const auto& [in, out] : paths)
    EXPECT_EQ(utf8::to_valid(percent_decode(in), utf8::Replacement::kPerByte), out) << in;
}

TEST(TextTest, AsciiCaseAndHexDigits) {
  EXPECT_EQ(ascii_lower("HeLLo-0_Z\xC3\x9C"), "hello-0_z\xC3\x9C");  // only A-Z change
  const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                         {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}};
  for (const auto& [c, value] : digits) EXPECT_EQ(hex_digit_value(c), value) << c;
}

TEST(TextTest, JsonStringEscapingMatchesTheJsonWriter) {
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  for (const std::string& text : {std::string(""), std::string("plain 中文 \U0001F600 \u2028"),
                                  std::string("q\"b\\s/\x7f"), every_control}) {
    std::string escaped;
    append_json_string(escaped, text);
    EXPECT_EQ(escaped, to_json_text(Json(text))) << text;
  }
}

// Both walk a word at a time: every byte at every place in and across words.
TEST(TextTest, JsonEscapingAndThePlainCheckAgreeWithTheJsonWriterAtEveryOffset) {
  for (int byte = 0; byte < 0x100; ++byte) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(24, 'a');
      text[at] = static_cast<char>(byte);
      const bool plain = byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
      EXPECT_EQ(is_plain_json_ascii(text), plain) << byte << " at " << at;
      EXPECT_EQ(is_plain_json_ascii(std::string_view(text).substr(0, at + 1)), plain) << byte << " at " << at;
      if (byte >= 0x80) text.replace(at, 1, "\u00e9");  // escaping takes valid UTF-8 only
      std::string escaped;
      append_json_string(escaped, text);
      EXPECT_EQ(escaped, to_json_text(Json(text))) << byte << " at " << at;
    }
  }
  EXPECT_TRUE(is_plain_json_ascii(""));
}

TEST(TextTest, OsErrorTexts) { EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)"); }

}  // namespace
}  // namespace orvane
