#include "inference/inference_probe.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "gateway/fetch_json.h"
#include "gateway/https_client.h"
#include "url/url.h"

namespace orvane::inference {

using gateway::body_too_large_text;
using gateway::https_send;
using gateway::HttpsClientOptions;
using gateway::HttpsRequest;
using gateway::kDecodeBodyError;
using gateway::parse_json_body;
using gateway::status_text;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Framework {
  std::string_view id;
  // Answers 200 only once the model can serve (empty: the framework has no such endpoint).
  std::string_view health_path;
  // Lists downloaded models with their loaded instances (LM Studio's own REST API).
  bool lists_loaded_instances;
  // A server with one model answers for it whatever name a request gives (llama.cpp without a router).
  bool single_model_answers_any_name;
};

constexpr std::array<Framework, 5> kFrameworks = {{
    {"unsloth", "", false, false},
    {"vllm", "/health", false, false},
    {"llama.cpp", "/health", false, true},
    {"omlx", "/health", false, false},
    {"lmstudio", "", true, false},
}};

// A check whose time ran out before a request began or while an answer's body was still coming.
constexpr std::string_view kOutOfTime = "the check ran out of time";

constexpr std::string_view kOpenAiModelsPath = "/v1/models";
constexpr std::string_view kLmStudioModelsPath = "/api/v1/models";

const Framework* find_framework(std::string_view id) {
  for (const auto& framework : kFrameworks) {
    if (framework.id == id) return &framework;
  }
  return nullptr;
}

// The server's root: the base URL without query, fragment, trailing slashes and a trailing "/v1" (users
// often give the OpenAI base rather than the server's).
Result<url::Url> server_root(std::string_view base) {
  auto parsed = url::parse(trim_unicode_space(base));
  if (!parsed) return make_error(parsed.error());
  std::string path = parsed->pathname();
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.ends_with("/v1")) path.resize(path.size() - 3);
  parsed->set_path(path);
  parsed->clear_query();
  parsed->clear_fragment();
  return parsed;
}

std::string endpoint(url::Url root, std::string_view path) {
  std::string joined = root.pathname();
  if (joined == "/") joined.clear();
  joined += path;
  root.set_path(joined);
  return root.href();
}

struct Reply {
  bool answered = false;
  long status = 0;
  std::string body;
  std::string error;  // when not answered

  bool ok() const { return answered && status >= 200 && status <= 299; }
};

// One GET within what is left of the check's time.
class Asker {
 public:
  Asker(const InferenceProbeLimits& limits, std::optional<std::string> api_key)
      : limits_(limits), deadline_(Clock::now() + limits.total_timeout), api_key_(std::move(api_key)) {}

  Reply get(const std::string& url) const {
    Reply reply;
    // Rounded up: the library's limit then never ends before the deadline, and an exchange it cuts off
    // for time is told apart from a broken one below.
    auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) {
      reply.error = std::string(kOutOfTime);
      return reply;
    }
    HttpsClientOptions options;
    options.connect_timeout = std::min(limits_.connect_timeout, left);
    options.stall_timeout = left;
    options.total_timeout = left;
    options.max_body_bytes = limits_.max_body_bytes;
    options.library_error_text = true;
    options.abandoned = limits_.abandoned;
    HttpsRequest request;
    request.url = url;
    request.headers = {{"accept", "application/json"}};
    if (api_key_) request.headers.emplace_back("authorization", "Bearer " + *api_key_);
    auto response = https_send(request, options);
    if (!response) {
      reply.error = response.error();
      return reply;
    }
    reply.answered = true;
    reply.status = response->status;
    reply.body = std::move(response->body);
    if (response->body_too_large) {
      reply.error = body_too_large_text(limits_.max_body_bytes);
    } else if (!response->body_complete) {
      reply.error = Clock::now() >= deadline_ ? std::string(kOutOfTime) : std::string(kDecodeBodyError);
    }
    return reply;
  }

 private:
  const InferenceProbeLimits& limits_;
  Clock::time_point deadline_;
  std::optional<std::string> api_key_;
};

// The reason a server gives in an error body: {"error": {"message": ...}}, {"error": "..."},
// {"message": ...} or {"detail": ...}.
std::optional<std::string> stated_reason(std::string_view body) {
  auto json = parse_json_body(body);
  if (!json || !json->is_object()) return std::nullopt;
  const Json& value = *json;
  if (auto error = value.find("error"); error != value.end()) {
    if (error->is_string()) return error->get<std::string>();
    if (error->is_object()) {
      if (auto message = error->find("message"); message != error->end() && message->is_string())
        return message->get<std::string>();
    }
  }
  for (const char* key : {"message", "detail"}) {
    if (auto found = value.find(key); found != value.end() && found->is_string())
      return found->get<std::string>();
  }
  return std::nullopt;
}

std::string status_problem(std::string_view what, const Reply& reply) {
  if (!reply.error.empty()) return reply.error;
  if (auto reason = stated_reason(reply.body)) return *reason;
  return std::string(what) + " failed with status " + status_text(reply.status);
}

struct ModelList {
  std::vector<std::string> ids;
  // For servers that tell: the ids (and instance names) of the loaded models.
  std::optional<std::vector<std::string>> loaded;
};

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// {"data": [{"id": "..."}, ...]}; entries without a text id are skipped.
Result<ModelList> read_openai_models(std::string_view body, std::size_t max_models) {
  auto json = parse_json_body(body);
  if (!json) return make_error(json.error());
  const Json* data = member(*json, "data");
  if (data == nullptr || !data->is_array()) return make_error(std::string(kDecodeBodyError));
  ModelList list;
  for (const auto& item : *data) {
    if (list.ids.size() >= max_models) break;
    const Json* id = member(item, "id");
    if (id != nullptr && id->is_string()) list.ids.push_back(id->get<std::string>());
  }
  return list;
}

// {"models": [{"key": "...", "loaded_instances": [{"id": "..."}, ...]}, ...]}
Result<ModelList> read_lmstudio_models(std::string_view body, std::size_t max_models) {
  auto json = parse_json_body(body);
  if (!json) return make_error(json.error());
  const Json* models = member(*json, "models");
  if (models == nullptr || !models->is_array()) return make_error(std::string(kDecodeBodyError));
  ModelList list;
  list.loaded.emplace();
  for (const auto& item : *models) {
    if (list.ids.size() >= max_models) break;
    const Json* key = member(item, "key");
    if (key == nullptr || !key->is_string()) continue;
    list.ids.push_back(key->get<std::string>());
    const Json* instances = member(item, "loaded_instances");
    if (instances == nullptr || !instances->is_array() || instances->empty()) continue;
    list.loaded->push_back(list.ids.back());
    for (const auto& instance : *instances) {
      const Json* id = member(instance, "id");
      if (id != nullptr && id->is_string() && list.loaded->size() < max_models)
        list.loaded->push_back(id->get<std::string>());
    }
  }
  return list;
}

// A body cut short (or refused for its size) is answered with that reason, not with a reading of the part.
Result<ModelList> read_listed(const Reply& listed, Result<ModelList> (*read)(std::string_view, std::size_t),
                              std::size_t max_models) {
  if (!listed.error.empty()) return make_error(listed.error);
  return read(listed.body, max_models);
}

bool contains_id(const std::vector<std::string>& ids, std::string_view wanted) {
  std::string lower = ascii_lower(wanted);
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return ascii_lower(id) == lower; });
}

std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(trim_unicode_space(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

Json InferenceProbeResult::to_json() const {
  Json json = Json::object();
  json["reachable"] = reachable;
  json["models"] = models;
  json["modelLoaded"] = model_loaded ? Json(*model_loaded) : Json(nullptr);
  json["error"] = error ? Json(*error) : Json(nullptr);
  return json;
}

InferenceProbeResult probe_inference_server(const ProviderInferenceProbeRequest& request,
                                            const InferenceProbeLimits& limits) {
  InferenceProbeResult result;
  const Framework* framework = find_framework(request.framework);
  auto root = server_root(request.base_url);
  if (framework == nullptr || !root) {
    result.error = framework == nullptr ? "unsupported inference framework" : root.error();
    return result;
  }
  const auto model = non_empty(request.model);
  Asker asker(limits, non_empty(request.api_key));

  // Health first: it fails fast when nothing listens, and tells a loading model apart from a ready one.
  std::optional<std::string> unhealthy;
  if (!framework->health_path.empty()) {
    Reply health = asker.get(endpoint(*root, framework->health_path));
    if (!health.answered) {
      result.error = health.error;
      return result;
    }
    result.reachable = true;
    if (!health.ok()) unhealthy = status_problem("health check", health);
  }

  Reply listed;
  Result<ModelList> models = make_error(std::string());
  if (framework->lists_loaded_instances) {
    listed = asker.get(endpoint(*root, kLmStudioModelsPath));
    if (listed.ok()) models = read_listed(listed, read_lmstudio_models, limits.max_models);
  }
  // Older LM Studio builds lack their own list; everyone has the OpenAI one.
  if (!listed.ok()) {
    listed = asker.get(endpoint(*root, kOpenAiModelsPath));
    if (listed.ok()) models = read_listed(listed, read_openai_models, limits.max_models);
  }
  result.reachable = result.reachable || listed.answered;
  if (!listed.ok()) {
    result.error = unhealthy ? *unhealthy : status_problem("models request", listed);
    if (unhealthy && model) result.model_loaded = false;
    return result;
  }
  if (!models) {
    result.error = unhealthy ? *unhealthy : models.error();
    if (unhealthy && model) result.model_loaded = false;
    return result;
  }
  result.models = models->ids;
  result.error = unhealthy;
  if (!model) return result;
  if (unhealthy) {
    result.model_loaded = false;
  } else if (models->loaded) {
    result.model_loaded = contains_id(*models->loaded, *model);
  } else {
    result.model_loaded = contains_id(models->ids, *model) ||
                          (framework->single_model_answers_any_name && models->ids.size() == 1);
  }
  return result;
}

Result<Json> provider_probe_inference_server(const ProviderInferenceProbeRequest& request,
                                             const InferenceProbeLimits& limits) {
  if (find_framework(request.framework) == nullptr) return make_error("unsupported inference framework");
  return probe_inference_server(request, limits).to_json();
}

}  // namespace orvane::inference
