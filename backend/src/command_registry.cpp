#include "command_registry.h"

#include <memory>
#include <optional>

#include "core/decode.h"
#include "provider_process/commands.h"
#include "provider_process/requests.h"

namespace orvane {

namespace pp = provider_process;

namespace {

const Json kEmptyObject = Json::object();

CommandReply ok_reply(const Json& value) { return {true, to_json_text(value)}; }
CommandReply err_reply(std::string text) { return {false, std::move(text)}; }

CommandReply from_result(const Result<Json>& result) {
  return result ? ok_reply(*result) : err_reply(result.error());
}
CommandReply from_result(const Result<void>& result) {
  return result ? ok_reply(nullptr) : err_reply(result.error());
}

std::string invalid_args(const std::string& command, std::string_view key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

// Looks up a page-sent argument; `nullptr` when the key is missing.
const Json* find_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

CommandRegistry::CommandRegistry(const App& app, pp::ProviderProcessState& state, WorkerPool& pool,
                                 CredentialStore* credentials)
    : app_(app), state_(state), pool_(pool), credentials_(credentials) {}

void CommandRegistry::dispatch(const std::string& name, const Json* args_or_null, ReplyFn reply) {
  const Json& args = args_or_null != nullptr ? *args_or_null : kEmptyObject;

  // Takes a required page-sent argument and decodes it; on failure answers and yields nothing.
  auto take = [&](std::string_view key,
                  auto decoder) -> std::optional<std::remove_cvref_t<decltype(decoder(args).value())>> {
    const Json* value = find_arg(args, key);
    if (value == nullptr) {
      reply(err_reply(
          invalid_args(name, key, "command " + name + " missing required key " + std::string(key))));
      return std::nullopt;
    }
    auto decoded = decoder(*value);
    if (!decoded) {
      reply(err_reply(invalid_args(name, key, decoded.error())));
      return std::nullopt;
    }
    return std::move(decoded).value();
  };

  if (name == "provider_default_node_name") {
    reply(ok_reply(pp::provider_default_node_name()));
  } else if (name == "provider_default_paths") {
    reply(from_result(pp::provider_default_paths(app_)));
  } else if (name == "provider_model_catalog") {
    std::optional<pp::ProviderModelCatalogRequest> request;
    if (const Json* value = find_arg(args, "request"); value != nullptr && !value->is_null()) {
      auto decoded = pp::decode_model_catalog_request(*value);
      if (!decoded) return reply(err_reply(invalid_args(name, "request", decoded.error())));
      request = std::move(decoded).value();
    }
    pool_.post([request = std::move(request), reply = std::move(reply)] {
      reply(from_result(pp::provider_model_catalog(request)));
    });
  } else if (name == "provider_check_desktop_version") {
    auto request = take("request", pp::decode_desktop_version_check_request);
    if (!request) return;
    pool_.post([request = std::move(*request), reply = std::move(reply)] {
      reply(from_result(pp::provider_check_desktop_version(request)));
    });
  } else if (name == "open_external_url") {
    auto url = take("url", decode::as_string);
    if (!url) return;
    reply(from_result(pp::open_external_url(*url)));
  } else if (name == "provider_run_command") {
    auto request = take("request", pp::decode_command_request);
    if (!request) return;
    reply(from_result(pp::provider_run_command(app_, *request)));
  } else if (name == "provider_start") {
    auto request = take("request", pp::decode_start_request);
    if (!request) return;
    reply(from_result(pp::provider_start(app_, state_, *request)));
  } else if (name == "provider_stop") {
    auto request = take("request", pp::decode_stop_request);
    if (!request) return;
    reply(from_result(pp::provider_stop(app_, state_, *request)));
  } else if (name == "provider_process_snapshot") {
    reply(from_result(pp::provider_process_snapshot(state_)));
  } else if (name == "provider_set_log_stream_visible") {
    auto visible = take("visible", decode::as_bool);
    if (!visible) return;
    reply(from_result(pp::set_provider_log_stream_visible(app_, state_, *visible)));
  } else if (name == "provider_load_credentials") {
    pool_.post([store = credentials_, reply = std::move(reply)] {
      if (store == nullptr) return reply(err_reply("credential store is not available"));
      auto loaded = store->load();
      if (!loaded) return reply(err_reply(loaded.error()));
      reply(ok_reply(Json{{"apiKey", loaded->api_key}, {"runtimeApiKey", loaded->runtime_api_key}}));
    });
  } else if (name == "provider_store_credentials") {
    auto request = take("request", pp::decode_credentials);
    if (!request) return;
    pool_.post([store = credentials_, request = std::move(*request), reply = std::move(reply)] {
      if (store == nullptr) return reply(err_reply("credential store is not available"));
      reply(from_result(store->store(request)));
    });
  } else {
    reply(err_reply("Command " + name + " not found"));
  }
}

}  // namespace orvane
