// The gateway client: endpoint derivation, decoding and normalisation of the catalog, the version check, and
// both commands against real loopback servers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "gateway/endpoint_url.h"
#include "gateway/gateway_error.h"
#include "gateway/https_client.h"
#include "gateway/model_catalog.h"
#include "gateway/version_check.h"
#include "gateway_test_server.h"

namespace orvane::gateway {
namespace {

using orvane::testing::GatewayTestServer;
using orvane::testing::TempDir;

// ---- Endpoint derivation ----

TEST(EndpointUrl, KeepsSchemeUserinfoHostAndPortOnly) {
  struct Case {
    const char* base;
    const char* endpoint;
  } cases[] = {
      {"https://gw.example.com", "https://gw.example.com/platform/v1/models"},
      {"https://gw.example.com/", "https://gw.example.com/platform/v1/models"},
      {" \t https://gw.example.com/a/b/?q=1&r=2#frag \u3000", "https://gw.example.com/platform/v1/models"},
      {"HTTPS://GW.Example.COM:443/x", "https://gw.example.com/platform/v1/models"},
      {"http://gw.example.com:80", "http://gw.example.com/platform/v1/models"},
      {"http://user:p%40ss@127.0.0.1:8080/x", "http://user:p%40ss@127.0.0.1:8080/platform/v1/models"},
      {"https://b\u00fccher.example", "https://xn--bcher-kva.example/platform/v1/models"},
      {"http://0x7f.1:9/", "http://127.0.0.1:9/platform/v1/models"},
      {"http://[0:0::1]:9000?x", "http://[::1]:9000/platform/v1/models"},
      {"ftp://files.example/pub", "ftp://files.example/platform/v1/models"},
      {"mailto:someone", "mailto:/platform/v1/models"},
  };
  for (const auto& c : cases) {
    auto endpoint = provider_control_endpoint_url(c.base, kModelCatalogPath);
    ASSERT_TRUE(endpoint) << c.base << ": " << endpoint.error();
    EXPECT_EQ(*endpoint, c.endpoint) << c.base;
  }
}

TEST(EndpointUrl, ParserMessages) {
  struct Case {
    const char* base;
    const char* error;
  } cases[] = {
      {"", "relative URL without a base"},
      {"   ", "relative URL without a base"},
      {"gw.example.com", "relative URL without a base"},
      {"/platform", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://user@/", "empty host"},
      {"https://gw.example.com:65536", "invalid port number"},
      {"https://gw.example.com:8o", "invalid port number"},
      {"http://1.2.3.256", "invalid IPv4 address"},
      {"http://0x100000000", "invalid IPv4 address"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]", "invalid IPv6 address"},
      {"http://gw example.com", "invalid domain character"},
      {"http://gw%25.example", "invalid domain character"},
      {"http://xn--a.\u00df", "invalid international domain name"},
      {"http://\u00ad/", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    auto endpoint = provider_control_endpoint_url(c.base, kDesktopVersionCheckPath);
    ASSERT_FALSE(endpoint) << c.base << " gave " << *endpoint;
    EXPECT_EQ(endpoint.error(), c.error) << c.base;
  }
}

// ---- Decoding and normalisation ----

Json normalized(std::string_view body) {
  auto decoded = decode_gateway_models_response(body);
  EXPECT_TRUE(decoded) << body;
  Json out = Json::array();
  if (!decoded) return out;
  for (const auto& item : normalize_gateway_model_catalog(*decoded)) out.push_back(item.to_json());
  return out;
}

// One item per rule, in the body's order.
constexpr std::string_view kRichItems = R"([
  {"model_code": "  alpha  ", "modelCode": "ignored", "id": "ignored",
   "huggingface_model_ids": ["a", "  a  ", "", "b"], "huggingfaceModelIds": ["b", "c"],
   "runtime_model_mappings": {"VLLM": ["", "  org/alpha  "], "empty": "", "blank list": ["  "], " ": "x",
                              "llama.cpp": "snake"},
   "runtimeModelMappings": {"llama.cpp": "camel", "LMStudio": " lm/alpha "},
   "runtime_model_options": {"Ollama ": [["A", "id1"], ["B", "id1"], ["", "id2"], [" C ", " id3 "]],
                             "none": [["x", " "]]},
   "runtimeModelOptions": {"Ollama ": [["Z", "z"]], "vllm": [["V", "v"]]},
   "extra": {"anything": [1, 2, 3]}},
  {"model_code": "   ", "id": "dropped-not-read-under-id"},
  {"model_code": null, "id": "  beta "},
  {"modelCode": "alpha"},
  {"modelCode": " alpha"},
  {"id": null},
  {"modelCode": "Alpha"}
])";

TEST(ModelCatalogNormalization, RichFixture) {
  Json expected = Json::parse(R"([
    {"modelCode": "alpha",
     "huggingfaceModelIds": ["a", "b", "c"],
     "runtimeModelMappings": {"vllm": "org/alpha", "llama.cpp": "snake", "lmstudio": "lm/alpha"},
     "runtimeModelOptions": {"ollama": [["A", "id1"], ["C", "id3"]], "vllm": [["V", "v"]]}},
    {"modelCode": "beta", "huggingfaceModelIds": [], "runtimeModelMappings": {}, "runtimeModelOptions": {}},
    {"modelCode": "Alpha", "huggingfaceModelIds": [], "runtimeModelMappings": {}, "runtimeModelOptions": {}}
  ])");
  EXPECT_EQ(normalized(kRichItems), expected);
  // The envelope gives the same list and ignores its other members.
  std::string envelope = R"({"code": 0, "data": )" + std::string(kRichItems) + R"(, "message": "ok"})";
  EXPECT_EQ(normalized(envelope), expected);
  // Member order on the wire.
  EXPECT_EQ(normalized(kRichItems)[0].dump().substr(0, 40), R"({"modelCode":"alpha","huggingfaceModelId)");
}

TEST(ModelCatalogNormalization, ClashingFrameworkKeysKeepOneValue) {
  Json out = normalized(R"([{"id": "m", "runtime_model_mappings": {"VLLM": "one", " vllm": "two"}}])");
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0]["runtimeModelMappings"].size(), 1u);
  std::string value = out[0]["runtimeModelMappings"]["vllm"];
  EXPECT_TRUE(value == "one" || value == "two") << value;
}

TEST(ModelCatalogNormalization, EmptyResults) {
  EXPECT_EQ(normalized("[]"), Json::array());
  EXPECT_EQ(normalized(R"({"data": []})"), Json::array());
  EXPECT_EQ(normalized(R"([{"model_code": ""}, {"id": null}, {}])"), Json::array());
}

TEST(ModelCatalogDecoding, UndecodableBodies) {
  const char* bodies[] = {
      "",
      "not json",
      R"({"models": [{"id": "a"}]})",
      R"({"data": null})",
      R"({"data": {"id": "a"}})",
      R"([{"id": "a"}] trailing)",
      R"([{"id": "a"}]])",
      "\"a\"",
      "[1]",
      R"([{"model_code": 7}])",
      R"([{"modelCode": true}])",
      R"([{"id": ["a"]}])",
      R"([{"id": "a", "huggingface_model_ids": null}])",
      R"([{"id": "a", "huggingfaceModelIds": [1]}])",
      R"([{"id": "a", "runtime_model_mappings": null}])",
      R"([{"id": "a", "runtime_model_mappings": {"vllm": 5}}])",
      R"([{"id": "a", "runtimeModelMappings": {"vllm": null}}])",
      R"([{"id": "a", "runtime_model_mappings": {"vllm": {"x": "y"}}}])",
      R"([{"id": "a", "runtime_model_mappings": {"vllm": ["x", 1]}}])",
      R"([{"id": "a", "runtime_model_options": {"vllm": [["a", "b", "c"]]}}])",
      R"([{"id": "a", "runtime_model_options": {"vllm": [["a"]]}}])",
      R"([{"id": "a", "runtimeModelOptions": {"vllm": ["a", "b"]}}])",
      R"([{"id": "a", "runtime_model_options": {"vllm": null}}])",
      R"([{"id": "good"}, {"id": 1}])",
  };
  for (const char* body : bodies) {
    auto decoded = decode_gateway_models_response(body);
    ASSERT_FALSE(decoded) << body;
    EXPECT_EQ(decoded.error(), "error decoding response body") << body;
  }
  EXPECT_TRUE(decode_gateway_models_response(" \n[{\"id\": \"a\"}]\r\n\t "));
}

constexpr std::string_view kVersionPayload =
    R"({"component": "desktop", "current_version": " 0.6.2 ", "minimum_version": "0.7.0",
        "min_provider_version": "", "upgrade_required": true, "force_upgrade": false,
        "download_url": "https://www.example/dl", "extra": 1})";

TEST(DesktopVersionDecoding, ResultInCamelCaseAndOrder) {
  auto result =
      decode_desktop_version_check_response(R"({"code": 0, "data": )" + std::string(kVersionPayload) + "}");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json_text(result->to_json()),
            R"({"component":"desktop","currentVersion":" 0.6.2 ","minimumVersion":"0.7.0",)"
            R"("minProviderVersion":"","upgradeRequired":true,"forceUpgrade":false,)"
            R"("downloadUrl":"https://www.example/dl"})");
}

TEST(DesktopVersionDecoding, UndecodableBodies) {
  const std::string full = R"({"data": )" + std::string(kVersionPayload) + "}";
  std::vector<std::string> bodies = {
      "",
      "{}",
      R"({"data": null})",
      R"({"data": []})",
      std::string(kVersionPayload),
      full + " x",
      R"({"data": {"component": "desktop", "currentVersion": "0.6.2", "minimumVersion": "0.7.0",
          "minProviderVersion": "", "upgradeRequired": true, "forceUpgrade": false, "downloadUrl": "u"}})",
  };
  // Each member missing, null, or of the wrong type.
  for (const char* key : {"component", "current_version", "minimum_version", "min_provider_version",
                          "upgrade_required", "force_upgrade", "download_url"}) {
    Json payload = Json::parse(kVersionPayload);
    Json wrong = payload[key].is_boolean() ? Json("true") : Json(false);
    payload.erase(key);
    bodies.push_back(to_json_text(Json{{"data", payload}}));
    payload[key] = nullptr;
    bodies.push_back(to_json_text(Json{{"data", payload}}));
    payload[key] = wrong;
    bodies.push_back(to_json_text(Json{{"data", payload}}));
  }
  for (const auto& body : bodies) {
    auto result = decode_desktop_version_check_response(body);
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error(), "error decoding response body") << body;
  }
}

TEST(HttpsClient, StatusTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

// ---- Against loopback servers ----

class GatewayNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback only: no proxy from the surroundings may take these requests elsewhere.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
  }

  static ProviderModelCatalogRequest catalog_request(std::string base) {
    return ProviderModelCatalogRequest{std::move(base)};
  }

  // Short limits so that a stalled server fails the call quickly.
  HttpsClientOptions quick{.connect_timeout = std::chrono::milliseconds(5000),
                           .stall_timeout = std::chrono::milliseconds(500)};
  TempDir dir;
  GatewayTestServer server{dir.path()};
};

constexpr std::string_view kCatalogBody =
    R"([{"model_code": "m1", "huggingface_model_ids": ["org/m1"], "runtime_model_mappings": {"VLLM": "org/m1"}},
        {"modelCode": "m2"}])";

TEST_F(GatewayNetworkTest, CatalogBothShapesGiveTheSameModels) {
  Json expected = Json::parse(R"({"models": [
    {"modelCode": "m1", "huggingfaceModelIds": ["org/m1"], "runtimeModelMappings": {"vllm": "org/m1"},
     "runtimeModelOptions": {}},
    {"modelCode": "m2", "huggingfaceModelIds": [], "runtimeModelMappings": {}, "runtimeModelOptions": {}}]})");
  std::string envelope = R"({"data": )" + std::string(kCatalogBody) + R"(, "total": 2})";
  for (const std::string& body : {std::string(kCatalogBody), envelope}) {
    server.set_routes({{"GET /platform/v1/models",
                        {{"status", 200}, {"body", body}, {"headers", {{"content-type", "text/plain"}}}}}});
    auto result = fetch_model_catalog(catalog_request(server.origin() + "/api/base/?page=2#top"), quick);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, expected);
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["path"], "/platform/v1/models");
    EXPECT_EQ(request["headers"]["accept"], "application/json");
    EXPECT_FALSE(request["headers"].contains("authorization"));
    EXPECT_FALSE(request["headers"].contains("content-type"));
    EXPECT_EQ(request["body"], "");
  }
}

TEST_F(GatewayNetworkTest, CatalogFailuresAfterTheAnswer) {
  struct Case {
    Json route;
    std::string error;
    GatewayError code;
  } cases[] = {
      {{{"status", 404}, {"body", "nope"}},
       "model catalog request failed with status 404 Not Found",
       GatewayError::kHttpStatus},
      {{{"status", 500}, {"body", kCatalogBody}},
       "model catalog request failed with status 500 Internal Server Error",
       GatewayError::kHttpStatus},
      {{{"status", 599}},
       "model catalog request failed with status 599 <unknown status code>",
       GatewayError::kHttpStatus},
      {{{"status", 304}},
       "model catalog request failed with status 304 Not Modified",
       GatewayError::kHttpStatus},
      {{{"status", 200}, {"body", std::string(kCatalogBody) + " {}"}},
       "error decoding response body",
       GatewayError::kUndecodableBody},
      {{{"status", 200}, {"body", R"({"items": [{"id": "a"}]})"}},
       "error decoding response body",
       GatewayError::kUndecodableBody},
      {{{"status", 200}, {"body", R"([{"id": "a", "huggingface_model_ids": null}])"}},
       "error decoding response body",
       GatewayError::kUndecodableBody},
      {{{"status", 200}, {"body", "[]"}}, "model catalog is empty", GatewayError::kEmptyCatalog},
      {{{"status", 200}, {"body", R"({"data": [{"model_code": " "}, {"id": null}]})"}},
       "model catalog is empty",
       GatewayError::kEmptyCatalog},
      // The head arrives, the body is cut short.
      {{{"raw", "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n[{\"id\": \"a\"}"}},
       "error decoding response body",
       GatewayError::kUndecodableBody},
      // The head arrives, then the body stalls: the status decides first.
      {{{"raw", "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n[{"}, {"hang", true}},
       "error decoding response body",
       GatewayError::kUndecodableBody},
      {{{"raw", "HTTP/1.1 503 Service Unavailable\r\ncontent-length: 100\r\n\r\n{"}, {"hang", true}},
       "model catalog request failed with status 503 Service Unavailable",
       GatewayError::kHttpStatus},
  };
  for (const auto& c : cases) {
    server.set_routes({{"GET /platform/v1/models", c.route}});
    auto result = fetch_model_catalog(catalog_request(server.origin()), quick);
    ASSERT_FALSE(result) << c.route.dump();
    EXPECT_EQ(result.error(), c.error) << c.route.dump();
    EXPECT_EQ(result.error_code(), c.code) << c.route.dump();
  }
}

TEST(HttpsClient, BodyLimitTexts) {
  EXPECT_EQ(body_too_large_text(kDefaultMaxBodyBytes), "response body exceeds 16 MiB");
  EXPECT_EQ(body_too_large_text(2048), "response body exceeds 2 KiB");
  EXPECT_EQ(body_too_large_text(1000), "response body exceeds 1000 bytes");
}

TEST_F(GatewayNetworkTest, BodiesOverTheLimitAreRefused) {
  HttpsClientOptions small = quick;
  small.max_body_bytes = 1024;
  const std::string padded = "[" + std::string(2000, ' ') + R"({"id": "a"}])";
  struct Case {
    Json route;
    std::string error;
  } cases[] = {
      {{{"status", 200}, {"body", padded}}, "response body exceeds 1 KiB"},
      {{{"stream", 4096}, {"length", false}}, "response body exceeds 1 KiB"},
      {{{"stream", 1024}, {"length", false}},
       "error decoding response body"},  // at the limit: read, then decoded
      {{{"status", 500}, {"body", padded}},
       "model catalog request failed with status 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    server.set_routes({{"GET /platform/v1/models", c.route}});
    auto result = fetch_model_catalog(catalog_request(server.origin()), small);
    ASSERT_FALSE(result) << c.route.dump();
    EXPECT_EQ(result.error(), c.error) << c.route.dump();
  }
  // Within the limit the same body is read as usual.
  server.set_routes({{"GET /platform/v1/models", {{"status", 200}, {"body", padded}}}});
  small.max_body_bytes = padded.size();
  EXPECT_TRUE(fetch_model_catalog(catalog_request(server.origin()), small));
}

TEST_F(GatewayNetworkTest, AbandonedCallsEndWithoutWaitingForTheGateway) {
  server.set_routes({{"GET /platform/v1/models", {{"hang", true}}}});
  HttpsClientOptions patient;  // the real stall limit: only the abandonment can end the call soon
  std::atomic<bool> given_up{false};
  patient.abandoned = [&] { return given_up.load(); };
  auto call = std::async(std::launch::async,
                         [&] { return fetch_model_catalog(catalog_request(server.origin()), patient); });
  for (int i = 0; i < 1000 && server.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.requests().size(), 1u);
  given_up = true;
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto result = call.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "error sending request for url (" + server.origin() + "/platform/v1/models)");
}

TEST_F(GatewayNetworkTest, RedirectsAreFollowedButNotForever) {
  server.set_routes({
      {"GET /platform/v1/models", {{"status", 302}, {"headers", {{"location", "/moved/once"}}}}},
      {"GET /moved/once", {{"status", 301}, {"headers", {{"location", server.origin() + "/moved/twice"}}}}},
      {"GET /moved/twice", {{"status", 200}, {"body", kCatalogBody}}},
  });
  auto result = fetch_model_catalog(catalog_request(server.origin()), quick);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["models"].size(), 2u);

  server.set_routes(
      {{"GET /platform/v1/models", {{"status", 307}, {"headers", {{"location", "/platform/v1/models"}}}}}});
  result = fetch_model_catalog(catalog_request(server.origin()), quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "error sending request for url (" + server.origin() + "/platform/v1/models)");
  // The first request and ten redirects, then the client gives up.
  EXPECT_EQ(server.requests().size(), 3u + 11u);
}

TEST_F(GatewayNetworkTest, TransportFailures) {
  // A server that accepts the request and never answers is abandoned once nothing arrives for a while.
  server.set_routes({{"GET /platform/v1/models", {{"hang", true}}}});
  auto result = fetch_model_catalog(catalog_request(server.origin() + "/"), quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "error sending request for url (" + server.origin() + "/platform/v1/models)");
  EXPECT_EQ(result.error_code(), GatewayError::kSendFailed);

  // Nobody listens.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(probe);
  std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  result = fetch_model_catalog(catalog_request(closed), quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "error sending request for url (" + closed + "/platform/v1/models)");
  EXPECT_EQ(result.error_code(), GatewayError::kSendFailed);

  // Parses, but the client only speaks HTTP and HTTPS.
  result = fetch_model_catalog(catalog_request("ftp://127.0.0.1:" + std::to_string(server.port())), quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "builder error for url (ftp://127.0.0.1:" + std::to_string(server.port()) +
                                "/platform/v1/models)");
  EXPECT_EQ(result.error_code(), GatewayError::kInvalidUrl);

  // Parser messages come through unchanged.
  result = fetch_model_catalog(catalog_request("127.0.0.1"), quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "relative URL without a base");
  EXPECT_EQ(result.error_code(), GatewayError::kInvalidUrl);
}

TEST_F(GatewayNetworkTest, UntrustedCertificateFails) {
  auto tls = orvane::testing::make_untrusted_certificate(dir.path());
  TempDir tls_dir;
  GatewayTestServer https_server(tls_dir.path(), &tls);
  https_server.set_routes({{"GET /platform/v1/models", {{"status", 200}, {"body", kCatalogBody}}}});
  auto result = fetch_model_catalog(catalog_request(https_server.origin("https")), quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "error sending request for url (" + https_server.origin("https") + "/platform/v1/models)");

  ProviderDesktopVersionCheckRequest request{https_server.origin("https"), "0.6.2"};
  auto version = check_desktop_version(request, quick);
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error(), "error sending request for url (" + https_server.origin("https") +
                                 "/provider/v1/desktop/version/check)");
  // No request got past the handshake.
  EXPECT_TRUE(https_server.requests().empty());
}

TEST_F(GatewayNetworkTest, DefaultOriginWhenNoBaseIsGiven) {
  // The loopback server stands in as the proxy from the environment, so the default origin is seen without
  // leaving this machine; it refuses the tunnel.
  setenv("https_proxy", server.origin().c_str(), 1);
  for (const auto& request : std::vector<std::optional<ProviderModelCatalogRequest>>{
           std::nullopt, ProviderModelCatalogRequest{}, ProviderModelCatalogRequest{" \t\u3000 "}}) {
    auto result = fetch_model_catalog(request, quick);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "error sending request for url (https://gateway.quenra.example/platform/v1/models)");
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["method"], "CONNECT");
    EXPECT_EQ(request["path"], "gateway.quenra.example:443");
  }
}

TEST_F(GatewayNetworkTest, VersionCheckSendsTheVersionAndPassesTheVerdict) {
  server.set_routes({{"POST /provider/v1/desktop/version/check",
                      {{"status", 200}, {"body", R"({"data": )" + std::string(kVersionPayload) + "}"}}}});
  ProviderDesktopVersionCheckRequest request{"  " + server.origin() + "/base/path?x=1#y ", " 0.6.2 "};
  auto result = check_desktop_version(request, quick);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json_text(*result),
            R"({"component":"desktop","currentVersion":" 0.6.2 ","minimumVersion":"0.7.0",)"
            R"("minProviderVersion":"","upgradeRequired":true,"forceUpgrade":false,)"
            R"("downloadUrl":"https://www.example/dl"})");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/provider/v1/desktop/version/check");
  EXPECT_EQ(requests[0]["headers"]["accept"], "application/json");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
  EXPECT_EQ(Json::parse(requests[0]["body"].get<std::string>()), Json({{"desktop_version", " 0.6.2 "}}));
}

TEST_F(GatewayNetworkTest, VersionCheckFailures) {
  ProviderDesktopVersionCheckRequest request{server.origin(), "0.6.2"};
  struct Case {
    Json route;
    std::string error;
  } cases[] = {
      {{{"status", 500}, {"body", "{}"}},
       "desktop version check failed with status 500 Internal Server Error"},
      {{{"status", 404}}, "desktop version check failed with status 404 Not Found"},
      {{{"status", 222}}, "error decoding response body"},
      {{{"status", 200}, {"body", R"({"data": null})"}}, "error decoding response body"},
      {{{"status", 200}, {"body", std::string(kVersionPayload)}}, "error decoding response body"},
      {{{"status", 200}, {"body", R"({"data": {"component": "desktop"}})"}}, "error decoding response body"},
  };
  for (const auto& c : cases) {
    server.set_routes({{"POST /provider/v1/desktop/version/check", c.route}});
    auto result = check_desktop_version(request, quick);
    ASSERT_FALSE(result) << c.route.dump();
    EXPECT_EQ(result.error(), c.error) << c.route.dump();
  }

  server.set_routes({{"POST /provider/v1/desktop/version/check", {{"hang", true}}}});
  auto result = check_desktop_version(request, quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "error sending request for url (" + server.origin() + "/provider/v1/desktop/version/check)");

  for (const char* base : {"", "  ", "127.0.0.1:8080"}) {
    result = check_desktop_version({base, "0.6.2"}, quick);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "relative URL without a base");
  }
  result = check_desktop_version({"http://127.0.0.1:99999", "0.6.2"}, quick);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invalid port number");
}

// ---- Both commands through the harness ----

TEST_F(GatewayNetworkTest, HarnessRunsBothCommands) {
  server.set_routes({
      {"GET /platform/v1/models",
       {{"status", 200}, {"body", R"({"data": )" + std::string(kCatalogBody) + "}"}}},
      {"POST /provider/v1/desktop/version/check",
       {{"status", 200}, {"body", R"({"data": )" + std::string(kVersionPayload) + "}"}}},
  });
  std::filesystem::path input = dir.path() / "stdin.jsonl", output = dir.path() / "stdout.jsonl";
  {
    std::ofstream in(input);
    in << to_json_text(Json{{"id", 1},
                            {"cmd", "provider_model_catalog"},
                            {"args", {{"request", {{"gatewayBaseUrl", server.origin() + "/x?y"}}}}}})
       << "\n"
       << to_json_text(Json{
              {"id", 2},
              {"cmd", "provider_check_desktop_version"},
              {"args", {{"request", {{"providerBaseUrl", server.origin()}, {"desktopVersion", "0.6.2"}}}}}})
       << "\n"
       << to_json_text(
              Json{{"id", 3},
                   {"cmd", "provider_check_desktop_version"},
                   {"args", {{"request", {{"providerBaseUrl", "nope"}, {"desktopVersion", "0.6.2"}}}}}})
       << "\n";
  }
  std::string command = std::string(ORVANE_BIN_DIR) + "/provider-harness --data-dir '" + dir.path().string() +
                        "' < '" + input.string() + "' > '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  std::map<int, Json> answers;
  std::ifstream out(output);
  for (std::string line; std::getline(out, line);) {
    Json reply = Json::parse(line);
    if (reply.contains("id")) answers[reply["id"].get<int>()] = reply;
  }
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
  EXPECT_EQ(answers[1]["ok"]["models"].size(), 2u);
  EXPECT_EQ(answers[1]["ok"]["models"][0]["runtimeModelMappings"], Json({{"vllm", "org/m1"}}));
  ASSERT_TRUE(answers[2].contains("ok")) << answers[2].dump();
  EXPECT_EQ(answers[2]["ok"]["minimumVersion"], "0.7.0");
  EXPECT_EQ(answers[2]["ok"]["upgradeRequired"], true);
  EXPECT_EQ(answers[3], Json({{"id", 3}, {"err", "relative URL without a base"}}));
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace orvane::gateway
