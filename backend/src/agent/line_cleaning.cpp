#include "line_cleaning.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"

namespace orvane::agent {

namespace {

constexpr std::string_view kImageMarker = "data:image/";
constexpr std::string_view kBase64Marker = ";base64,";

std::size_t find(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit == nullptr ? std::string_view::npos : static_cast<const char*>(hit) - text.data();
}

bool is_subtype_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

struct Base64Table {
  bool allowed[256] = {};
  constexpr Base64Table() {
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    allowed[static_cast<unsigned char>('+')] = true;
    allowed[static_cast<unsigned char>('/')] = true;
    allowed[static_cast<unsigned char>('=')] = true;
  }
};
constexpr Base64Table kBase64;

void append_redaction_marker(std::string& out, std::uint64_t payload_chars) {
  out += "[REDACTED_IMAGE_BASE64:";
  out += std::to_string(payload_chars);
  out += " chars]";
}

// `kept` holds at least the first kMaxDeliveredLineBytes + 1 bytes of a cleaned line of `total` bytes
// (more than kMaxDeliveredLineBytes): cuts it at the last character boundary not past the cap and adds
// the truncation marker.
void truncate_kept(std::string& kept, std::uint64_t total) {
  std::size_t k = kMaxDeliveredLineBytes;
  while (k > 0 && utf8::is_continuation_byte(kept[k])) --k;
  kept.resize(k);
  kept += "...[TRUNCATED:";
  kept += std::to_string(total - k);
  kept += " bytes]";
}

std::string redact_images(std::string_view line, std::size_t first_marker) {
  std::string out;
  out.reserve(line.size() < 4096 ? line.size() : 4096);
  std::size_t c = 0;
  // The first ";base64," at or after some earlier s stays the first one for any later s up to it, and a
  // bad subtype character stays bad for every start before it: caching both keeps the walk linear.
  std::size_t base64_at = std::string_view::npos;
  std::size_t bad_char_at = std::string_view::npos;
  std::size_t marker = first_marker;
  for (;;) {
    if (marker == std::string_view::npos) {
      out.append(line.substr(c));
      return out;
    }
    std::size_t s = marker + kImageMarker.size();
    if (base64_at == std::string_view::npos || base64_at < s) {
      base64_at = find(line, kBase64Marker, s);
      bad_char_at = std::string_view::npos;
    }
    if (base64_at == std::string_view::npos) {
      // No later image can have a payload either.
      out.append(line.substr(c));
      return out;
    }
    bool subtype_ok = base64_at > s;
    if (subtype_ok) {
      if (bad_char_at != std::string_view::npos && bad_char_at >= s) {
        subtype_ok = false;
      } else {
        for (std::size_t i = s; i < base64_at; ++i) {
          if (!is_subtype_char(static_cast<unsigned char>(line[i]))) {
            bad_char_at = i;
            subtype_ok = false;
            break;
          }
        }
      }
    }
    if (!subtype_ok) {
      out.append(line.substr(c, s - c));
      c = s;
      marker = find(line, kImageMarker, c);
      continue;
    }
    std::size_t p = base64_at + kBase64Marker.size();
    std::size_t end = p;
    while (end < line.size() && kBase64.allowed[static_cast<unsigned char>(line[end])]) ++end;
    out.append(line.substr(c, p - c));
    c = p;
    if (end > p) {
      append_redaction_marker(out, end - p);
      c = end;
    }
    marker = find(line, kImageMarker, c);
  }
}

}  // namespace

std::string clean_log_line(std::string line) {
  if (std::size_t marker = find(line, kImageMarker, 0); marker != std::string_view::npos)
    line = redact_images(line, marker);
  if (line.size() > kMaxDeliveredLineBytes) truncate_kept(line, line.size());
  return line;
}

bool cleaning_may_change(std::string_view line) {
  if (line.size() > kMaxDeliveredLineBytes) return true;
  if (line.size() < kImageMarker.size()) return false;
  // The marker is looked for at each ':' (rare in most lines, and found by a fast scan) rather than at
  // each 'd'.
  constexpr std::size_t kColonAt = kImageMarker.find(':');
  const char* const end = line.data() + line.size();
  for (const char* at = line.data() + kColonAt; at < end;) {
    const void* colon = std::memchr(at, ':', static_cast<std::size_t>(end - at));
    if (colon == nullptr) return false;
    const std::size_t start =
        static_cast<std::size_t>(static_cast<const char*>(colon) - line.data()) - kColonAt;
    if (line.substr(start, kImageMarker.size()) == kImageMarker) return true;
    at = static_cast<const char*>(colon) + 1;
  }
  return false;
}

// The walk below is clean_log_line's redaction done one byte at a time. Every decision there is local:
// a subtype is the run of subtype characters right after "data:image/" (";" is not one of them, so the
// first ";base64," after it can only follow that run directly), and the payload is the run after
// ";base64,". Everything but a payload is copied unchanged in every case, so no output is ever taken back.
// After a failed subtype or tag the search goes on from just after "data:image/", which is why the marker
// match keeps running through them; a payload ends any match.

void LongLineCleaner::append(std::string_view bytes) {
  std::size_t at = 0;
  if (!carry_.empty()) {
    // Complete the split character with as many bytes as it can still take.
    const std::size_t had = carry_.size();
    carry_.append(bytes.substr(0, 4 - had));
    const utf8::Decoded step = utf8::decode_at(carry_, 0);
    // Running out of bytes is the only failure whose length is the whole input.
    if (!step.valid && step.length == carry_.size()) return;  // still incomplete: wait for more
    take_text(step.valid ? std::string_view(carry_).substr(0, step.length) : utf8::kReplacement);
    at = step.length - had;
    carry_.clear();
  }
  if (utf8::is_valid(bytes.substr(at))) {
    take_text(bytes.substr(at));  // the common case, checked a word at a time
    return;
  }
  std::size_t valid_from = at;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const utf8::Decoded step = utf8::decode_at(bytes, at);
    if (step.valid) {
      at += step.length;
      continue;
    }
    take_text(bytes.substr(valid_from, at - valid_from));
    if (at + step.length == bytes.size() && byte >= 0xC2 && byte <= 0xF4) {
      carry_.assign(bytes.substr(at));  // may be completed by the next piece
      return;
    }
    take_text(utf8::kReplacement);
    at += step.length;
    valid_from = at;
  }
  take_text(bytes.substr(valid_from));
}

std::string LongLineCleaner::finish() {
  if (!carry_.empty()) {
    // The line ended inside a character: one replacement for the whole incomplete sequence.
    take_text(utf8::kReplacement);
    carry_.clear();
  }
  if (state_ == State::kPayload) end_payload();
  std::string line = std::move(kept_);
  if (cleaned_bytes_ > kMaxDeliveredLineBytes) truncate_kept(line, cleaned_bytes_);
  kept_ = std::string();
  cleaned_bytes_ = 0;
  state_ = State::kText;
  marker_matched_ = 0;
  run_ = 0;
  return line;
}

void LongLineCleaner::take_text(std::string_view text) {
  // Bytes of a multi-byte character are all non-ASCII: none is part of any marker, subtype or payload.
  // Plain text and payloads, the bulk of a long line, are passed over a run at a time.
  std::size_t i = 0;
  while (i < text.size()) {
    if (state_ == State::kText && marker_matched_ == 0) {
      const void* d = std::memchr(text.data() + i, kImageMarker[0], text.size() - i);
      const std::size_t stop = d == nullptr ? text.size() : static_cast<const char*>(d) - text.data();
      put(text.substr(i, stop - i));
      i = stop;
    } else if (state_ == State::kPayload) {
      std::size_t stop = i;
      while (stop < text.size() && kBase64.allowed[static_cast<unsigned char>(text[stop])]) ++stop;
      run_ += stop - i;
      i = stop;
    }
    if (i == text.size()) return;
    take(text[i]);
    ++i;
  }
}

void LongLineCleaner::take(char byte) {
  const auto c = static_cast<unsigned char>(byte);
  switch (state_) {
    case State::kText:
      scan(byte);
      return;
    case State::kSubtype:
      if (is_subtype_char(c)) {
        put(byte);
        ++run_;
        marker_matched_ = byte == kImageMarker[marker_matched_] ? marker_matched_ + 1 : (byte == 'd' ? 1 : 0);
        return;
      }
      if (byte == ';' && run_ > 0) {
        put(byte);
        state_ = State::kBase64Tag;
        run_ = 1;
        marker_matched_ = 0;
        return;
      }
      state_ = State::kText;
      scan(byte);
      return;
    case State::kBase64Tag:
      if (byte == kBase64Marker[run_]) {
        put(byte);
        if (++run_ == kBase64Marker.size()) {
          state_ = State::kPayload;
          run_ = 0;
        }
        return;
      }
      state_ = State::kText;
      scan(byte);
      return;
    case State::kPayload:
      if (kBase64.allowed[c]) {
        ++run_;
        return;
      }
      end_payload();
      scan(byte);
      return;
  }
}

void LongLineCleaner::scan(char byte) {
  put(byte);
  if (byte == kImageMarker[marker_matched_]) {
    if (++marker_matched_ == kImageMarker.size()) {
      state_ = State::kSubtype;
      marker_matched_ = 0;
      run_ = 0;
    }
  } else {
    // "data:image/" has no proper prefix that is also a suffix: a mismatch can only restart at 'd'.
    marker_matched_ = byte == kImageMarker[0] ? 1 : 0;
  }
}

void LongLineCleaner::end_payload() {
  if (run_ > 0) {
    std::string marker;
    append_redaction_marker(marker, run_);
    put(marker);
  }
  state_ = State::kText;
  marker_matched_ = 0;
  run_ = 0;
}

void LongLineCleaner::put(char byte) {
  if (kept_.size() <= kMaxDeliveredLineBytes) kept_ += byte;
  ++cleaned_bytes_;
}

void LongLineCleaner::put(std::string_view text) {
  const std::size_t room = kMaxDeliveredLineBytes + 1 - std::min(kept_.size(), kMaxDeliveredLineBytes + 1);
  kept_.append(text.substr(0, room));
  cleaned_bytes_ += text.size();
}

}  // namespace orvane::agent
