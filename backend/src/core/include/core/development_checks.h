#pragma once

namespace orvane {

// Whether this build checks the program's own rules as it runs (a method entered on the wrong thread, a
// signal handler that does not fit its signal): development builds (ORVANE_DEVELOPMENT) do, and a broken
// rule ends the process at once; release builds compile the checks out. Set for every target by
// orvane_core, so that all code sees one value.
inline constexpr bool kDevelopmentChecks = ORVANE_DEVELOPMENT_CHECKS != 0;

}  // namespace orvane
