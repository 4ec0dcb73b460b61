#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

// Strict decoding of the page's request records. Messages follow the JSON reader wording the page has always
// seen: "missing field `controlPath`", "invalid type: string \"true\", expected a boolean".
namespace orvane::decode {

// How a JSON value is named in an "invalid type" message: string "x", integer `5`, boolean `true`, map, ...
std::string describe_unexpected(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

Result<std::string> as_string(const Json& value);
Result<bool> as_bool(const Json& value);
Result<std::vector<std::string>> as_string_list(const Json& value);
Result<std::map<std::string, std::string>> as_string_map(const Json& value);
// null becomes nullopt; anything else must be a string.
Result<std::optional<std::string>> as_optional_string(const Json& value);

// Reads one record: checks the members it knows, in the object's order, then reports the first missing
// required member in declaration order. Unknown members are ignored.
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record_name);

  // Each returns false once an error is recorded; the first error wins.
  bool required_string(std::string_view key, std::string& out);
  bool required_bool(std::string_view key, bool& out);
  bool required_string_list(std::string_view key, std::vector<std::string>& out);
  bool required_string_map(std::string_view key, std::map<std::string, std::string>& out);
  bool optional_string(std::string_view key, std::optional<std::string>& out);

  // The first error: a type error in object order beats a missing member.
  Result<void> finish() const;

 private:
  template <class T, class Fn>
  bool take(std::string_view key, bool required, T& out, Fn convert);

  const Json& value_;
  std::string record_name_;
  std::optional<std::string> not_an_object_;
  // (position of the member in the object, message); the lowest position wins.
  std::optional<std::pair<std::size_t, std::string>> type_error_;
  std::optional<std::string> missing_;
};

}  // namespace orvane::decode
