#pragma once

#include <string>

namespace orvane {

// The operating system's description of an error number, with the number: "No such file or directory
// (os error 2)".
std::string os_error_text(int error_number);

}  // namespace orvane
