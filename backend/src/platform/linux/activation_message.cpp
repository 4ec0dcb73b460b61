#include "activation_message.h"

#include "core/json.h"

namespace orvane::platform {
namespace {

constexpr std::string_view kHeader = "orvane-activate 1\n";

}  // namespace

std::string activation_message(const Activation& activation) {
  Json body{{"argv", activation.argv}, {"cwd", activation.cwd}};
  return std::string(kHeader) + to_json_text(body) + "\n";
}

std::optional<Activation> parse_activation_message(std::string_view message) {
  if (!message.starts_with(kHeader)) return std::nullopt;
  message.remove_prefix(kHeader.size());
  Json body = Json::parse(message.begin(), message.end(), nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return std::nullopt;
  auto argv = body.find("argv");
  auto cwd = body.find("cwd");
  if (argv == body.end() || !argv->is_array() || cwd == body.end() || !cwd->is_string()) return std::nullopt;
  Activation activation;
  for (const Json& arg : *argv) {
    if (!arg.is_string()) return std::nullopt;
    activation.argv.push_back(arg.get<std::string>());
  }
  activation.cwd = cwd->get<std::string>();
  return activation;
}

}  // namespace orvane::platform
