#pragma once

namespace orvane::gateway {

// Why a gateway call failed (`Result::error_code`); the texts stay what the page shows.
enum class GatewayError {
  kInvalidUrl = 1,   // the address is not an http(s) URL the client can send to
  kSendFailed,       // no answer: refused, timed out, abandoned, a TLS or redirect failure
  kHttpStatus,       // answered with a status outside 2xx
  kBodyTooLarge,     // the body passed the size limit
  kUndecodableBody,  // the body was cut short or not the expected JSON
  kEmptyCatalog,     // the model catalog held no usable model
  kSuperseded,       // a newer call of the same kind was made before this one had its answer
};

}  // namespace orvane::gateway
