// The test driver's request log, split into the parts the tests compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "standins/driver/driver_parameters.h"

struct LoggedRequest {
  std::uint32_t code = 0;
  std::uint32_t inLength = 0;
  std::uint32_t outLength = 0;
  std::vector<std::uint8_t> bytes;  // the input as the driver received it
  bool accepted = false;
};

// The "ioctl ..." entries of the log from entry `from` on, in order; other
// entries are skipped.
std::vector<LoggedRequest> loggedRequests(std::size_t from = 0);

// The log's entries of one kind ("open accepted", "close", ...), counted.
int countLogEntries(const std::string& entry);
