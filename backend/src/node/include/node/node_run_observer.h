#pragma once
// What `orvane node run` tells whoever watches the node's life, such as a service manager waiting for
// readiness. Every method does nothing unless a watcher overrides it.
#include <cstdint>
#include <string_view>

namespace orvane::node {

class NodeRunObserver {
 public:
  virtual ~NodeRunObserver() = default;
  // The run's thread. The agent started (the first time, and again after each restart).
  virtual void ready(std::uint32_t /*agent_pid*/) {}
  // The run's thread. One line saying what the node does now, on each change of its state.
  virtual void status(std::string_view /*line*/) {}
  // The run's thread. The node is being stopped on request.
  virtual void stopping() {}
};

}  // namespace orvane::node
