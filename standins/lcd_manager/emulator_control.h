// Control of the LCD manager emulator from tests and the simulator, inside
// the process that loaded the module. Obtain it through the module's exported
// entry "EzrLcdEmulatorControl" (dlsym / GetProcAddress on the same module the
// client loads, so both see one emulator state; natively emulator_loader.h does
// that). One toolchain on both sides.
//
// Environment variables, read at every "GetInterface" call; each one that is
// set takes effect then (reset() clears what they configured):
//   EZR_LCD_EMU_LOG=path               one text line per call appended to path
//   EZR_LCD_EMU_FRAMES=dir             each accepted frame as dir/NNNNNN.pgm
//                                      (P5 160x43, maxval 255) plus dir/frames.tsv
//                                      lines "index<TAB>time_ms<TAB>file"
//   EZR_LCD_EMU_FRAME_TIMES=path       a line per accepted frame appended to
//                                      path, "index<TAB>time_ms<TAB>wall_us"
//                                      (microseconds since 1970), no image
//   EZR_LCD_EMU_EXIT_AFTER_FRAMES=n    as exitAfterFrames(n)
//   EZR_LCD_EMU_BUTTONS=8@1000,0@1100  as setButtonScript (word@ms, ...)
//   EZR_LCD_EMU_BUTTON_READS=8@20,0@22 the same by the number of the read
//   EZR_LCD_EMU_WALK=ring              a named walk (button_script.h): its
//                                      reads, and an exit after its frames
//   EZR_LCD_EMU_PRESSES=path           live presses: each line appended to
//                                      path ("8", "4") is one read's word
//   EZR_LCD_EMU_REFRESH_MS=n           as setRefreshMs(n)
//   EZR_LCD_EMU_REFUSE_CONNECTS=n      as refuseConnects(n)
//
// The files of EZR_LCD_EMU_LOG, EZR_LCD_EMU_FRAMES and EZR_LCD_EMU_FRAME_TIMES
// get every call and every frame of the run. In memory (calls(), frames()) a host that reset() the
// emulator keeps everything unless it asks for less (keepCalls, keepFrames);
// a module that no host has reset, loaded by a program on its own (under
// Wine, for a live view or a whole-program test), keeps only its latest
// kUnhostedCalls calls and kUnhostedFrames frames, so that it can run for
// days.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contracts/lcd_abi.h"
#include "standins/lcd_manager/button_script.h"

namespace lcd_emulator {

// The table's slots and their names.
using lcd_abi::Slot;
using lcd_abi::slotName;

// Codes the emulator answers with (Windows system error codes).
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorBusy = 170;
constexpr std::uint32_t kErrorNoMoreItems = 259;
constexpr std::uint32_t kErrorServiceNotActive = 1062;    // not initialised
constexpr std::uint32_t kErrorDeviceNotConnected = 1167;  // no such live connection/device
constexpr std::uint32_t kErrorConnectionRefused = 1225;   // refuseConnects
constexpr std::uint32_t kErrorAlreadyInitialized = 1247;

// Connections and devices never share a number, so that a call carrying one
// where the other belongs finds nothing and is refused: connections are the
// even numbers from 100, devices the odd ones from 1, none used twice.
constexpr std::int32_t kFirstConnection = 100;
constexpr std::int32_t kFirstDevice = 1;
constexpr std::int32_t kNumberStep = 2;

constexpr std::uint32_t kDefaultRefreshMs = 50;
constexpr std::size_t kUnhostedCalls = 256;
constexpr std::size_t kUnhostedFrames = 4;
constexpr std::uint32_t kSynchronousBit = 0x80000000;

// One call of a slot as the emulator received it. Fields that do not apply to
// the operation keep their defaults.
struct CallRecord {
  Slot op = Slot::init;
  std::string name;  // slotName(op)
  // disconnect, enumerate: the argument; open: the record's connection;
  // connect: the number written (-1 when none).
  std::int32_t connection = -1;
  // enumerate: the device number argument; close, readSoftButtons,
  // updateBitmap: the argument; open: the number written (-1 when none).
  std::int32_t device = -1;
  // connect: the record's connection as the caller passed it in; open: the
  // record's device as passed in (both are -1 from a caller that follows the
  // records' rules).
  std::int32_t connectionIn = 0;
  std::int32_t deviceIn = 0;
  std::uint32_t updateWord = 0;  // updateBitmap
  std::uint32_t format = 0;      // updateBitmap: the record's format word
  std::uint32_t buttonWord = 0;  // readSoftButtons: the word written
  // readSoftButtons: what the word held when the caller passed it in.
  std::uint32_t buttonWordIn = 0;
  bool nullPointer = false;  // a record/word/info pointer argument was null
  std::string displayName;   // connect
  // connect: the four words after displayName; open: the three words after
  // connection (the fourth stays 0).
  std::array<std::uint32_t, 4> words{};
  std::uint32_t result = 0;
  std::uint64_t timeMs = 0;   // host clock when the call returned
  std::uint32_t sleptMs = 0;  // updateBitmap: the pacing wait it took
};

// One accepted frame.
struct FrameCapture {
  std::uint64_t index = 0;   // from 1 since reset()
  std::uint64_t timeMs = 0;  // host clock when it was accepted
  std::int32_t device = -1;
  std::uint32_t updateWord = 0;
  std::array<std::uint8_t, lcd_abi::kFrameBytes> pixels{};
};

// What a host sets through configure() and what the environment variables
// above set when a program loads the module on its own (as under Wine): one
// set of settings, whichever way it comes. An empty field changes nothing.
struct Settings {
  std::optional<std::string> logPath;         // EZR_LCD_EMU_LOG
  std::optional<std::string> framesDir;       // EZR_LCD_EMU_FRAMES
  std::optional<std::string> frameTimesPath;  // EZR_LCD_EMU_FRAME_TIMES
  std::optional<std::uint64_t> exitAfterFrames;
  std::optional<ButtonScript> buttons;      // by the host's clock
  std::optional<ButtonScript> buttonReads;  // by the number of the read; wins over buttons
  std::optional<std::string> walk;          // after buttonReads: its reads and its exit
  std::optional<std::string> pressFile;
  std::optional<std::uint32_t> refreshMs;
  std::optional<std::uint32_t> refuseConnects;
};

class Control {
 public:
  // Fresh state: not initialised, no connections or devices, logs and frames
  // cleared and every later one kept, faults and scripts cleared, refresh
  // 50 ms, real clock, no environment-configured log or frame folder.
  virtual void reset() = 0;

  // Takes each setting that is given, as the environment's variables would.
  virtual void configure(const Settings& settings) = 0;

  // The host's clock; the default is the real steady clock and a real sleep.
  // Pass empty functions to go back to the default.
  virtual void setClock(std::function<std::uint64_t()> nowMs,
                        std::function<void(std::uint32_t)> sleepMs) = 0;

  // The display's refresh interval that paces synchronous updates; 0 = none.
  virtual void setRefreshMs(std::uint32_t ms) = 0;

  // By the host's clock.
  virtual void setButtonScript(ButtonScript steps) = 0;
  // A live source of the button word (e.g. the keyboard); overrides the
  // script while set. Pass an empty function to remove it.
  virtual void setButtonSource(std::function<std::uint32_t()> source) = 0;

  // ---- Fault injection
  // The next n connects fail with kErrorConnectionRefused.
  virtual void refuseConnects(std::uint32_t n) = 0;
  // The k-th update call from now (1 = the next) fails with `code`, without
  // effect.
  virtual void failUpdate(std::uint32_t k, std::uint32_t code = kErrorDeviceNotConnected) = 0;
  // Every connection (and its devices) is lost: updates fail with
  // kErrorDeviceNotConnected until a new connect and open.
  virtual void dropConnection() = 0;
  // The next call of that slot returns `code` without effect.
  virtual void failNextCall(Slot op, std::uint32_t code) = 0;
  // After the n-th frame accepted from now, the process ends with exit(0).
  // 0 = never.
  virtual void exitAfterFrames(std::uint64_t n) = 0;

  // ---- What happened
  virtual std::vector<CallRecord> calls() const = 0;
  virtual std::size_t callCount() const = 0;  // calls since reset()
  // Keep at most n records in calls() (the oldest are dropped); 0 = keep all
  // (the default after reset()). For long simulator runs.
  virtual void keepCalls(std::size_t n) = 0;
  virtual std::vector<FrameCapture> frames() const = 0;
  virtual std::size_t frameCount() const = 0;  // accepted since reset()
  virtual std::optional<FrameCapture> lastFrame() const = 0;
  // Called on every accepted frame (outside the emulator's lock).
  virtual void setFrameObserver(std::function<void(const FrameCapture&)> observer) = 0;
  // Keep at most n frames in frames() (the oldest are dropped; indexes go
  // on); 0 = keep all (the default after reset()).
  virtual void keepFrames(std::size_t n) = 0;
  virtual std::uint64_t buttonReads() const = 0;  // slot 8 calls since reset()

  // ---- The manager's state
  virtual bool initialised() const = 0;
  virtual std::vector<std::int32_t> liveConnections() const = 0;
  virtual std::vector<std::int32_t> openDevices() const = 0;

 protected:
  ~Control() = default;
};

// The exported entry's name and type, for dlsym / GetProcAddress.
constexpr const char* kControlEntryName = "EzrLcdEmulatorControl";
using ControlEntryFn = Control* (*)();

}  // namespace lcd_emulator
