#pragma once
// What the node takes for granted about the local inference frameworks, as the page does: each framework's
// default local URL, and the built-in models' runtime ids, used while no catalog says otherwise.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::node {

// Any thread. The default local URL of a normalised framework id ("vllm" → "http://127.0.0.1:8000"); empty
// for an id that is not one of the five.
std::string framework_default_url(std::string_view framework);

// Any thread. The runtime model id of a built-in model code (trimmed) for a normalised framework: the MLX
// build for "omlx", the HuggingFace id for the others; none for any other code.
std::optional<std::string> builtin_runtime_model_id(std::string_view model_code, std::string_view framework);

}  // namespace orvane::node
