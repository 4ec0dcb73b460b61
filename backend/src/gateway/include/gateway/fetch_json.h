#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "gateway/https_client.h"

namespace orvane::gateway {

inline constexpr std::string_view kDecodeBodyError = "error decoding response body";

// A whole answer body as one JSON value; only white space may follow it. Fails with "error decoding response
// body".
Result<Json> parse_json_body(std::string_view body);

// One gateway call: a request that accepts JSON (a POST carrying `body` when there is one, else a GET), a
// status from 200 to 299, the whole body, read as one JSON value. Fails with the client's own text, with
// "<call> failed with status <code> <reason>", with "response body exceeds <limit>" (the status decides
// first), or with "error decoding response body".
Result<Json> fetch_json(std::string url, const std::optional<Json>& body, std::string_view call,
                        const HttpsClientOptions& options);

}  // namespace orvane::gateway
