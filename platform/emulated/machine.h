// The emulated machine behind the platform seam: one process-wide simulated
// computer that tests and the simulator configure before they start the
// applet, and inspect afterwards. Not thread-safe for configuration: set it
// up before any probe thread runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace emu {

enum class ClockMode { real, virtualTime };

enum class DriverState { present, absent, unopenable };

enum class HandleKind { registryKey, module, deviceSet, device, thread, event };

struct CpuidLeaves {
  std::map<std::uint32_t, platform::CpuidOutput> leaves;  // missing leaf: zeros
  std::set<std::uint32_t> faulting;                       // faults inside a guard
};

struct ProcessorModel {
  CpuidLeaves cpuid;
};

// One driver request as the emulated EZRTools device received it.
struct DriverRequest {
  std::uint32_t code = 0;
  std::uint32_t inSize = 0;
  std::uint32_t outSize = 0;
  std::vector<std::uint8_t> inBytes;   // the input buffer as sent
  std::vector<std::uint8_t> outBytes;  // the output buffer after the answer
  bool accepted = false;
};

struct PciAddress {
  std::uint8_t bus, device, function, offset;
  auto operator<=>(const PciAddress&) const = default;
};

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  std::uint32_t style;
};

class Machine {
 public:
  // ---- Processors
  std::vector<ProcessorModel> processors{1};  // logical processor N is index N - 1
  std::uint32_t processMask = 0x1;
  std::uint32_t systemMask = 0x1;
  bool cpuidPresent = true;

  // Gives every processor the same answer for `leaf`.
  void setCpuidAll(std::uint32_t leaf, platform::CpuidOutput out);
  // Resizes to `count` processors, copying processor 1's leaves, and sets both
  // masks to all of them.
  void setProcessorCount(std::uint32_t count);

  // ---- Hardware registers behind the driver
  std::map<std::uint32_t, std::uint64_t> msrs;      // missing: 0
  std::map<PciAddress, std::uint32_t> pciConfig;  // missing: 0 (32-bit registers)
  DriverState driver = DriverState::present;
  std::vector<DriverRequest> driverRequests;

  // ---- Registry: HKLM key path (case-insensitive) to its default value bytes.
  // A key present with no value is an empty optional.
  std::map<std::string, std::optional<std::vector<std::uint8_t>>> registry;
  void setRegistryString(const std::string& keyPath, const std::string& value);  // adds a NUL

  // ---- Console and message boxes
  std::string capturedOut;      // everything printOut wrote
  bool echoOut = true;          // also write it to the real standard output
  bool echoOutToStderr = false; // ... or to standard error (for death tests)
  std::string scriptedIn;       // readInChar takes from here; -1 when empty
  std::vector<MessageBoxRecord> messageBoxes;
  std::function<void(const MessageBoxRecord&)> onMessageBox;  // optional observer

  // ---- Clock
  ClockMode clockMode = ClockMode::real;
  std::vector<std::uint32_t> pauses;  // every pause() in order, in ms
  std::uint64_t nowMs() const;
  void advance(std::uint64_t ms);  // virtual time only

  // ---- Handles: counts of what was opened and closed, by kind.
  std::uint64_t opened(HandleKind kind) const;
  std::uint64_t closed(HandleKind kind) const;
  std::uint64_t openHandles() const;  // opened - closed, all kinds

  // Back to a fresh machine: one processor, no registry, no CPUID leaves,
  // driver present, real clock, empty logs and counts.
  void reset();

  // Backend internals use these.
  platform::Handle newHandle(HandleKind kind);
  bool releaseHandle(platform::Handle handle, HandleKind kind);
  std::optional<HandleKind> kindOf(platform::Handle handle) const;

 private:
  struct Impl;
  Impl& impl() const;
};

// The process-wide machine.
Machine& machine();

// The logical processor (from 1) that the calling thread runs on: the one its
// affinity pins it to, and for other threads the lowest of the process mask.
std::uint32_t currentProcessor();

}  // namespace emu
