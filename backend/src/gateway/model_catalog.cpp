/*
 * Fetches the platform gateway's model catalog and turns it into the list the page receives.
 * fetch_model_catalog builds the endpoint from the request's base URL or the built-in gateway
 * origin and fetches one JSON value. decode_gateway_models reads that value into raw items, and
 * normalize_gateway_model_catalog trims, deduplicates and merges their snake_case and camelCase
 * members into one entry per model code. Each entry is then written back as camelCase JSON. A body
 * of the wrong shape fails as kUndecodableBody, and a catalog in which no item survives
 * normalisation fails as kEmptyCatalog.
 */
#include "gateway/model_catalog.h"

#include <string_view>
#include <unordered_set>

#include "core/decode.h"
#include "core/text.h"
#include "endpoint_url.h"
#include "gateway/fetch_json.h"
#include "gateway/gateway_error.h"
#include "orvane/build_settings.h"

namespace orvane::gateway {

namespace {

// Converters for an item's members; any mismatch makes the whole body undecodable.

Result<RuntimeModelMappingValue> as_mapping_value(const Json& value) {
  // A string is kept as it is; anything else must be a list of strings, and the list decoder's
  // error is passed on when it is not.
  if (value.is_string()) return RuntimeModelMappingValue(value.get<std::string>());
  auto list = decode::as_string_list(value);
  if (!list) return make_error(list.error());
  return RuntimeModelMappingValue(std::move(list).value());
}

// A [name, id] pair.
Result<RuntimeModelOption> as_option(const Json& value) {
  // Anything but a two-element array is refused, so ["a"] and ["a", "b", "c"] both fail; both
  // elements must then be strings.
  if (!value.is_array() || value.size() != 2)
    return make_error(decode::invalid_type(value, "a tuple of size 2"));
  auto name = decode::as_string(value[0]);
  if (!name) return make_error(name.error());
  auto id = decode::as_string(value[1]);
  if (!id) return make_error(id.error());
  return RuntimeModelOption(std::move(name).value(), std::move(id).value());
}

Result<GatewayModelItem> as_item(const Json& value) {
  // Mappings and options are read as objects whose member values go through these converters. Each
  // key is optional, so an absent key leaves its field empty, while a present key of the wrong
  // type fails the item and with it the whole body.
  const auto as_mappings = decode::members_of(as_mapping_value);
  const auto as_options = decode::members_of(decode::list_of(as_option));
  return decode::read_record<GatewayModelItem>(
      value, "GatewayModelItem", [&](decode::MemberReader& reader, GatewayModelItem& item) {
        // The snake_case and camelCase spellings land in separate fields; normalisation later
        // decides which one counts.
        reader.optional("model_code", item.model_code, decode::as_optional_string);
        reader.optional("modelCode", item.model_code_camel, decode::as_optional_string);
        reader.optional("id", item.id, decode::as_optional_string);
        reader.optional("huggingface_model_ids", item.huggingface_model_ids, decode::as_string_list);
        reader.optional("huggingfaceModelIds", item.huggingface_model_ids_camel, decode::as_string_list);
        reader.optional("runtime_model_mappings", item.runtime_model_mappings, as_mappings);
        reader.optional("runtimeModelMappings", item.runtime_model_mappings_camel, as_mappings);
        reader.optional("runtime_model_options", item.runtime_model_options, as_options);
        reader.optional("runtimeModelOptions", item.runtime_model_options_camel, as_options);
      });
}

// Either shape of the body, already read as JSON.
Result<GatewayModelsResponse> decode_gateway_models(const Json& value) {
  const auto as_items = decode::list_of(as_item);
  GatewayModelsResponse response;
  // An object must carry a "data" list of items, and any other value must itself be such a list.
  // Either failure becomes kUndecodableBody with the fixed decode text, and the decoder's own
  // message is dropped.
  if (value.is_object()) {
    decode::MemberReader envelope(value, "GatewayModelsResponse");
    envelope.required("data", response.items, as_items);
    if (!envelope.finish()) return make_error(GatewayError::kUndecodableBody, std::string(kDecodeBodyError));
  } else {
    auto items = as_items(value);
    if (!items) return make_error(GatewayError::kUndecodableBody, std::string(kDecodeBodyError));
    response.items = std::move(items).value();
  }
  return response;
}

// Snake_case entries first, then camelCase entries whose exact key is not among them.
template <class V>
std::vector<const std::pair<std::string, V>*> merge(const std::vector<std::pair<std::string, V>>& snake,
                                                    const std::vector<std::pair<std::string, V>>& camel) {
  // The result points into both inputs, so they must outlive it. Keys compare exactly, so snake
  // "vllm" and camel "VLLM" both pass here; they meet only later, in store, after lowercasing.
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
  // A linear scan keeps first-insertion order. For example, "vllm" followed by "VLLM", which also
  // lowercases to "vllm", keeps the first position but the second value.
  for (auto& entry : out) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  out.emplace_back(std::move(key), std::move(value));
}

}  // namespace

// Parsing and decoding are split so that fetch_model_catalog, which already holds a Json from
// fetch_json, can decode it directly.
Result<GatewayModelsResponse> decode_gateway_models_response(std::string_view body) {
  auto value = parse_json_body(body);
  if (!value) return value.failure();
  return decode_gateway_models(*value);
}

std::vector<ProviderModelCatalogItem> normalize_gateway_model_catalog(const GatewayModelsResponse& response) {
  std::vector<ProviderModelCatalogItem> out;
  std::unordered_set<std::string> emitted;
  for (const auto& item : response.items) {
    // The code is taken from model_code, then modelCode, then id, using the first one present even
    // when it is blank. So {"model_code": " ", "id": "x"} yields no entry: the blank snake_case
    // code is chosen and then skipped.
    const std::optional<std::string>* code = item.model_code         ? &item.model_code
                                             : item.model_code_camel ? &item.model_code_camel
                                             : item.id               ? &item.id
                                                                     : nullptr;
    if (!code) continue;
    std::string model_code(trim_unicode_space(**code));
    // After trimming, a repeated code keeps only its first item; later duplicates are dropped
    // whole, along with their ids and mappings.
    if (model_code.empty() || emitted.contains(model_code)) continue;

    ProviderModelCatalogItem entry;
    entry.model_code = model_code;

    // Snake_case ids come first, then camelCase. Blanks are skipped, and an id already collected
    // is not added again, so order of first appearance is kept.
    for (const auto* list : {&item.huggingface_model_ids, &item.huggingface_model_ids_camel}) {
      for (const auto& raw : *list) {
        std::string_view id = trim_unicode_space(raw);
        if (id.empty()) continue;
        bool taken = false;
        for (const auto& existing : entry.huggingface_model_ids) taken = taken || existing == id;
        if (!taken) entry.huggingface_model_ids.emplace_back(id);
      }
    }

    // A string mapping is trimmed, and a list contributes its first entry that is not blank after
    // trimming: [" ", "m1", "m2"] gives "m1". Frameworks are trimmed and lowercased; one that ends
    // up blank, or has no model, is dropped.
    for (const auto* mapping : merge(item.runtime_model_mappings, item.runtime_model_mappings_camel)) {
      std::string framework = ascii_lower(trim_unicode_space(mapping->first));
      if (framework.empty()) continue;
      std::string_view model;
      if (const auto* text = std::get_if<std::string>(&mapping->second)) {
        model = trim_unicode_space(*text);
      } else {
        for (const auto& candidate : std::get<std::vector<std::string>>(mapping->second)) {
          model = trim_unicode_space(candidate);
          if (!model.empty()) break;
        }
      }
      if (model.empty()) continue;
      store(entry.runtime_model_mappings, std::move(framework), std::string(model));
    }

    // Pairs with a blank name or id are dropped, as is any pair whose id repeats an earlier one in
    // the same list, so the first name wins. Because store replaces values, a later list under the
    // same lowercased framework replaces the earlier one rather than joining it.
    for (const auto* options : merge(item.runtime_model_options, item.runtime_model_options_camel)) {
      std::string framework = ascii_lower(trim_unicode_space(options->first));
      if (framework.empty()) continue;
      std::vector<RuntimeModelOption> taken;
      for (const auto& [raw_name, raw_id] : options->second) {
        std::string_view name = trim_unicode_space(raw_name), id = trim_unicode_space(raw_id);
        if (name.empty() || id.empty()) continue;
        bool seen = false;
        for (const auto& existing : taken) seen = seen || existing.second == id;
        if (!seen) taken.emplace_back(std::string(name), std::string(id));
      }
      if (taken.empty()) continue;
      store(entry.runtime_model_options, std::move(framework), std::move(taken));
    }

    // An entry is emitted even when it has no ids, mappings or options; only a missing or blank
    // code, or a repeated one, drops it.
    emitted.insert(model_code);
    out.push_back(std::move(entry));
  }
  return out;
}

// Mappings become an object from framework to model, and options an object from framework to a
// list of [name, id] arrays; empty cases still appear, as {}.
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
  // The request's base URL is used only when it is present and not blank after trimming. Otherwise
  // the built-in origin applies, which also covers a missing request.
  std::string_view base = build_settings::kGatewayOrigin;
  if (request && request->gateway_base_url && !trim_unicode_space(*request->gateway_base_url).empty()) {
    base = trim_unicode_space(*request->gateway_base_url);
  }
  auto endpoint = provider_control_endpoint_url(base, kModelCatalogPath);
  if (!endpoint) return endpoint.failure();
  // No body is passed, so this is a GET; the call name appears in the text of a status failure.
  auto body = fetch_json(std::move(*endpoint), std::nullopt, "model catalog request", options);
  if (!body) return body.failure();
  auto decoded = decode_gateway_models(*body);
  if (!decoded) return decoded.failure();

  auto items = normalize_gateway_model_catalog(*decoded);
  // An answer that decodes but leaves no entry after normalisation is an error rather than an
  // empty list.
  if (items.empty()) return make_error(GatewayError::kEmptyCatalog, "model catalog is empty");
  Json models = Json::array();
  for (const auto& item : items) models.push_back(item.to_json());
  Json result = Json::object();
  result["models"] = std::move(models);
  return result;
}

}  // namespace orvane::gateway
