/*
 * Builds the two desktop notices about the agent ending. One is for an end nobody asked for,
 * worded from the exit code or from a signal. The other is for automatic restarts given up, with
 * the restart count in a singular or plural sentence.
 */
#include "crash_notice.h"

#include <string>

#include "core/translation.h"

namespace orvane::agent {

DesktopNotice agent_crash_notice(std::optional<int> exit_code) {
  DesktopNotice notice;
  notice.title = tr("Provider node quit unexpectedly");
  // With no exit code the body says a signal ended the process; exit code 3, for example, gives
  // "Exit code 3.".
  notice.body = exit_code ? fill(tr("Exit code %s."), {std::to_string(*exit_code)})
                          : tr("The process was ended by a signal.");
  // Only the crash notice sets this; the give-up notice keeps the field's default.
  notice.only_when_unattended = true;
  return notice;
}

DesktopNotice restart_gave_up_notice(int restarts) {
  DesktopNotice notice;
  notice.title = tr("Automatic restart stopped");
  // trn gets both wordings and the count to choose between; the count is then filled in as text,
  // e.g. 1 gives "1 time", 4 gives "4 times".
  notice.body = fill(trn("The provider node crashed and was restarted %s time in 10 minutes. Check the log.",
                         "The provider node crashed and was restarted %s times in 10 minutes. Check the log.",
                         static_cast<unsigned long>(restarts)),
                     {std::to_string(restarts)});
  return notice;
}

}  // namespace orvane::agent
