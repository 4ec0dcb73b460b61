#pragma once

#include <string_view>

// A seam for tests: a step that must survive an exception calls fault_point("name") where one could arise.
// Nothing installs a handler outside the tests, so the call does nothing there; a test installs one that
// throws at the named point to show the step survives it.
namespace orvane {

using FaultHandler = void (*)(std::string_view point);

// Tests only. `nullptr` removes the handler.
void set_fault_handler(FaultHandler handler);

// Any thread.
void fault_point(std::string_view point);

}  // namespace orvane
