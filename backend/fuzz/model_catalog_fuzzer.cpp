// The gateway's model catalog body on any bytes: decoding fails only with the fixed text, and normalising
// yields unique, trimmed model codes with lower-case frameworks and no empty entries. Normalising is
// idempotent: the page's items, sent back as a body, normalise to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "gateway/fetch_json.h"
#include "gateway/model_catalog.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

bool trimmed_nonempty(std::string_view text) {
  return !text.empty() && orvane::trim_unicode_space(text) == text;
}

orvane::Json as_page_items(const std::vector<orvane::gateway::ProviderModelCatalogItem>& items) {
  orvane::Json out = orvane::Json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::gateway;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_gateway_models_response(body);
  if (!decoded) {
    if (decoded.error() != kDecodeBodyError) fail("unexpected failure text", decoded.error());
    return 0;
  }
  const auto items = normalize_gateway_model_catalog(*decoded);

  std::set<std::string> codes;
  for (const auto& item : items) {
    if (!trimmed_nonempty(item.model_code)) fail("model code not trimmed", item.model_code);
    if (!codes.insert(item.model_code).second) fail("model code twice", item.model_code);
    std::set<std::string> ids;
    for (const auto& id : item.huggingface_model_ids) {
      if (!trimmed_nonempty(id)) fail("model id not trimmed", id);
      if (!ids.insert(id).second) fail("model id twice", id);
    }
    std::set<std::string> frameworks;
    for (const auto& [framework, model] : item.runtime_model_mappings) {
      if (!trimmed_nonempty(framework) || orvane::ascii_lower(framework) != framework)
        fail("framework not normalised", framework);
      if (!frameworks.insert(framework).second) fail("framework mapped twice", framework);
      if (!trimmed_nonempty(model)) fail("mapped model not trimmed", model);
    }
    frameworks.clear();
    for (const auto& [framework, options] : item.runtime_model_options) {
      if (!trimmed_nonempty(framework) || orvane::ascii_lower(framework) != framework)
        fail("framework not normalised", framework);
      if (!frameworks.insert(framework).second) fail("framework has options twice", framework);
      if (options.empty()) fail("framework without options", framework);
      std::set<std::string> option_ids;
      for (const auto& [name, id] : options) {
        if (!trimmed_nonempty(name) || !trimmed_nonempty(id)) fail("option not trimmed", name + " / " + id);
        if (!option_ids.insert(id).second) fail("option id twice", id);
      }
    }
  }

  const std::string page_items = orvane::to_json_text(as_page_items(items));
  auto again = decode_gateway_models_response(page_items);
  if (!again) fail("normalised items do not decode", page_items);
  const std::string twice = orvane::to_json_text(as_page_items(normalize_gateway_model_catalog(*again)));
  if (twice != page_items) fail("normalising is not idempotent", page_items + "\n -> " + twice);
  return 0;
}
