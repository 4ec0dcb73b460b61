#include "task_line.h"

#include <cstring>

#include "core/text.h"

namespace orvane::agent {

namespace {

// The page's patterns are case-insensitive regular expressions; these are their plain-code equivalents
// (ASCII case, \b between [A-Za-z0-9_] and anything else, \s as ASCII white space).
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whether `line` holds `lower` (lower case) at `at`, in any ASCII case.
bool holds_at(std::string_view line, std::size_t at, std::string_view lower) {
  if (at > line.size() || line.size() - at < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (ascii_lower(line[at + i]) != lower[i]) return false;
  return true;
}

// Where `lower` (lower case, starting with a byte that has no case) occurs in `line` at or after `from`.
std::size_t find_from(std::string_view line, std::string_view lower, std::size_t from) {
  while (from < line.size()) {
    const void* hit = std::memchr(line.data() + from, lower.front(), line.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    if (holds_at(line, at, lower)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// Where `lower` (lower case) occurs in `line` in any ASCII case, at or after `from`.
std::size_t find_any_case(std::string_view line, std::string_view lower, std::size_t from = 0) {
  for (std::size_t at = from; at + lower.size() <= line.size(); ++at)
    if (holds_at(line, at, lower)) return at;
  return std::string_view::npos;
}

// "task." in any case, found from its dot.
bool mentions_task(std::string_view line) {
  for (std::size_t dot = find_from(line, ".", 0); dot != std::string_view::npos; dot = find_from(line, ".", dot + 1))
    if (dot >= 4 && holds_at(line, dot - 4, "task")) return true;
  return false;
}

// \b`word`\b, `word` starting and ending with a word byte.
bool holds_word(std::string_view line, std::string_view lower_word) {
  for (std::size_t at = find_any_case(line, lower_word); at != std::string_view::npos;
       at = find_any_case(line, lower_word, at + 1)) {
    const std::size_t end = at + lower_word.size();
    if ((at == 0 || !is_word_byte(line[at - 1])) && (end == line.size() || !is_word_byte(line[end])))
      return true;
  }
  return false;
}

// For each "[lease:<id>]" followed by white space: `rest` is called with what follows the white space
// until it answers true. An id is one or more bytes other than "]", so the first "]" closes it.
template <class Rest>
bool after_lease(std::string_view line, Rest&& rest) {
  for (std::size_t open = find_from(line, "[lease:", 0); open != std::string_view::npos;
       open = find_from(line, "[lease:", open + 1)) {
    const std::size_t id = open + 7;
    const std::size_t close = line.find(']', id);
    if (close == std::string_view::npos) return false;
    if (close == id) continue;
    std::size_t next = close + 1;
    while (next < line.size() && is_space_byte(line[next])) ++next;
    if (next == close + 1) continue;
    if (rest(line.substr(next))) return true;
  }
  return false;
}

// "[lease:…] request started\b"
bool lease_request_started(std::string_view line) {
  constexpr std::string_view kStarted = "request started";
  return after_lease(line, [&](std::string_view rest) {
    return holds_at(rest, 0, kStarted) && (rest.size() == kStarted.size() || !is_word_byte(rest[kStarted.size()]));
  });
}

// "[lease:…] state -> …(request settled:"
bool lease_request_settled(std::string_view line) {
  constexpr std::string_view kState = "state -> ";
  return after_lease(line, [&](std::string_view rest) {
    return holds_at(rest, 0, kState) &&
           find_any_case(rest, "(request settled:", kState.size()) != std::string_view::npos;
  });
}

}  // namespace

std::optional<TaskChange> task_change_of_line(std::string_view line) {
  const bool task = mentions_task(line);
  const bool lease = find_from(line, "[lease:", 0) != std::string_view::npos;
  if (!task && !lease) return std::nullopt;
  if (task && holds_word(line, "task.accepted")) return TaskChange::kAccepted;
  if (lease && lease_request_started(line)) return TaskChange::kAccepted;
  if (task && holds_word(line, "task.settled")) return TaskChange::kSettled;
  if (lease && lease_request_settled(line)) return TaskChange::kSettled;
  return std::nullopt;
}

}  // namespace orvane::agent
