// Figures for the gateway client's pure work: decoding plus normalising a large catalog, and the URL parser
// over the web-platform-tests data.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "gateway/model_catalog.h"
#include "url/url.h"

namespace {

using orvane::Json;
namespace pp = orvane::gateway;

// 10 000 items in the envelope, each with both spellings of every member, padding to trim and duplicates to
// drop, roughly what a large gateway might send.
std::string catalog_body(int items) {
  Json list = Json::array();
  for (int i = 0; i < items; ++i) {
    std::string code = "model-" + std::to_string(i);
    list.push_back({
        {"model_code", "  " + code + "  "},
        {"modelCode", code},
        {"huggingface_model_ids", {"org/" + code, " org/" + code + " ", "", "org/" + code + "-gguf"}},
        {"huggingfaceModelIds", {"org/" + code + "-gguf", "mirror/" + code}},
        {"runtime_model_mappings",
         {{"VLLM", "org/" + code}, {"llama.cpp", Json::array({"", " org/" + code + ".gguf"})}}},
        {"runtimeModelMappings", {{"vllm", "other"}, {"LMStudio", code}}},
        {"runtime_model_options",
         {{"ollama",
           Json::array({Json::array({code, code + ":q4"}), Json::array({code + " q8", code + ":q8"}),
                        Json::array({"dup", code + ":q4"})})}}},
        {"runtimeModelOptions", {{"lmstudio", Json::array({Json::array({code, "lm/" + code})})}}},
        {"description", "ignored member " + code},
    });
  }
  return orvane::to_json_text(Json{{"code", 0}, {"data", list}});
}

void BM_NormalizeCatalog10k(benchmark::State& state) {
  const std::string body = catalog_body(10'000);
  std::size_t models = 0;
  for (auto _ : state) {
    auto decoded = pp::decode_gateway_models_response(body);
    if (!decoded) return state.SkipWithError("body does not decode");
    auto items = pp::normalize_gateway_model_catalog(*decoded);
    models = items.size();
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["models"] = static_cast<double>(models);
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NormalizeCatalog10k)->Unit(benchmark::kMillisecond);

// Normalisation alone, on an already decoded body.
void BM_NormalizeOnly10k(benchmark::State& state) {
  auto decoded = pp::decode_gateway_models_response(catalog_body(10'000));
  if (!decoded) return state.SkipWithError("body does not decode");
  for (auto _ : state) {
    auto items = pp::normalize_gateway_model_catalog(*decoded);
    benchmark::DoNotOptimize(items.data());
  }
}
BENCHMARK(BM_NormalizeOnly10k)->Unit(benchmark::kMillisecond);

std::vector<std::string> wpt_inputs() {
  std::ifstream in(std::string(ORVANE_WPT_DATA_DIR) + "/urltestdata.json");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> inputs;
  for (const auto& test : Json::parse(text.str())) {
    if (test.is_object()) inputs.push_back(test["input"].get<std::string>());
  }
  return inputs;
}

// Every input of the file (891, with and without a base), each parsed as an absolute URL.
void BM_UrlParseWptFile(benchmark::State& state) {
  const auto inputs = wpt_inputs();
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto url = orvane::url::parse(input);
      benchmark::DoNotOptimize(url.ok());
    }
  }
  state.counters["inputs"] = static_cast<double>(inputs.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_UrlParseWptFile)->Unit(benchmark::kMicrosecond);

}  // namespace
