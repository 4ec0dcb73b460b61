#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Percent-decoding as URLs use it: "%" and two hex digits become that byte; any other "%" stays as it is.
// The result is bytes and may not be UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace orvane
