#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Cleaning an agent line before it is delivered: embedded base64 images are replaced by their length and
// the line is capped at a character boundary.
namespace orvane::agent {

inline constexpr std::size_t kMaxDeliveredLineBytes = 16384;

// Removes embedded base64 images and caps the length at a character boundary. `line` is valid UTF-8.
std::string clean_log_line(std::string line);
// False when clean_log_line would give `line` back unchanged: no image marker and not over the cap.
bool cleaning_may_change(std::string_view line);

// Cleans one line that is too long to hold, piece by piece as it arrives: the result is byte for byte
// what clean_log_line(utf8::to_valid(line)) gives for the whole line, while at most the kept
// kMaxDeliveredLineBytes (and the byte after them) are held, whatever the line's length.
class LongLineCleaner {
 public:
  // Raw bytes of the line, in any pieces (a character may be split between two calls).
  void append(std::string_view bytes);
  // The cleaned line; the cleaner is then ready for the next line.
  std::string finish();

 private:
  enum class State { kText, kSubtype, kBase64Tag, kPayload };

  void take_text(std::string_view text);
  void take(char byte);
  void scan(char byte);
  void end_payload();
  void put(char byte);
  void put(std::string_view text);

  std::string carry_;  // the start of a character split between two pieces (at most 3 bytes)
  State state_ = State::kText;
  std::size_t marker_matched_ = 0;  // bytes of "data:image/" matched so far
  std::size_t run_ = 0;             // subtype characters, ";base64," bytes or payload characters seen
  std::string kept_;                // the first kMaxDeliveredLineBytes + 1 cleaned bytes
  std::uint64_t cleaned_bytes_ = 0;
};

}  // namespace orvane::agent
