#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

// The agent's control file: the backend asks the agent to stop by writing a request into it; the agent
// watches the file and exits by itself.
namespace orvane::agent {

// The stop request file's whole content: {"command":"stop","reason":...}, compact, no line end.
std::string stop_request_text(std::string_view reason);

// The error when the control path is a FIFO that no process has open for reading.
inline constexpr std::string_view kNoControlFileReaderText = "no process is reading the control file";

// Makes `content` the file's whole content, in place: the existing file is opened through any symbolic
// link, truncated and written in one write, then flushed to disk; a missing file is created (mode 0600).
// The agent may watch the file itself, so it stays the same file and a linked path keeps its link. Never
// waits for a reader: a FIFO nobody reads fails with kNoControlFileReaderText, a full one with EAGAIN's
// text, and a reader that goes away mid-write is an EPIPE error, never a SIGPIPE. Other failures carry the
// operating system's error text.
Result<void> write_file_in_place(const std::filesystem::path& path, std::string_view content);

// Makes the stop request the control file's whole content. The file's folder must exist.
Result<void> write_stop_request(const std::filesystem::path& control_path, std::string_view reason);

}  // namespace orvane::agent
