/*
 * Turns the JSON values the page sends into the agent's typed requests. Each record decoder names
 * its members and whether each is required, and read_record reports the first member that is
 * missing or of the wrong type; the force-stop target and the restart count are checked by hand.
 */
#include "agent/requests.h"

#include "core/decode.h"

namespace orvane::agent {

using decode::MemberReader;
using decode::read_record;

Result<ProviderStartRequest> decode_start_request(const Json& value) {
  return read_record<ProviderStartRequest>(
      value, "ProviderStartRequest", [](MemberReader& reader, ProviderStartRequest& request) {
        reader.required("args", request.args, decode::as_string_list);
        reader.required("env", request.env, decode::as_string_map);
        // May be absent: the request keeps an empty cwd then.
        reader.optional("cwd", request.cwd, decode::as_optional_string);
        // The start request is the command request plus the control path.
        reader.required("controlPath", request.control_path, decode::as_string);
      });
}

Result<ProviderCommandRequest> decode_command_request(const Json& value) {
  return read_record<ProviderCommandRequest>(
      value, "ProviderCommandRequest", [](MemberReader& reader, ProviderCommandRequest& request) {
        reader.required("args", request.args, decode::as_string_list);
        reader.required("env", request.env, decode::as_string_map);
        reader.optional("cwd", request.cwd, decode::as_optional_string);
      });
}

Result<ProviderStopRequest> decode_stop_request(const Json& value) {
  return read_record<ProviderStopRequest>(
      value, "ProviderStopRequest", [](MemberReader& reader, ProviderStopRequest& request) {
        reader.required("controlPath", request.control_path, decode::as_string);
        reader.required("reason", request.reason, decode::as_string);
      });
}

Result<ProviderLeftoverStopRequest> decode_leftover_stop_request(const Json& value) {
  return read_record<ProviderLeftoverStopRequest>(
      value, "ProviderLeftoverStopRequest", [](MemberReader& reader, ProviderLeftoverStopRequest& request) {
        reader.required("reason", request.reason, decode::as_string);
      });
}

// Only the exact strings are accepted; any other text, or a value that is not a string, is an
// error.
Result<ForceStopTarget> decode_force_stop_target(const Json& value) {
  auto text = decode::as_string(value);
  if (!text) return make_error(text.error());
  if (*text == "current") return ForceStopTarget::kCurrent;
  if (*text == "leftover") return ForceStopTarget::kLeftover;
  return make_error("unknown variant `" + *text + "`, expected `current` or `leftover`");
}

// Accepts an integer from 1 to 1000000: 1 and 1000000 pass, while 0, 1000001 and 3.5 are rejected,
// so the cast to int never overflows.
Result<int> decode_restart_count(const Json& value) {
  constexpr std::int64_t kMost = 1000000;
  if (!value.is_number_integer()) return make_error(decode::invalid_type(value, "a positive count"));
  const auto count = value.get<std::int64_t>();
  // The unsigned case is compared as unsigned as well, so a large unsigned number is measured
  // against the limit as it stands rather than through its signed conversion.
  if (count < 1 || count > kMost || (value.is_number_unsigned() && value.get<std::uint64_t>() > kMost))
    return make_error("invalid value: integer `" + value.dump() + "`, expected a positive count");
  return static_cast<int>(count);
}

}  // namespace orvane::agent
