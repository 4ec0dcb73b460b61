#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one UTF-8 decoder and encoder. Validity is strict: no overlong forms, no surrogates, nothing above
// U+10FFFF. Invalid input is measured in maximal invalid subparts: a lead byte together with the
// continuation bytes that could still have completed it ("\xE2\x82" is one subpart, "\xC0\xAF" two).
namespace orvane::utf8 {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code_point;  // kReplacementCharacter when not valid
  std::size_t length;   // bytes taken: the whole sequence, or the maximal invalid subpart (at least 1)
  bool valid;
};

// Decodes the sequence that starts at `bytes[at]` (`at` < size).
Decoded decode_at(std::string_view bytes, std::size_t at);

inline bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_valid(std::string_view bytes);

// How lossy conversion counts the U+FFFD it writes for invalid input.
enum class Replacement {
  kPerSubpart,  // one per maximal invalid subpart: "\xE2\x82" gives one
  kPerByte,     // one per invalid byte: "\xE2\x82" gives two
};

// Valid UTF-8 with invalid input replaced by U+FFFD.
std::string to_valid(std::string_view bytes, Replacement replacement = Replacement::kPerSubpart);
// Same, but keeps (moves) the input when it is already valid.
std::string to_valid(std::string&& bytes, Replacement replacement = Replacement::kPerSubpart);

// Code points, with one U+FFFD per maximal invalid subpart.
std::u32string decode(std::string_view bytes);

// `code_point` must be a Unicode scalar value.
void append(std::string& out, char32_t code_point);
std::string encode(std::u32string_view code_points);

}  // namespace orvane::utf8
