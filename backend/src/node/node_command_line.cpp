#include "node/node_command_line.h"

#include <cstdio>

#include "core/translation.h"

namespace orvane::node {
namespace {

void write_to(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int usage_error(const std::string& problem) {
  write_to(stderr, "orvane node: " + problem + "\n\n" + node_usage());
  return kExitUsage;
}

}  // namespace

std::string node_usage() {
  return tr(
      "Usage: orvane node COMMAND [OPTION]...\n"
      "Runs and manages the provider node on this machine without a window.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help and exit\n");
}

int run_node_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error(tr("a command is required"));
  const std::string& command = args.front();
  if (command == "--help" || command == "-h") {
    write_to(stdout, node_usage());
    return kExitSuccess;
  }
  if (command.starts_with("-")) return usage_error(fill(tr("unknown option %s"), {command}));
  return usage_error(fill(tr("unknown command %s"), {command}));
}

}  // namespace orvane::node
