/*
 * Writes raw bytes with fwrite and flushes at once, so nothing waits in stdio's buffer.
 */
#include "console_output.h"

namespace orvane::node {

void write_text(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace orvane::node
