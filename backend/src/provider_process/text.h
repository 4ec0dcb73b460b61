#pragma once

#include <string>
#include <string_view>

// Text helpers shared by the supervisor: UTF-8 checks and lossy decoding, and the operating system's
// error texts.
namespace orvane::provider_process {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart (the usual lossy decoding).
std::string lossy_utf8(std::string_view bytes);
// Same, but keeps (moves) the input when it is already valid.
std::string lossy_utf8(std::string&& bytes);

// The operating system's description of an error number, with the number: "No such file or directory
// (os error 2)".
std::string os_error_text(int error_number);

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace orvane::provider_process
