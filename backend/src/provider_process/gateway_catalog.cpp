#include <string_view>
#include <unordered_set>

#include "orvane/build_settings.h"
#include "provider_process/commands.h"
#include "provider_process/gateway.h"

namespace orvane::provider_process {

namespace {

// Decoding helpers: each answers false on a shape mismatch, and the whole body is then undecodable.

bool read_optional_string(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool read_string_list(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  out.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return false;
    out.push_back(element.get<std::string>());
  }
  return true;
}

bool read_mappings(const Json& value, std::vector<std::pair<std::string, RuntimeModelMappingValue>>& out) {
  if (!value.is_object()) return false;
  for (const auto& [key, element] : value.items()) {
    if (element.is_string()) {
      out.emplace_back(key, element.get<std::string>());
    } else {
      std::vector<std::string> list;
      if (!read_string_list(element, list)) return false;
      out.emplace_back(key, std::move(list));
    }
  }
  return true;
}

bool read_options(const Json& value,
                  std::vector<std::pair<std::string, std::vector<RuntimeModelOption>>>& out) {
  if (!value.is_object()) return false;
  for (const auto& [key, element] : value.items()) {
    if (!element.is_array()) return false;
    std::vector<RuntimeModelOption> pairs;
    pairs.reserve(element.size());
    for (const auto& pair : element) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return false;
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    out.emplace_back(key, std::move(pairs));
  }
  return true;
}

bool read_item(const Json& value, GatewayModelItem& item) {
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.items()) {
    bool ok = true;
    if (key == "model_code") {
      ok = read_optional_string(member, item.model_code);
    } else if (key == "modelCode") {
      ok = read_optional_string(member, item.model_code_camel);
    } else if (key == "id") {
      ok = read_optional_string(member, item.id);
    } else if (key == "huggingface_model_ids") {
      ok = read_string_list(member, item.huggingface_model_ids);
    } else if (key == "huggingfaceModelIds") {
      ok = read_string_list(member, item.huggingface_model_ids_camel);
    } else if (key == "runtime_model_mappings") {
      ok = read_mappings(member, item.runtime_model_mappings);
    } else if (key == "runtimeModelMappings") {
      ok = read_mappings(member, item.runtime_model_mappings_camel);
    } else if (key == "runtime_model_options") {
      ok = read_options(member, item.runtime_model_options);
    } else if (key == "runtimeModelOptions") {
      ok = read_options(member, item.runtime_model_options_camel);
    }
    if (!ok) return false;
  }
  return true;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return out;
}

// Snake_case entries first, then camelCase entries whose exact key is not among them.
template <class V>
std::vector<const std::pair<std::string, V>*> merge(const std::vector<std::pair<std::string, V>>& snake,
                                                    const std::vector<std::pair<std::string, V>>& camel) {
  std::vector<const std::pair<std::string, V>*> merged;
  std::unordered_set<std::string_view> keys;
  for (const auto& entry : snake) {
    merged.push_back(&entry);
    keys.insert(entry.first);
  }
  for (const auto& entry : camel) {
    if (!keys.contains(entry.first)) merged.push_back(&entry);
  }
  return merged;
}

// Stores key -> value; a key already present takes the later value.
template <class V>
void store(std::vector<std::pair<std::string, V>>& out, std::string key, V value) {
  for (auto& entry : out) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  out.emplace_back(std::move(key), std::move(value));
}

}  // namespace

Result<GatewayModelsResponse> decode_gateway_models_response(std::string_view body) {
  auto fail = [] { return make_error(std::string(kDecodeBodyError)); };
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail();
  const Json* items = nullptr;
  if (value.is_object()) {
    auto data = value.find("data");
    if (data == value.end()) return fail();
    items = &*data;
  } else {
    items = &value;
  }
  if (!items->is_array()) return fail();
  GatewayModelsResponse response;
  response.items.resize(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (!read_item((*items)[i], response.items[i])) return fail();
  }
  return response;
}

std::vector<ProviderModelCatalogItem> normalize_gateway_model_catalog(const GatewayModelsResponse& response) {
  std::vector<ProviderModelCatalogItem> out;
  std::unordered_set<std::string> emitted;
  for (const auto& item : response.items) {
    const std::optional<std::string>* code = item.model_code         ? &item.model_code
                                             : item.model_code_camel ? &item.model_code_camel
                                             : item.id               ? &item.id
                                                                     : nullptr;
    if (!code) continue;
    std::string model_code(trim_unicode(**code));
    if (model_code.empty() || emitted.contains(model_code)) continue;

    ProviderModelCatalogItem entry;
    entry.model_code = model_code;

    for (const auto* list : {&item.huggingface_model_ids, &item.huggingface_model_ids_camel}) {
      for (const auto& raw : *list) {
        std::string_view id = trim_unicode(raw);
        if (id.empty()) continue;
        bool taken = false;
        for (const auto& existing : entry.huggingface_model_ids) taken = taken || existing == id;
        if (!taken) entry.huggingface_model_ids.emplace_back(id);
      }
    }

    for (const auto* mapping : merge(item.runtime_model_mappings, item.runtime_model_mappings_camel)) {
      std::string framework = lower_ascii(trim_unicode(mapping->first));
      if (framework.empty()) continue;
      std::string_view model;
      if (const auto* text = std::get_if<std::string>(&mapping->second)) {
        model = trim_unicode(*text);
      } else {
        for (const auto& candidate : std::get<std::vector<std::string>>(mapping->second)) {
          model = trim_unicode(candidate);
          if (!model.empty()) break;
        }
      }
      if (model.empty()) continue;
      store(entry.runtime_model_mappings, std::move(framework), std::string(model));
    }

    for (const auto* options : merge(item.runtime_model_options, item.runtime_model_options_camel)) {
      std::string framework = lower_ascii(trim_unicode(options->first));
      if (framework.empty()) continue;
      std::vector<RuntimeModelOption> taken;
      for (const auto& [raw_name, raw_id] : options->second) {
        std::string_view name = trim_unicode(raw_name), id = trim_unicode(raw_id);
        if (name.empty() || id.empty()) continue;
        bool seen = false;
        for (const auto& existing : taken) seen = seen || existing.second == id;
        if (!seen) taken.emplace_back(std::string(name), std::string(id));
      }
      if (taken.empty()) continue;
      store(entry.runtime_model_options, std::move(framework), std::move(taken));
    }

    emitted.insert(model_code);
    out.push_back(std::move(entry));
  }
  return out;
}

Json ProviderModelCatalogItem::to_json() const {
  Json mappings = Json::object();
  for (const auto& [framework, model] : runtime_model_mappings) mappings[framework] = model;
  Json options = Json::object();
  for (const auto& [framework, pairs] : runtime_model_options) {
    Json list = Json::array();
    for (const auto& [name, id] : pairs) list.push_back(Json::array({name, id}));
    options[framework] = std::move(list);
  }
  Json out = Json::object();
  out["modelCode"] = model_code;
  out["huggingfaceModelIds"] = huggingface_model_ids;
  out["runtimeModelMappings"] = std::move(mappings);
  out["runtimeModelOptions"] = std::move(options);
  return out;
}

Result<Json> fetch_model_catalog(const std::optional<ProviderModelCatalogRequest>& request,
                                 const HttpsClientOptions& options) {
  std::string_view base = build_settings::kGatewayOrigin;
  if (request && request->gateway_base_url && !trim_unicode(*request->gateway_base_url).empty()) {
    base = trim_unicode(*request->gateway_base_url);
  }
  auto endpoint = provider_control_endpoint_url(base, kModelCatalogPath);
  if (!endpoint) return make_error(endpoint.error());

  HttpsRequest get;
  get.url = std::move(*endpoint);
  get.headers = {{"accept", "application/json"}};
  auto response = https_send(get, options);
  if (!response) return make_error(response.error());
  if (response->status < 200 || response->status > 299) {
    return make_error("model catalog request failed with status " + status_text(response->status));
  }
  if (!response->body_complete) return make_error(std::string(kDecodeBodyError));
  auto decoded = decode_gateway_models_response(response->body);
  if (!decoded) return make_error(decoded.error());

  auto items = normalize_gateway_model_catalog(*decoded);
  if (items.empty()) return make_error("model catalog is empty");
  Json models = Json::array();
  for (const auto& item : items) models.push_back(item.to_json());
  Json result = Json::object();
  result["models"] = std::move(models);
  return result;
}

Result<Json> provider_model_catalog(const std::optional<ProviderModelCatalogRequest>& request) {
  return fetch_model_catalog(request, HttpsClientOptions{});
}

}  // namespace orvane::provider_process
