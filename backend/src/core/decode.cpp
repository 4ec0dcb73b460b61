#include "core/decode.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvane::decode {

namespace {

std::string format_float(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e16) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

}  // namespace

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + to_json_text(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

Result<std::string> as_string(const Json& value) {
  if (!value.is_string()) return make_error(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> as_bool(const Json& value) {
  if (!value.is_boolean()) return make_error(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::vector<std::string>> as_string_list(const Json& value) {
  if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto text = as_string(item);
    if (!text) return make_error(text.error());
    out.push_back(std::move(text).value());
  }
  return out;
}

Result<std::map<std::string, std::string>> as_string_map(const Json& value) {
  if (!value.is_object()) return make_error(invalid_type(value, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : value.items()) {
    auto text = as_string(item);
    if (!text) return make_error(text.error());
    out[key] = std::move(text).value();
  }
  return out;
}

Result<std::optional<std::string>> as_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = as_string(value);
  if (!text) return make_error(text.error());
  return std::optional<std::string>(std::move(text).value());
}

RecordReader::RecordReader(const Json& value, std::string_view record_name)
    : value_(value), record_name_(record_name) {
  if (!value.is_object()) not_an_object_ = invalid_type(value, "struct " + record_name_);
}

template <class T, class Fn>
bool RecordReader::take(std::string_view key, bool required, T& out, Fn convert) {
  if (not_an_object_) return false;
  std::size_t position = 0;
  const Json* found = nullptr;
  for (auto it = value_.begin(); it != value_.end(); ++it, ++position) {
    if (it.key() == key) {
      found = &it.value();
      break;
    }
  }
  if (found == nullptr) {
    if (required && !missing_) missing_ = "missing field `" + std::string(key) + "`";
    return !required;
  }
  auto converted = convert(*found);
  if (!converted) {
    if (!type_error_ || position < type_error_->first) type_error_.emplace(position, converted.error());
    return false;
  }
  out = std::move(converted).value();
  return true;
}

bool RecordReader::required_string(std::string_view key, std::string& out) {
  return take(key, true, out, as_string);
}
bool RecordReader::required_bool(std::string_view key, bool& out) { return take(key, true, out, as_bool); }
bool RecordReader::required_string_list(std::string_view key, std::vector<std::string>& out) {
  return take(key, true, out, as_string_list);
}
bool RecordReader::required_string_map(std::string_view key, std::map<std::string, std::string>& out) {
  return take(key, true, out, as_string_map);
}
bool RecordReader::optional_string(std::string_view key, std::optional<std::string>& out) {
  return take(key, false, out, as_optional_string);
}

Result<void> RecordReader::finish() const {
  if (not_an_object_) return make_error(*not_an_object_);
  if (type_error_) return make_error(type_error_->second);
  if (missing_) return make_error(*missing_);
  return {};
}

}  // namespace orvane::decode
