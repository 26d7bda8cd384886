// The emulated machine behind the platform seam: one process-wide simulated
// computer that tests and the simulator configure before they start the
// applet, and inspect afterwards. Not thread-safe for configuration: set it
// up before any probe thread runs. The backend itself (the platform::
// functions) is safe to call from a probe thread beside a blocked main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contracts/driver_requests.h"
#include "machine_profile/profile_reader.h"
#include "platform/platform.h"

namespace emulated {

// The machine's driver and configuration registers are a profile's.
using machine_profile::DriverState;
using machine_profile::PciAddress;

enum class ClockMode { real, virtualTime };

enum class HandleKind { registryKey, module, deviceSet, device, thread, event };
constexpr std::size_t kHandleKindCount = 6;

// "registryKey", "module", ... (for messages).
const char* handleKindName(HandleKind kind);

// A handle given back: closed, freed or destroyed by the call of its kind.
struct HandleRelease {
  HandleKind kind;
  platform::Handle handle;
  bool operator==(const HandleRelease&) const = default;
};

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
  platform::Handle device = platform::kNoHandle;  // the handle it came on
  bool validHandle = false;                       // an open device handle
  // A refused request's error, as the system gives it: 1 for a code the driver
  // does not serve, 87 for lengths or a read size it does not take, 6 for no
  // open device handle; 0 when answered (and where no rule of these says).
  std::uint32_t error = 0;
};

// One registry call with the arguments it was given and what it answered.
struct RegistryCall {
  enum class Op { open, query, close };
  Op op = Op::open;
  std::string subKey;                          // open
  std::uint32_t options = 0;                   // open
  std::uint32_t access = 0;                    // open
  std::uint32_t bufferSize = 0;                // query: the size offered (0 without a size)
  bool withBuffer = false;                     // query: a data buffer was given
  platform::Handle key = platform::kNoHandle;  // open: the key given out; else the argument
  std::uint32_t result = 0;                    // close: 0, or 6 for a key that was not open
};

// One CreateFileA call with its arguments.
struct DeviceOpenCall {
  std::string path;
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint32_t disposition = 0;
  std::uint32_t flags = 0;
  platform::Handle result = platform::kNoHandle;
  std::uint32_t error = 0;  // 0, 2 (no such path), 5 (access), 32 (sharing), 87
};

// One SetupDiGetClassDevsA call.
struct DeviceSetCall {
  platform::Guid interfaceClass{};
  std::uint32_t flags = 0;
};

// One FormatMessageA call.
struct MessageTextCall {
  std::uint32_t code = 0;
  std::uint32_t languageId = 0;
  bool found = false;
};

// Calls that a test can make fail, so that their callers' failure paths run.
// While a point is in Machine::failing, every such call fails.
enum class FailPoint {
  eventCreation,    // createManualResetEvent gives no handle
  threadCreation,   // createSuspendedThread gives no handle
  interfaceDetail,  // the detail query with a buffer fails (the size query still answers)
  allocation,       // allocateMemory gives nullptr
  threadResume,     // resumeThread fails (0xFFFFFFFF): the thread stays suspended
};

// One waitForObject call with its arguments and its outcome.
struct WaitCall {
  platform::Handle object = platform::kNoHandle;
  std::uint32_t limitMs = 0;
  std::uint32_t result = 0;
};

// One event on the standard streams, in the order they came: a printOut's
// text, or a readInChar and the character it gave (-1 at end of input).
struct ConsoleEvent {
  enum class Kind { output, read };
  Kind kind = Kind::output;
  std::string text;  // output
  int read = 0;      // read
};

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  std::uint32_t style;
  // What was open while the box showed: handles by kind (HandleKind's order).
  std::array<std::uint64_t, kHandleKindCount> openWhileShown{};
};

// Orders registry key paths without regard to ASCII case, as the registry does.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The device path of the emulated EZRTools device interface.
inline constexpr const char* kToolsDevicePath =
    "\\\\?\\root#ezrtools#0000#" EZR_TOOLS_INTERFACE_CLASS_TEXT;

// The path of the EZRTools interface of device instance `instance` ("0000"
// is the driver's own).
std::string toolsInterfacePath(const std::string& instance);

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- Processors
  std::vector<ProcessorModel> processors{1};  // logical processor N is index N - 1
  std::uint32_t processMask = 0x1;
  std::uint32_t systemMask = 0x1;
  bool cpuidPresent = true;  // false: cpuidAvailable() fails and CPUID itself faults

  // Gives every processor the same answer for `leaf`.
  void setCpuidAll(std::uint32_t leaf, platform::CpuidOutput out);
  // Gives processor `processor` (from 1) the answer for `leaf`.
  void setCpuid(std::uint32_t processor, std::uint32_t leaf, platform::CpuidOutput out);
  // Makes `leaf` fault on every processor.
  void setCpuidFaultAll(std::uint32_t leaf);
  // Resizes to `count` processors (1 to 32), copying processor 1's leaves, and
  // sets both masks to all of them.
  void setProcessorCount(std::uint32_t count);

  // ---- Hardware registers behind the driver
  std::map<std::uint32_t, std::uint64_t> msrs;    // missing: 0
  std::map<PciAddress, std::uint32_t> pciConfig;  // missing: all ones (32-bit registers)
  DriverState driver = DriverState::present;
  std::vector<DriverRequest> driverRequests;
  // Interfaces of the EZRTools class that are registered but whose device is
  // not present (removed hardware, an old installation): an enumeration
  // without "present devices only" lists them, in this order, before the
  // present one; their paths cannot be opened.
  std::vector<std::string> staleToolsInterfaces;
  std::vector<DeviceSetCall> deviceSetCalls;
  std::vector<DeviceOpenCall> deviceOpens;

  // ---- Registry: HKLM key path (case-insensitive) to its default value bytes.
  // A key present with no value is an empty optional. The parents of a key
  // exist too (with no value).
  std::map<std::string, std::optional<std::vector<std::uint8_t>>, CaseInsensitiveLess> registry;
  void setRegistryString(const std::string& keyPath, const std::string& value);  // adds a NUL
  void setRegistryBytes(const std::string& keyPath, const std::vector<std::uint8_t>& value);
  // Every registry call in order. Keys under HKEY_LOCAL_MACHINE are opened
  // with a standard user's rights: asking for more than reading fails with 5.
  std::vector<RegistryCall> registryCalls;

  // ---- Console and message boxes
  std::string capturedOut;  // everything printOut wrote: the standard output
  bool echoOut = true;      // also write it to the real standard output (never to standard error)
  std::string scriptedIn;   // the standard input: readInChar consumes it; -1 when empty
  std::vector<ConsoleEvent> console;  // output and reads in one order
  std::vector<MessageBoxRecord> messageBoxes;
  std::function<void(const MessageBoxRecord&)> onMessageBox;  // optional observer
  // Called by exitProcess first, with the status. Then the process ends, or
  // a program run through runProgram hands back to its caller.
  std::function<void(int status)> onExit;

  // ---- System message texts (systemMessageText / freeSystemMessage)
  std::uint64_t messageTextsAllocated() const;
  std::uint64_t messageTextsFreed() const;
  std::vector<MessageTextCall> messageTextCalls;

  // ---- Memory blocks (allocateMemory / freeMemory)
  std::uint64_t memoryBlocksAllocated() const;
  std::uint64_t memoryBlocksFreed() const;

  // ---- Injected failures
  std::set<FailPoint> failing;
  bool fails(FailPoint point) const { return failing.count(point) != 0; }

  // ---- Clock
  // Real: pause sleeps, clockMs is the host's monotonic clock. Virtual: pause
  // (and a timed-out wait) advance the clock at once, and nothing sleeps.
  ClockMode clockMode = ClockMode::real;
  std::vector<std::uint32_t> pauses;  // every pause() in order, in ms, both modes
  std::uint64_t nowMs() const;        // what clockMs() returns now
  void advance(std::uint64_t ms);     // moves the clock on (in real mode too, as an offset)
  // Called after every advance of the virtual clock, with the new time.
  std::function<void(std::uint64_t nowMs)> onVirtualAdvance;
  // Every wait in order (events and threads), from any thread.
  std::vector<WaitCall> waits;

  // ---- Record logs (driverRequests, pauses and the machine's other records)
  // 0 keeps every record, as tests need. Otherwise each log keeps at least the
  // last `logLimit` records and never more than twice as many, so that a long
  // run's memory stays flat.
  std::size_t logLimit = 0;

  // ---- Modules
  // Sees every entry that findModuleEntry found, by name, and gives the one
  // handed out in its place (a host wrapping a module's interface).
  std::function<void*(const char* name, void* entry)> onModuleEntry;

  // ---- A program's run, ended from outside as a process is
  // The program's loops need not return: runProgram hands back to its caller
  // when the program returns, when it ends its process through exitProcess,
  // or at a stop point once a stop is asked for. Stop points are the start of
  // a pause and stopPoint(). A stop or an exit unwinds the program's stack, so
  // whatever it holds there is destroyed; the calls its destructors make come
  // after the end (leavingRun()), where a stop point and a pause return at
  // once.
  enum class ProgramEnd { returned, exited, stopped };
  struct ProgramOutcome {
    ProgramEnd end = ProgramEnd::returned;
    int status = 0;  // returned or exited: the program's status
  };
  // Runs `program(context)` on the calling thread. A run inside a run is
  // refused as stopped at once.
  ProgramOutcome runProgram(int (*program)(void* context), void* context);
  // From any thread: the running program stops at its next stop point (a
  // pause in real time ends at once). Holds until reset().
  void requestStop();
  bool stopRequested() const;
  // A stop point: on the thread of a run asked to stop, and outside any fault
  // guard, leaves the program for runProgram's caller; otherwise returns.
  void stopPoint();
  // True on the thread of a run that was stopped or ended its process, while
  // its stack unwinds: what happens now, a process ended from outside would
  // never have done.
  bool leavingRun() const;

  // ---- Handles: counts of what was opened and closed, by kind.
  std::uint64_t opened(HandleKind kind) const;
  std::uint64_t closed(HandleKind kind) const;
  std::uint64_t openHandles() const;  // opened - closed, all kinds
  std::uint64_t openHandles(HandleKind kind) const;
  // Every handle given back, in the order they went (kept within logLimit).
  std::vector<HandleRelease> releases() const;
  void forgetReleases();  // frees the record's memory too

  // Back to a fresh machine: one processor, no registry, no CPUID leaves,
  // driver present, real clock at its start, empty logs and counts. Open
  // handles are forgotten (threads still suspended never run).
  void reset();

  // Backend internals use these.
  platform::Handle newHandle(HandleKind kind);
  bool releaseHandle(platform::Handle handle, HandleKind kind);
  std::optional<HandleKind> kindOf(platform::Handle handle) const;

  struct Impl;
  Impl& impl() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The process-wide machine. Never destroyed, so that threads still finishing
// at process exit may use it.
Machine& machine();

// The logical processor (from 1) that the calling thread runs on. A thread
// the backend created runs on the lowest processor of the affinity it had
// when it was resumed, or without one on its starter's processor; an
// affinity set after it was resumed applies from its next pause or wait.
// Threads the backend did not create (the main thread) run on the lowest
// processor of the process mask.
std::uint32_t currentProcessor();

}  // namespace emulated
