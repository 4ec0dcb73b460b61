#include "desktop_exec.h"

namespace orvane::platform {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

std::string desktop_exec_quote(const std::filesystem::path& program) {
  std::string text;
  for (char c : program.native()) {
    text += c;
    if (c == '%') text += '%';
  }
  if (text.find_first_of(kReserved) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::optional<std::filesystem::path> desktop_exec_program(std::string_view exec) {
  std::size_t i = exec.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  std::string word;
  if (exec[i] == '"') {
    bool closed = false;
    for (++i; i < exec.size(); ++i) {
      char c = exec[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < exec.size() && kEscapedInQuotes.find(exec[i + 1]) != std::string_view::npos)
        c = exec[++i];
      word += c;
    }
    if (!closed) return std::nullopt;
  } else {
    word = std::string(exec.substr(i, exec.find_first_of(" \t", i) - i));
  }
  std::string program;
  for (std::size_t k = 0; k < word.size(); ++k) {
    program += word[k];
    if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
  }
  std::filesystem::path path(program);
  if (program.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace orvane::platform
