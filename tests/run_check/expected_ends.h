// What the program's start-up failures must leave, whatever the simulator
// does: the Windows runs hold each such end to it as well as to the
// simulator's run, so that a fault both share still fails them.
#pragma once

#include <string>

#include "tests/run_check/run_records.h"

namespace run_check {

enum class Refusal { driver, vendor, family };

// Empty when `run` ends as that refusal must: the box (when one was read)
// with its caption, text and OK alone, shown while the display is open; then
// closed, disconnected and de-initialised, every call accepted; no frame, no
// output, status 0. The vendor refusal reads no register (when the driver's
// log is there). Else the first fault in words.
std::string refusalFault(const RunRecords& run, Refusal refusal);

// Empty when `run` ends as a start without an LCD manager must: its report of
// the failed first call with the system's text, then the prompt, status 1,
// and no call or frame reaching a manager.
std::string missingManagerFault(const RunRecords& run);

}  // namespace run_check
