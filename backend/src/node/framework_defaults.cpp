/*
 * Two fixed tables answer lookups by exact key: a framework's default local URL, and a built-in
 * model code's runtime id chosen by framework. A key not in a table yields an empty string or no
 * value.
 */
#include "node/framework_defaults.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace orvane::node {
namespace {

struct FrameworkDefault {
  std::string_view id;
  std::string_view url;
};

constexpr std::array<FrameworkDefault, 5> kFrameworkDefaults = {{
    {"unsloth", "http://127.0.0.1:8888"},
    {"vllm", "http://127.0.0.1:8000"},
    {"llama.cpp", "http://127.0.0.1:8080"},
    {"omlx", "http://127.0.0.1:8000"},
    {"lmstudio", "http://127.0.0.1:1234"},
}};

struct BuiltinModel {
  std::string_view code;
  std::string_view huggingface_id;
  std::string_view mlx_id;
};

constexpr std::array<BuiltinModel, 4> kBuiltinModels = {{
    {"qwen3.8:27b", "Qwen/Qwen3.8-27B", "mlx-community/Qwen3.8-27B-4bit"},
    {"qwen3.5:9b", "Qwen/Qwen3.5-9B", "mlx-community/Qwen3.5-9B-MLX-8bit"},
    {"qwen3.6:35b", "Qwen/Qwen3.6-35B-A3B", "mlx-community/Qwen3.6-35B-A3B-8bit"},
    {"gemma4:26b", "google/gemma-4-26B-A4B-it", "mlx-community/gemma-4-26b-a4b-it-8bit"},
}};

}  // namespace

std::string framework_default_url(std::string_view framework) {
  // The match is exact and case-sensitive, so the id must already be normalised: "VLLM" finds
  // nothing and gives an empty string.
  const auto* found = std::ranges::find(kFrameworkDefaults, framework, &FrameworkDefault::id);
  return found == kFrameworkDefaults.end() ? std::string() : std::string(found->url);
}

std::optional<std::string> builtin_runtime_model_id(std::string_view model_code, std::string_view framework) {
  // Only the code is trimmed. The framework is compared as given, so anything but exactly "omlx"
  // picks the HuggingFace id.
  const std::string_view code = trim_unicode_space(model_code);
  const auto* found = std::ranges::find(kBuiltinModels, code, &BuiltinModel::code);
  if (found == kBuiltinModels.end()) return std::nullopt;
  return std::string(framework == "omlx" ? found->mlx_id : found->huggingface_id);
}

}  // namespace orvane::node
