#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

// Strict reading of JSON values into records: the page's requests, the gateway's answers and the agent's
// state reports. Messages follow the JSON reader wording the page has always seen: "missing field
// `controlPath`", "invalid type: string \"true\", expected a boolean". Callers that answer one fixed text for
// any malformed body just drop the message.
namespace orvane::decode {

std::string invalid_type(const Json& value, std::string_view expected);
// The same message naming only the kind of the value ("invalid type: string, expected a map"), for values
// that may hold a secret.
std::string invalid_type_of_secret(const Json& value, std::string_view expected);

// Converters: each takes a JSON value and answers the decoded value or a message.
Result<std::string> as_string(const Json& value);
// A string whose message never shows the value.
Result<std::string> as_secret_string(const Json& value);
Result<bool> as_bool(const Json& value);
// null becomes nullopt; anything else must be a string.
Result<std::optional<std::string>> as_optional_string(const Json& value);
Result<std::vector<std::string>> as_string_list(const Json& value);
Result<std::map<std::string, std::string>> as_string_map(const Json& value);

// The value type a converter yields.
template <class Convert>
using Converted = std::remove_cvref_t<decltype(std::declval<Convert>()(std::declval<const Json&>()).value())>;

// A converter for a list whose every element `convert` accepts.
template <class Convert>
auto list_of(Convert convert) {
  return [convert](const Json& value) -> Result<std::vector<Converted<Convert>>> {
    if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
    std::vector<Converted<Convert>> out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto decoded = convert(element);
      if (!decoded) return make_error(decoded.error());
      out.push_back(std::move(decoded).value());
    }
    return out;
  };
}

// A converter for an object read as (name, value) pairs in the object's order, every value through
// `convert`.
template <class Convert>
auto members_of(Convert convert) {
  using Entry = std::pair<std::string, Converted<Convert>>;
  return [convert](const Json& value) -> Result<std::vector<Entry>> {
    if (!value.is_object()) return make_error(invalid_type(value, "a map"));
    std::vector<Entry> out;
    out.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
      auto decoded = convert(it.value());
      if (!decoded) return make_error(decoded.error());
      out.emplace_back(it.key(), std::move(decoded).value());
    }
    return out;
  };
}

// Reads the members of one JSON object by name. The first error wins: a member of the wrong type (the
// earliest in the object's order) before a missing required member (the first asked for). Members not asked
// for are ignored.
class MemberReader {
 public:
  // `record_name` names the record when `value` is not an object: "expected struct ProviderStopRequest".
  MemberReader(const Json& value, std::string_view record_name);

  // Each answers false once this member failed; `out` is written only on success.
  template <class T, class Convert>
  bool required(std::string_view key, T& out, Convert convert) {
    return take(key, true, out, convert);
  }
  // An absent member leaves `out` alone; a present one goes through `convert` (which decides about null).
  template <class T, class Convert>
  bool optional(std::string_view key, T& out, Convert convert) {
    return take(key, false, out, convert);
  }

  Result<void> finish() const;

 private:
  // The member named `key` and its place in the object's order, or nullptr.
  const Json* find(std::string_view key, std::size_t& position) const;
  void note_type_error(std::size_t position, const std::string& message);
  void note_missing(std::string_view key);

  template <class T, class Convert>
  bool take(std::string_view key, bool required, T& out, Convert& convert) {
    if (not_an_object_) return false;
    std::size_t position = 0;
    const Json* member = find(key, position);
    if (member == nullptr) {
      if (required) note_missing(key);
      return !required;
    }
    auto converted = convert(*member);
    if (!converted) {
      note_type_error(position, converted.error());
      return false;
    }
    out = std::move(converted).value();
    return true;
  }

  const Json& value_;
  std::optional<std::string> not_an_object_;
  // (position of the member in the object, message); the lowest position wins.
  std::optional<std::pair<std::size_t, std::string>> type_error_;
  std::optional<std::string> missing_;
};

// Reads a whole record with `read(reader, record)` and answers it, or the reader's first error.
template <class Record, class Read>
Result<Record> read_record(const Json& value, std::string_view record_name, Read read) {
  MemberReader reader(value, record_name);
  Record record{};
  read(reader, record);
  if (auto done = reader.finish(); !done) return make_error(done.error());
  return record;
}

}  // namespace orvane::decode
