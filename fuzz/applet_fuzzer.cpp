// Fuzz target: the whole applet on the emulated machine, with everything that
// comes from outside the program chosen by the input: the processor (one of
// the profiles, then CPUID answers, faulting leaves, model-specific and PCI
// register values), the driver's presence, the registry value naming the LCD
// manager, and every answer of the manager (fuzz_lcd_manager.cpp). A run ends
// when the applet returns after a refusal, when it ends its process through
// the failure report, or when the manager's input is used up.
//
// Checked beyond the sanitizers: the manager sees the calls in the order and
// with the records the applet must use; a refusal shows one message box,
// touches no display and leaves no handle open; a failed start-up call gives
// the report and status 1; once the applet and the client are gone, no
// handle or thread is left; frames hold only 0 and 255 (and, in the libFuzzer
// build, every frame index is bounds-checked).
//
// Input: profile, driver, registry mode, machine overrides, then the
// manager's answers. Each input runs in the one in-process applet, from a fresh
// process state.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "contracts/lcd_abi.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_lcd_manager.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "standins/applet_in_process.h"

namespace {

using fuzz_lcd::ByteReader;
using fuzz_lcd::Phase;

constexpr const char* kManagerKey = lcd_abi::kServerKey;

constexpr const char* kProfiles[] = {
    "tarvo-mobile-rev6", "tarvo-nolongmode",  "tarvo-z2",         "tarvo-desktop",
    "tarvo-sff-rev4",    "tarvo-mobile-rev5", "later-family",     "other-vendor",
    "no-cpuid",          "tarvo-nodriver",    "other-family-sff",
};

constexpr std::uint32_t kLeaves[] = {0,          1,          0x80000000, 0x80000001,
                                     0x80000002, 0x80000003, 0x80000004, 0x80000005,
                                     0x80000006, 0x80000007, 0x80000008};
constexpr std::uint8_t kPciOffsets[] = {0x94, 0x84, 0x88, 0xA4, 0xA8, 0xC4, 0xC8};

// With EZR_FUZZ_VERBOSE set, one line per run on how it ended: for reading a
// finding or checking what a seed reaches.
void describe(const char* end, int status, const fuzz_lcd::Script& script,
              const emulated::Machine& m) {
  static const bool verbose = std::getenv("EZR_FUZZ_VERBOSE") != nullptr;
  if (!verbose) return;
  std::fprintf(stderr,
               "applet run: %s (status %d), manager phase %d, %llu calls, %llu of %llu frames "
               "accepted (digest %016llx), %zu message boxes, %zu pauses, %llu ms\n",
               end, status, static_cast<int>(script.phase),
               static_cast<unsigned long long>(script.calls),
               static_cast<unsigned long long>(script.framesAccepted),
               static_cast<unsigned long long>(script.updates),
               static_cast<unsigned long long>(script.frameDigest), m.messageBoxes.size(),
               m.pauses.size(), static_cast<unsigned long long>(m.nowMs()));
}

fuzz_lcd::Script& managerScript() {
  static fuzz_lcd::Script* script = [] {
    // Held open for the whole run: the module the client loads is this one.
    void* module = dlopen(FUZZ_LCD_MANAGER_PATH, RTLD_NOW | RTLD_LOCAL);
    fuzzCheck(module != nullptr, "the fuzz manager module loads");
    auto entry =
        reinterpret_cast<fuzz_lcd::ScriptEntryFn>(dlsym(module, fuzz_lcd::kScriptEntryName));
    fuzzCheck(entry != nullptr, "the fuzz manager module has its script entry");
    return entry();
  }();
  return *script;
}

const std::string& profileText(std::size_t index) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (const char* name : kProfiles) {
      std::ifstream in(emulated::profilePath(name));
      std::stringstream text;
      text << in.rdbuf();
      fuzzCheck(in.good() || in.eof(), "a profile file reads");
      all.push_back(text.str());
    }
    return all;
  }();
  return texts[index];
}

std::uint32_t leaf(ByteReader& in) {
  const std::uint8_t b = in.byte();
  return b == 0xFF ? in.word() : kLeaves[b % std::size(kLeaves)];
}

void configureRegistry(emulated::Machine& m, ByteReader& in) {
  const std::string path = FUZZ_LCD_MANAGER_PATH;
  std::vector<std::uint8_t> bytes(path.begin(), path.end());
  switch (in.byte() % 8) {
    case 5:
      return;  // no key
    case 6:
      m.registry[kManagerKey] = std::nullopt;  // the key without a value
      return;
    case 7: {  // any bytes
      std::size_t got = 0;
      const std::uint8_t* raw = in.take(in.byte(), &got);
      m.setRegistryBytes(kManagerKey, std::vector<std::uint8_t>(raw, raw + got));
      return;
    }
    case 4: {  // the path, its NUL, then any bytes
      bytes.push_back(0);
      std::size_t got = 0;
      const std::uint8_t* raw = in.take(in.byte(), &got);
      bytes.insert(bytes.end(), raw, raw + got);
      m.setRegistryBytes(kManagerKey, bytes);
      return;
    }
    case 3:  // the path without its NUL
      m.setRegistryBytes(kManagerKey, bytes);
      return;
    default:
      m.setRegistryString(kManagerKey, path);
  }
}

void configureMachine(emulated::Machine& m, ByteReader& in) {
  const std::size_t profile = in.byte() % std::size(kProfiles);
  std::string error;
  fuzzCheck(emulated::loadProfileText(profileText(profile), kProfiles[profile], m, &error),
            "the built-in profiles load");
  switch (in.byte() % 4) {
    case 2:
      m.driver = emulated::DriverState::absent;
      break;
    case 3:
      m.driver = emulated::DriverState::unopenable;
      break;
    default:
      break;  // as the profile has it
  }
  configureRegistry(m, in);
  for (int overrides = in.byte() % 8; overrides > 0; --overrides) {
    switch (in.byte() % 5) {
      case 0: {
        const auto processor = static_cast<std::uint32_t>(in.byte() % (m.processors.size() + 1));
        const std::uint32_t which = leaf(in);
        const platform::CpuidOutput out{in.word(), in.word(), in.word(), in.word()};
        if (processor == 0) {
          m.setCpuidAll(which, out);
        } else {
          m.setCpuid(processor, which, out);
        }
        break;
      }
      case 1:
        // Only the leaves read under a fault guard (brand and caches); the
        // others are executed unguarded by design, as a real processor does
        // not fault on them.
        m.setCpuidFaultAll(0x80000002 + in.byte() % 5);
        break;
      case 2: {
        const std::uint8_t b = in.byte();
        const std::uint32_t msr = b % 3 == 0 ? 0xC0010042 : b % 3 == 1 ? 0xC001001E : in.word();
        m.msrs[msr] = in.quad();
        break;
      }
      case 3: {
        const auto device = static_cast<std::uint8_t>(24 + in.byte() % 8);
        const auto function = static_cast<std::uint8_t>(in.byte() % 4);
        const std::uint8_t b = in.byte();
        const std::uint8_t offset = b < 0xF0 ? kPciOffsets[b % std::size(kPciOffsets)] : in.byte();
        m.pciConfig[emulated::PciAddress{0, device, function, offset}] = in.word();
        break;
      }
      case 4:
        m.cpuidPresent = !m.cpuidPresent;
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_lcd::Script& script = managerScript();
  emulated::Machine& m = emulated::machine();
  {
    // Every input runs as in a process of its own: what one leaves never reaches the next.
    applet_in_process::AppletInProcess host;
    m.clockMode = emulated::ClockMode::virtualTime;
    m.echoOut = false;

    ByteReader in(data, size);
    configureMachine(m, in);
    script = fuzz_lcd::Script{};
    script.input = in;
    script.stop = [] { emulated::machine().requestStop(); };

    const emulated::Machine::ProgramOutcome outcome = host.run();
    switch (outcome.end) {
      case emulated::Machine::ProgramEnd::returned:
        describe("returned", outcome.status, script, m);
        // Only a refusal returns: one box, the display untouched, all released.
        fuzzCheck(outcome.status == 0, "run returns 0");
        fuzzCheck(m.messageBoxes.size() == 1, "a refusal shows one message box");
        fuzzCheck(script.phase == Phase::deInitialised, "a refusal closes, disconnects, de-inits");
        fuzzCheck(script.updates == 0, "a refused start sends no frame");
        fuzzCheck(m.openHandles() == 0, "a refusal leaves no handle, thread or module open");
        break;
      case emulated::Machine::ProgramEnd::exited:
        describe("exited", outcome.status, script, m);
        fuzzCheck(outcome.status == 1, "a failed manager call ends the process with status 1");
        fuzzCheck(script.phase == Phase::failedStart || script.phase == Phase::beforeInit,
                  "the process ends only after a failed start-up or shutdown call");
        fuzzCheck(m.capturedOut.find(": error 0x") != std::string::npos &&
                      m.capturedOut.find("press enter to exit\n") != std::string::npos,
                  "a failed manager call is reported");
        break;
      case emulated::Machine::ProgramEnd::stopped:
        describe("input used up", outcome.status, script, m);
        // A fault while reading the brand string says so once at start-up;
        // nothing else is written.
        fuzzCheck(m.capturedOut.empty() || m.capturedOut == "Error\n",
                  "nothing is reported while the applet runs");
        break;
    }
    fuzzCheck(m.messageBoxes.size() <= 1, "at most one message box");
    fuzzCheck(m.messageBoxes.empty() || script.updates == 0, "a refused start sends no frame");
  }
  // The applet and its process gone, nothing of the run may remain.
  fuzzCheck(m.openHandles() == 0, "no handle, thread or module outlives the applet");
  fuzzCheck(m.messageTextsAllocated() == m.messageTextsFreed(), "every system text is freed");
  return 0;
}
