#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// One sysfs attribute: a small file that holds one value and a line end. Any thread.
namespace orvane::telemetry {

// The file's text without white space at its ends; empty when the file is missing, cannot be read, is longer
// than an attribute can be, or holds nothing.
std::optional<std::string> read_attribute_text(const std::filesystem::path& file);

// The file's one decimal integer ("-12", "4096"); empty for anything else.
std::optional<std::int64_t> read_attribute_integer(const std::filesystem::path& file);

// The file's one non-negative decimal integer: a count of bytes or microwatts.
std::optional<std::uint64_t> read_attribute_count(const std::filesystem::path& file);

// The file's one hexadecimal number with its "0x" ("0x1002"), as the PCI identifiers are written.
std::optional<std::uint32_t> read_attribute_hex(const std::filesystem::path& file);

}  // namespace orvane::telemetry
