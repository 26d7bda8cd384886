// The fuzz target's LCD manager (see fuzz_lcd_manager.h): answers from the
// input, checks each call against where the applet should be.
#include "fuzz/fuzz_lcd_manager.h"

#include <cstring>
#include <iterator>

#include "contracts/lcd_abi.h"
#include "fuzz/fuzz_check.h"

namespace {

using fuzz_lcd::Phase;

// The slots take no context argument, so their shared state has to live in this one object. Each
// slot reads its answers from it and moves its phase on, and FuzzLcdManagerScript hands the same
// object to the target.
fuzz_lcd::Script script;

constexpr const char* kDisplayName = "EZR CPU and System Information LCD Display";

// Mostly success; otherwise a code a manager might really give, or any word.
std::uint32_t result() {
  static constexpr std::uint32_t kCodes[] = {1,    31,   87,   170,        259,       1062,
                                             1167, 1225, 1247, 0x80004005, 0xFFFFFFFF};
  // One byte decides: 0 to 0xBF succeeds, 0xC0 to 0xFE picks from the list (0xC0 is 192, 192 % 11
  // = 5, so 1062), and 0xFF takes four more bytes, which may themselves spell 0. Used-up input
  // reads as 0 and so as success.
  const std::uint8_t b = script.input.byte();
  if (b < 0xC0) return 0;
  if (b == 0xFF) return script.input.word();
  return kCodes[b % std::size(kCodes)];
}

// What the manager writes into an out field, by one byte of input: a value
// the byte picks (0 to 5), any word (6), or nothing at all (7).
template <typename T, typename Pick>
void writeOut(T* field, Pick pick) {
  // The byte is consumed even when nothing is written, and a remainder of 6 consumes four more, so
  // the choice made here shifts what later reads see.
  const std::uint8_t b = script.input.byte();
  if (b % 8 == 7) return;  // left as the applet set it
  *field = b % 8 == 6 ? static_cast<T>(script.input.word()) : pick(b);
}

// A connection or device number: mostly small, sometimes none or the lowest.
void writeNumber(std::int32_t* field) {
  writeOut(field, [](std::uint8_t b) -> std::int32_t {
    // Remainders 0 to 3 give the byte's upper five bits, 0 to 31: 0x1A has remainder 2 and gives
    // 3, while 0x1C has remainder 4 and gives -1.
    return b % 8 == 4 ? -1 : b % 8 == 5 ? INT32_MIN : b >> 3;
  });
}

// Called first by every slot: the applet may call at all, and the input
// goes on.
void enter() {
  ++script.calls;
  fuzzCheck(script.phase != Phase::failedStart,
            "nothing reaches the manager after a failed start-up call");
  fuzzCheck(script.phase != Phase::deInitialised, "nothing reaches the manager after the shutdown");
  // stop must be set before the first slot call. The slot carries on after it returns, and it is
  // called again by each later slot that finds the input empty.
  if (script.input.empty()) script.stop();
}

// Where a failed start-up or shutdown call leads: the report and the end.
void startStep(std::uint32_t code, Phase next) {
  // No slot accepts failedStart: enter() aborts on the next call, whichever it is.
  script.phase = code == 0 ? next : Phase::failedStart;
}

std::uint32_t EZR_LCDAPI init() {
  enter();
  fuzzCheck(script.phase == Phase::beforeInit, "kxLcdInit comes first, once");
  const std::uint32_t code = result();
  startStep(code, Phase::initialised);
  return code;
}

std::uint32_t EZR_LCDAPI deInit() {
  enter();
  fuzzCheck(script.phase == Phase::disconnecting, "kxLcdDeInit only ends the shutdown");
  const std::uint32_t code = result();
  startStep(code, Phase::deInitialised);
  return code;
}

std::uint32_t EZR_LCDAPI slot2() {
  fuzzCheck(false, "slot 2 is never called");
  return 0;
}

std::uint32_t EZR_LCDAPI connect(lcd_abi::LcdConnectRecord* record) {
  enter();
  fuzzCheck(script.phase == Phase::initialised || script.phase == Phase::reconnecting,
            "a connect follows the init, the reconnection's disconnect or a refused connect");
  fuzzCheck(record != nullptr, "connect gets a record");
  fuzzCheck(record->displayName != nullptr && std::strcmp(record->displayName, kDisplayName) == 0,
            "the connect record names the display");
  fuzzCheck(record->word1 == 1 && record->word2 == 1 && record->word3 == 0 && record->word4 == 0,
            "the connect record's words are 1, 1, 0, 0");
  // A refused connect may still have written a number into the record, so a retry that reuses the
  // record must set this back to -1 first.
  fuzzCheck(record->connection == -1, "the connect record's connection is -1 before each call");
  const std::uint32_t code = result();
  writeNumber(&record->connection);
  // Only an accepted connect changes the connection that later calls must name. A refusal during a
  // reconnection leaves the phase at reconnecting, so another connect may follow; a refusal at
  // start-up ends the run.
  if (code == 0) {
    script.connection = record->connection;
    script.phase = Phase::connected;
  } else if (!script.reconnection) {
    script.phase = Phase::failedStart;
  }
  return code;
}

std::uint32_t EZR_LCDAPI disconnect(std::int32_t connection) {
  enter();
  fuzzCheck(script.phase == Phase::closing || script.phase == Phase::droppedUpdate,
            "a disconnect follows the shutdown's close or a failed update");
  fuzzCheck(connection == script.connection, "the disconnect names the connection");
  const std::uint32_t code = result();
  // The phase tells the two kinds of disconnect apart: after a failed update the way leads back to
  // connect whatever the code, while in the shutdown a failure is final.
  if (script.phase == Phase::droppedUpdate) {
    script.phase = Phase::reconnecting;  // its result does not matter
  } else {
    startStep(code, Phase::disconnecting);
  }
  return code;
}

std::uint32_t EZR_LCDAPI enumerate(std::int32_t connection, std::int32_t device,
                                   lcd_abi::LcdDeviceInfo* info) {
  enter();
  fuzzCheck(script.phase == Phase::connected, "enumerate follows an accepted connect");
  fuzzCheck(connection == script.connection && device == 0 && info != nullptr,
            "enumerate gets the connection, device 0 and room for the information");
  std::size_t got = 0;
  // Near the end of the input fewer bytes arrive, and the rest of info->bytes stays as the applet
  // set it. The result then reads 0, a success.
  const std::uint8_t* bytes = script.input.take(sizeof info->bytes, &got);
  std::memcpy(info->bytes, bytes, got);
  const std::uint32_t code = result();
  // In a reconnection the applet must go on to open even if this code is a failure; at start-up a
  // failure ends the run.
  if (script.reconnection) {
    script.phase = Phase::enumerated;
  } else {
    startStep(code, Phase::enumerated);
  }
  return code;
}

std::uint32_t EZR_LCDAPI open(lcd_abi::LcdOpenRecord* record) {
  enter();
  fuzzCheck(script.phase == Phase::enumerated, "open follows enumerate");
  fuzzCheck(record != nullptr, "open gets a record");
  fuzzCheck(record->connection == script.connection, "the open record carries the connection");
  fuzzCheck(record->word1 == 0 && record->word2 == 0 && record->word3 == 0,
            "the open record's words are 0");
  fuzzCheck(record->device == -1, "the open record's device is -1 before the call");
  const std::uint32_t code = result();
  writeNumber(&record->device);
  // Kept whatever the code, because a reconnection goes on to running even after a failed open.
  // Later calls must then name what the record holds, which may still be -1.
  script.device = record->device;
  if (script.reconnection) {
    script.phase = Phase::running;
  } else {
    startStep(code, Phase::opened);
  }
  return code;
}

std::uint32_t EZR_LCDAPI close(std::int32_t device) {
  enter();
  // The first button read or update leaves the opened phase for good, so a close after either one
  // fails here.
  fuzzCheck(script.phase == Phase::opened, "close only starts the shutdown after a refusal");
  fuzzCheck(device == script.device, "close names the device");
  const std::uint32_t code = result();
  startStep(code, Phase::closing);
  return code;
}

std::uint32_t EZR_LCDAPI readSoftButtons(std::int32_t device, std::uint32_t* word) {
  enter();
  fuzzCheck(script.phase == Phase::opened || script.phase == Phase::running,
            "buttons are read only while the display is open, never during a reconnection");
  fuzzCheck(device == script.device && word != nullptr, "the read names the device and a word");
  const std::uint32_t code = result();
  // Mostly no press, then the two buttons and both at once.
  writeOut(word, [](std::uint8_t b) -> std::uint32_t {
    // Six entries are enough: writeOut handles remainders 6 and 7 itself and calls this only for 0
    // to 5. A byte of 5 gives 12, both buttons.
    static constexpr std::uint32_t kWords[] = {0, 0, 0, 4, 8, 12};
    return kWords[b % 8];
  });
  // A failed read counts too; unlike a failed update, it starts no reconnection.
  script.phase = Phase::running;
  return code;
}

std::uint32_t EZR_LCDAPI updateBitmap(std::int32_t device, lcd_abi::LcdFrameRecord* frame,
                                      std::uint32_t updateWord) {
  enter();
  fuzzCheck(script.phase == Phase::opened || script.phase == Phase::running,
            "frames are sent only while the display is open, never during a reconnection");
  fuzzCheck(device == script.device, "the update names the device");
  fuzzCheck(frame != nullptr && frame->format == 1, "the frame record has format 1");
  fuzzCheck(updateWord == lcd_abi::kUpdateWord, "the update word is 0x80000080");
  for (std::uint8_t pixel : frame->pixels) {
    fuzzCheck(pixel == 0 || pixel == 255, "every pixel is 0 or 255");
    // Taken before the result is chosen, so refused frames count as well. The digest runs on from
    // frame to frame, which makes it depend on their order.
    script.frameDigest = (script.frameDigest ^ pixel) * 0x100000001B3ull;
  }
  ++script.updates;
  const std::uint32_t code = result();
  if (code == 0) {
    ++script.framesAccepted;
    script.phase = Phase::running;
  } else {
    script.phase = Phase::droppedUpdate;
    // No slot clears this again: start-up happens once, so each later connect, enumerate and open
    // belongs to a reconnection.
    script.reconnection = true;
  }
  return code;
}

// The entries are matched by position. init and deInit share a signature, as do disconnect and
// close, so swapping either pair would still compile.
const lcd_abi::LcdOperationTable kTable = {
    init, deInit, slot2, connect, disconnect, enumerate, open, close, readSoftButtons, updateBitmap,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const lcd_abi::LcdOperationTable* GetInterface(
    std::uint32_t version) {
  return version == 1 ? &kTable : nullptr;
}

extern "C" __attribute__((visibility("default"))) fuzz_lcd::Script* FuzzLcdManagerScript() {
  return &script;
}
