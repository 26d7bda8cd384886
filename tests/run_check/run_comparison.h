// The simulator's run against a Windows run, record by record. Each function
// returns an empty string when they agree, else the first difference in
// words ("here": the simulator, "there": the Windows run).
#pragma once

#include <string>
#include <vector>

#include "tests/run_check/run_records.h"

namespace run_check {

// Line by line; a line the simulator took from a system message text
// (`systemTextLines`) stands for any non-empty line there: each system words
// its texts its own way.
std::string outputDifference(const std::string& ours, const std::string& theirs,
                             const std::vector<std::string>& systemTextLines);

// Record by record, or line by line (`what` names them in the message).
std::string sequenceDifference(const char* what, const std::vector<std::string>& ours,
                               const std::vector<std::string>& theirs);

std::string boxDifference(const BoxView& ours, const BoxView& theirs);

// The test driver's log without the bytes each request carried.
std::vector<std::string> comparableDriverLog(const std::vector<std::string>& lines);

}  // namespace run_check
