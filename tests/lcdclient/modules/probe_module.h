// A server module that answers every slot with a result the test chose and
// records each call's arguments, for checking what the client forwards.
#pragma once

#include <cstdint>
#include <vector>

namespace probe {

struct Call {
  int slot = -1;
  std::int32_t first = 0;   // the first number argument
  std::int32_t second = 0;  // the second number argument (enumerate)
  const void* pointer = nullptr;
  std::uint32_t word = 0;  // the update word
  bool operator==(const Call&) const = default;
};

struct State {
  std::uint32_t results[10] = {};
  bool tableOffered = true;  // false: "GetInterface" returns none
  std::vector<std::uint32_t> getInterfaceArguments;
  std::vector<Call> calls;
};

using StateEntryFn = State* (*)();
constexpr const char* kStateEntryName = "ProbeModuleState";

}  // namespace probe
