// The check of the local inference server against real loopback servers of the tests' own: what each
// framework is asked, how its answers read, and a refusing, a hanging and an oversized server.
#include "inference/inference_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gateway_test_server.h"

namespace orvane::inference {
namespace {

using orvane::testing::GatewayTestServer;
using orvane::testing::TempDir;

// Route entries for GatewayTestServer take a status and a body text; this overload serialises Json
// bodies, and the next takes raw text such as "" or "<html>".
Json route(int status, const Json& body) { return {{"status", status}, {"body", body.dump()}}; }
Json route(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

// Builds an OpenAI-style list, one "data" entry per id, in the given order.
Json openai_models(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "local"}});
  return {{"object", "list"}, {"data", data}};
}

// The request's fields run framework, base, key, model, while ask takes the model before the key;
// pass them positionally in ask's order.
ProviderInferenceProbeRequest ask(const std::string& framework, const std::string& base,
                                  std::optional<std::string> model = std::nullopt,
                                  std::optional<std::string> key = std::nullopt) {
  return {framework, base, std::move(key), std::move(model)};
}

// One "METHOD path" per request, in arrival order, so the tests check both which endpoints were
// asked and in what sequence.
std::vector<std::string> paths(const GatewayTestServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.requests())
    out.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
  return out;
}

// A loopback port that refuses connections: bound, never listened on.
class RefusingPort {
 public:
  // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads it back.
  // With no listen, TCP connections there are refused, while the bound socket keeps the port from
  // being taken for the object's lifetime.
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // Any of the three steps failing throws, with errno's text.
      throw std::runtime_error(std::string("no loopback port: ") + std::strerror(errno));
    }
    // sin_port is in network byte order.
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class InferenceProbeTest : public ::testing::Test {
 protected:
  TempDir dir;
  GatewayTestServer server{dir.path()};
};

// What each framework is asked, and what its answers mean.
TEST_F(InferenceProbeTest, ReadsEachFrameworksAnswers) {
  const std::string model = "Qwen/Qwen3.8-27B";
  const Json llama_loading = {
      {"error", {{"code", 503}, {"message", "Loading model"}, {"type", "unavailable_error"}}}};
  const Json lmstudio_models = {
      {"models",
       {{{"key", "qwen/qwen3.8-27b"}, {"type", "llm"}, {"loaded_instances", {{{"id", "qwen/qwen3.8-27b"}}}}},
        {{"key", "google/gemma-4-26b"}, {"type", "llm"}, {"loaded_instances", Json::array()}}}}};
  // asked is the expected request sequence. loaded stays nullopt when no model was named or no
  // list could be read. error holds the probe's reason text, or nullopt.
  struct Case {
    const char* name;
    std::string framework;
    std::optional<std::string> model;
    Json routes;
    std::vector<std::string> asked;
    bool reachable;
    std::vector<std::string> models;
    std::optional<bool> loaded;
    std::optional<std::string> error;
  } cases[] = {
      {"vLLM serving the model",
       "vllm",
       model,
       {{"GET /health", route(200, std::string())}, {"GET /v1/models", route(200, openai_models({model}))}},
       {"GET /health", "GET /v1/models"},
       true,
       {model},
       true,
       std::nullopt},
      {"vLLM serving another model (names compare without case)",
       "vllm",
       "qwen/qwen3.5-9b",
       {{"GET /health", route(200, std::string())},
        {"GET /v1/models", route(200, openai_models({"Qwen/Qwen3.5-9B", "Qwen/Qwen3.6-35B-A3B"}))}},
       {"GET /health", "GET /v1/models"},
       true,
       {"Qwen/Qwen3.5-9B", "Qwen/Qwen3.6-35B-A3B"},
       true,
       std::nullopt},
      {"vLLM without the model",
       "vllm",
       model,
       {{"GET /health", route(200, std::string())}, {"GET /v1/models", route(200, openai_models({"other"}))}},
       {"GET /health", "GET /v1/models"},
       true,
       {"other"},
       false,
       std::nullopt},
      {"llama.cpp still loading its model",
       "llama.cpp",
       model,
       {{"GET /health", route(503, llama_loading)}, {"GET /v1/models", route(200, openai_models({model}))}},
       {"GET /health", "GET /v1/models"},
       true,
       {model},
       false,
       "Loading model"},
      {"llama.cpp with one model under its own alias answers for any name",
       "llama.cpp",
       model,
       {{"GET /health", route(200, Json{{"status", "ok"}})},
        {"GET /v1/models", route(200, openai_models({"qwen3.8-27b-q4_k_m.gguf"}))}},
       {"GET /health", "GET /v1/models"},
       true,
       {"qwen3.8-27b-q4_k_m.gguf"},
       true,
       std::nullopt},
      {"llama.cpp routing between models needs the name",
       "llama.cpp",
       model,
       {{"GET /health", route(200, Json{{"status", "ok"}})},
        {"GET /v1/models", route(200, openai_models({"a.gguf", "b.gguf"}))}},
       {"GET /health", "GET /v1/models"},
       true,
       {"a.gguf", "b.gguf"},
       false,
       std::nullopt},
      {"oMLX lists what it can load on demand",
       "omlx",
       "mlx-community/Qwen3.8-27B-4bit",
       {{"GET /health", route(200, Json{{"status", "healthy"}})},
        {"GET /v1/models", route(200, openai_models({"mlx-community/Qwen3.8-27B-4bit"}))}},
       {"GET /health", "GET /v1/models"},
       true,
       {"mlx-community/Qwen3.8-27B-4bit"},
       true,
       std::nullopt},
      {"LM Studio tells loaded models from downloaded ones",
       "lmstudio",
       model,
       {{"GET /api/v1/models", route(200, lmstudio_models)}},
       {"GET /api/v1/models"},
       true,
       {"qwen/qwen3.8-27b", "google/gemma-4-26b"},
       true,
       std::nullopt},
      {"LM Studio with the model downloaded but not loaded",
       "lmstudio",
       "google/gemma-4-26B",
       {{"GET /api/v1/models", route(200, lmstudio_models)}},
       {"GET /api/v1/models"},
       true,
       {"qwen/qwen3.8-27b", "google/gemma-4-26b"},
       false,
       std::nullopt},
      {"an older LM Studio without its own list",
       "lmstudio",
       model,
       {{"GET /v1/models", route(200, openai_models({model}))}},
       {"GET /api/v1/models", "GET /v1/models"},
       true,
       {model},
       true,
       std::nullopt},
      {"Unsloth, asked for no model",
       "unsloth",
       std::nullopt,
       {{"GET /v1/models", route(200, openai_models({"unsloth/gemma-3-27b-it-GGUF"}))}},
       {"GET /v1/models"},
       true,
       {"unsloth/gemma-3-27b-it-GGUF"},
       std::nullopt,
       std::nullopt},
      {"Unsloth refusing a missing key, with its reason",
       "unsloth",
       model,
       {{"GET /v1/models", route(401, Json{{"detail", "Invalid or missing API key"}})}},
       {"GET /v1/models"},
       true,
       {},
       std::nullopt,
       "Invalid or missing API key"},
      {"a refusal without a reason",
       "vllm",
       model,
       {{"GET /health", route(200, std::string())}, {"GET /v1/models", route(403, std::string("no"))}},
       {"GET /health", "GET /v1/models"},
       true,
       {},
       std::nullopt,
       "models request failed with status 403 Forbidden"},
      {"a model list that is not one",
       "vllm",
       model,
       {{"GET /health", route(200, std::string())}, {"GET /v1/models", route(200, std::string("<html>"))}},
       {"GET /health", "GET /v1/models"},
       true,
       {},
       std::nullopt,
       "error decoding response body"},
      {"an unhealthy server with no model list",
       "vllm",
       model,
       {{"GET /health", route(500, std::string())}},
       {"GET /health", "GET /v1/models"},
       true,
       {},
       false,
       "health check failed with status 500 Internal Server Error"},
  };
  // The traced cases show the rules. vLLM names compare without case. A llama.cpp server with one
  // model counts as loaded for any name, and with several it needs the exact name. LM Studio falls
  // back to /v1/models when /api/v1/models has no route. A failed health check still asks for the
  // list, yet reports not loaded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    // A server per case, so requests() holds only this case's traffic.
    GatewayTestServer case_server(case_dir.path());
    case_server.set_routes(c.routes);
    // No key is sent in these cases.
    auto result = probe_inference_server(ask(c.framework, case_server.origin(), c.model));
    EXPECT_EQ(paths(case_server), c.asked);
    EXPECT_EQ(result.reachable, c.reachable);
    EXPECT_EQ(result.models, c.models);
    EXPECT_EQ(result.model_loaded, c.loaded);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST_F(InferenceProbeTest, KeepsThePathPrefixAndSendsTheKeyAndAcceptHeaders) {
  // Both routes sit under /llm, so they are only hit if the probe keeps the base's path prefix.
  server.set_routes({{"GET /llm/health", route(200, std::string())},
                     {"GET /llm/v1/models", route(200, openai_models({"m"}))}});
  // The OpenAI base (…/v1), a trailing slash, a query and blanks around it all name the same server.
  auto result =
      probe_inference_server(ask("vllm", "  " + server.origin() + "/llm/v1/?x=1#top \t", "m", " rk-secret "));
  EXPECT_EQ(result.model_loaded, true);
  auto requests = server.requests();
  // Exactly two requests: the "/v1" of the base is dropped for the health path and kept for the
  // model list, and the query and fragment are gone.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/llm/health");
  EXPECT_EQ(requests[1]["path"], "/llm/v1/models");
  for (const auto& request : requests) {
    // The key is trimmed of its surrounding blanks before it goes into the bearer header.
    EXPECT_EQ(request["headers"]["authorization"], "Bearer rk-secret");
    EXPECT_EQ(request["headers"]["accept"], "application/json");
  }
  // to_json uses the key modelLoaded and writes a missing error as null.
  EXPECT_EQ(result.to_json(),
            Json::parse(R"({"reachable":true,"models":["m"],"modelLoaded":true,"error":null})"));
}

TEST_F(InferenceProbeTest, ABlankKeyOrModelCountsAsNone) {
  server.set_routes({{"GET /v1/models", route(200, openai_models({"m"}))}});
  // Blank strings for both model and key: the model yields a nullopt loaded state, the key no
  // authorization header.
  auto result = probe_inference_server(ask("unsloth", server.origin(), "  ", "  "));
  EXPECT_EQ(result.model_loaded, std::nullopt);
  EXPECT_FALSE(server.requests().at(0)["headers"].contains("authorization"));
}

TEST(InferenceProbe, ARefusingServerIsUnreachableWithTheClientsReason) {
  RefusingPort port;
  for (const char* framework : {"vllm", "unsloth", "lmstudio"}) {
    // The same connection failure is checked for a health-first framework (vllm) and for two that
    // start with a model list.
    auto result = probe_inference_server(ask(framework, port.origin(), "m"));
    EXPECT_FALSE(result.reachable) << framework;
    EXPECT_EQ(result.model_loaded, std::nullopt);
    ASSERT_TRUE(result.error) << framework;
    // Only the client's own wording is matched, since the rest of the message can vary.
    EXPECT_NE(result.error->find("Couldn't connect to server"), std::string::npos) << *result.error;
  }
}

TEST_F(InferenceProbeTest, AHangingServerIsGivenUpAtTheTimeLimit) {
  // A "hang" route accepts the request but never answers.
  server.set_routes({{"GET /health", {{"hang", true}}}, {"GET /v1/models", {{"hang", true}}}});
  InferenceProbeLimits limits;
  // total_timeout bounds the whole check, not each request: the health request spends all 1.2 s of
  // it.
  limits.total_timeout = std::chrono::milliseconds(1'200);
  auto result = probe_inference_server(ask("vllm", server.origin(), "m"), limits);
  EXPECT_FALSE(result.reachable);
  ASSERT_TRUE(result.error);
  EXPECT_NE(result.error->find("timed out"), std::string::npos) << *result.error;
  // One request used the whole time: the model list was never asked.
  EXPECT_EQ(paths(server), std::vector<std::string>{"GET /health"});
}

TEST_F(InferenceProbeTest, ASlowServerIsReadWithinTheLimitAndCutAtIt) {
  // A byte every 50 ms: the whole list arrives well within the limit.
  server.set_routes({{"GET /v1/models", {{"trickle", R"({"data":[{"id":"m"}]})"}, {"interval", 0.05}}}});
  // The 21-byte body at 50 ms a byte takes about a second under the default limits.
  auto result = probe_inference_server(ask("unsloth", server.origin(), "m"));
  EXPECT_EQ(result.to_json(),
            Json::parse(R"({"reachable":true,"models":["m"],"modelLoaded":true,"error":null})"));

  // A byte a second never stalls the exchange; the limit on the whole check ends it.
  server.set_routes({{"GET /v1/models", {{"trickle", R"({"data":[{"id":"m"}]})"}, {"interval", 1.0}}}});
  InferenceProbeLimits limits;
  limits.total_timeout = std::chrono::milliseconds(1'500);
  result = probe_inference_server(ask("unsloth", server.origin(), "m"), limits);
  // Unlike the hanging server, this one counts as reachable because it began to answer. The error
  // is the check's own out-of-time text, not a client timeout.
  EXPECT_TRUE(result.reachable);
  EXPECT_EQ(result.error, "the check ran out of time");
  EXPECT_EQ(result.model_loaded, std::nullopt);
}

TEST_F(InferenceProbeTest, TheCommandKeepsItsOwnFiveSecondLimit) {
  server.set_routes({{"GET /v1/models", {{"hang", true}}}});
  // The command wrapper takes no limits and applies its own five-second total, so this test lasts
  // about that long. It returns an expected-style value whose error() carries failures.
  auto answer = provider_probe_inference_server(ask("unsloth", server.origin(), "m"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["reachable"], false);
  EXPECT_NE((*answer)["error"].get<std::string>().find("timed out"), std::string::npos) << answer->dump();
}

TEST_F(InferenceProbeTest, AnOversizedAnswerIsRefused) {
  // 2,000 entries of about 46 bytes each make a body near 92 KB, far over 4,096 bytes.
  server.set_routes({{"GET /v1/models", route(200, openai_models(std::vector<std::string>(2'000, "x")))}});
  InferenceProbeLimits limits;
  limits.max_body_bytes = 4'096;
  auto result = probe_inference_server(ask("unsloth", server.origin(), "x"), limits);
  EXPECT_TRUE(result.reachable);
  // The limit is reported in KiB: 4,096 bytes reads as "4 KiB". No list is returned, though the
  // server was reached.
  EXPECT_EQ(result.error, "response body exceeds 4 KiB");
  EXPECT_TRUE(result.models.empty());

  // Within the size limit, the list itself is capped.
  limits.max_body_bytes = 1 << 20;
  // The 1 MiB limit admits the body, and max_models then cuts the list to its first 10 entries.
  // Since every id is "x", the model still counts as loaded.
  limits.max_models = 10;
  result = probe_inference_server(ask("unsloth", server.origin(), "x"), limits);
  EXPECT_EQ(result.models.size(), 10u);
  EXPECT_EQ(result.model_loaded, true);
}

TEST(InferenceProbe, ABaseThatIsNoURLOrAnUnknownFrameworkIsAnswered) {
  // Without a scheme the base does not parse as an absolute URL, and nothing is sent.
  auto result = probe_inference_server(ask("vllm", "127.0.0.1:8000"));
  EXPECT_FALSE(result.reachable);
  EXPECT_EQ(result.error, "relative URL without a base");
  result = probe_inference_server(ask("vllm", "ftp://127.0.0.1/"));
  EXPECT_FALSE(result.reachable);
  // The error names the health URL, showing that the path is appended before the unsupported
  // scheme is rejected.
  EXPECT_EQ(result.error, "builder error for url (ftp://127.0.0.1/health)");
  // Only the command wrapper refuses an unknown framework, answering with an error rather than a
  // probe result.
  auto answer = provider_probe_inference_server(ask("ollama", "http://127.0.0.1:1"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "unsupported inference framework");
}

}  // namespace
}  // namespace orvane::inference
