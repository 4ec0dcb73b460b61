#pragma once

#include <string>
#include <string_view>

// Small operations on text: Unicode white space, ASCII case and hex digits.
namespace orvane {

// The Unicode White_Space property.
bool is_unicode_space(char32_t code_point);

// Removes Unicode white space at both ends of UTF-8 text. Invalid bytes are never white space.
std::string_view trim_unicode_space(std::string_view text);

// A-Z to a-z; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// 0-9, a-f, A-F to their value; -1 for any other character.
int hex_digit_value(int c);

}  // namespace orvane
