// The LCD manager of the applet fuzz target: a server module whose every
// answer comes from the fuzzer's input (result codes, the connection and
// device numbers it writes, the soft-button words, what it writes into the
// device information), and which checks every call against the order and
// records the applet must keep. The target reaches its script through the
// module's exported "FuzzLcdManagerScript".
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_lcd {

// Reads the fuzzer's bytes front to back; past the end every read is 0.
class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return value;
  }
  std::uint64_t quad() { return word() | static_cast<std::uint64_t>(word()) << 32; }
  // Up to n bytes, fewer at the end.
  const std::uint8_t* take(std::size_t n, std::size_t* got) {
    const std::uint8_t* start = data_ + at_;
    *got = n < size_ - at_ ? n : size_ - at_;
    at_ += *got;
    return start;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
};

// Where the manager is in the applet's call order.
enum class Phase {
  beforeInit,
  initialised,    // kxLcdInit accepted: connect next
  connected,      // a connect accepted: enumerate next
  enumerated,     // open next
  opened,         // start-up done: frames, or the shutdown after a refusal
  closing,        // close accepted: disconnect next
  disconnecting,  // disconnect accepted: de-init next
  deInitialised,  // the shutdown is over
  running,        // frames and button reads
  droppedUpdate,  // an update failed: the reconnection's disconnect next
  reconnecting,   // connects until one is accepted
  failedStart,    // a start-up or shutdown call failed: the process ends now
};

struct Script {
  ByteReader input;
  // Called when the input is used up, from inside a slot: the run stops at
  // the applet's next call or pause, and until then every answer is 0.
  void (*stop)() = nullptr;
  Phase phase = Phase::beforeInit;
  bool reconnection = false;     // inside a reconnection rather than the start-up
  std::int32_t connection = -1;  // what the last accepted connect left in its record
  std::int32_t device = -1;      // what the last open left in its record
  std::uint64_t framesAccepted = 0;
  std::uint64_t updates = 0;  // accepted or not
  std::uint64_t calls = 0;
  // Of every frame sent, in order (FNV-1a): runs that drew alike agree on it.
  std::uint64_t frameDigest = 0xCBF29CE484222325ull;
};

using ScriptEntryFn = Script* (*)();
constexpr const char* kScriptEntryName = "FuzzLcdManagerScript";

}  // namespace fuzz_lcd
