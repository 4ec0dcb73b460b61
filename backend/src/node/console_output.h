#pragma once
// What the node's commands print, written at once (a reader on a pipe sees it before the command waits).
#include <cstdio>
#include <string>

namespace orvane::node {

// Writes `text` to `stream` and flushes it. Any thread.
void write_text(std::FILE* stream, const std::string& text);

}  // namespace orvane::node
