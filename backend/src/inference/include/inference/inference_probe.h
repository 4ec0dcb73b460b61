#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "inference/probe_request.h"

// A quick check of the local inference server a provider node will use: does it answer, which models does
// it list, and is the node's model ready. Each framework is asked through what it really serves: the
// OpenAI-compatible model list everywhere, the health endpoint of vLLM, llama.cpp and oMLX (a model list can
// answer while the model is still loading), and LM Studio's own model list, which tells loaded models apart.
namespace orvane::inference {

struct InferenceProbeResult {
  // The server answered over HTTP (whatever the status).
  bool reachable = false;
  std::vector<std::string> models;
  // Null when no model was asked about, or the server's answers cannot tell.
  std::optional<bool> model_loaded;
  // The first problem met: the client's own text, a status, or the server's stated reason.
  std::optional<std::string> error;

  // {"reachable": ..., "models": [...], "modelLoaded": ..., "error": ...}
  Json to_json() const;
};

struct InferenceProbeLimits {
  std::chrono::milliseconds connect_timeout{2'000};
  // For the whole check, every request included.
  std::chrono::milliseconds total_timeout{5'000};
  std::size_t max_body_bytes = std::size_t{4} << 20;
  std::size_t max_models = 1'000;
  // Any thread, polled during each request: true gives the check up (a newer one has begun).
  std::function<bool()> abandoned;
};

// Any thread; blocks for at most the total time limit (plus the client's own rounding).
InferenceProbeResult probe_inference_server(const ProviderInferenceProbeRequest& request,
                                            const InferenceProbeLimits& limits = {});

// Why a check of the inference server failed as a command (`Result::error_code`); a verdict with its own
// error is not a failure of the command.
enum class InferenceProbeError {
  kSuperseded = 1,  // a newer check was made before this one had its verdict
};

// The command: fails only for a framework outside the five ("unsupported inference framework").
Result<Json> provider_probe_inference_server(const ProviderInferenceProbeRequest& request,
                                             const InferenceProbeLimits& limits = {});

}  // namespace orvane::inference
