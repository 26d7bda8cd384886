// A manager that goes down after the first frame: the second update fails and
// every connect is refused for EZR_REFUSE_MS milliseconds of real time
// (default 10000); then it accepts again. When it does, it writes the number
// of refused connects to standard error. Run by bench/refusing_manager.sh
// through the simulator to see what a manager that is down costs.
//
// With EZR_FAIL_UPDATES=1 it is a display gone while its service stays up
// instead: the first soft-button read pages to the clocks screen, every
// update after the first frame fails at once, and every connect is accepted.
// Each second of real time it writes how many connects it has accepted.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "contracts/lcd_abi.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Phase { up, refusing, back };

Phase phase = Phase::up;
Clock::time_point refusingSince;
std::uint64_t updates = 0;
std::uint64_t refused = 0;

bool failEveryUpdate() {
  const char* text = std::getenv("EZR_FAIL_UPDATES");
  return text != nullptr && text[0] == '1';
}
const bool failingUpdates = failEveryUpdate();
const Clock::time_point loadedAt = Clock::now();
std::uint64_t connects = 0;
std::uint64_t secondsReported = 0;
bool paged = false;

void reportConnects() {
  const auto seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - loadedAt).count());
  if (seconds <= secondsReported) return;
  secondsReported = seconds;
  std::fprintf(stderr, "connects in the first %llu s: %llu\n",
               static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(connects));
}

std::chrono::milliseconds refusalLength() {
  const char* text = std::getenv("EZR_REFUSE_MS");
  return std::chrono::milliseconds(text ? std::strtoul(text, nullptr, 10) : 10000);
}

std::uint32_t EZR_LCDAPI accept() { return 0; }
std::uint32_t EZR_LCDAPI acceptNumber(std::int32_t) { return 0; }
std::uint32_t EZR_LCDAPI connect(lcd_abi::LcdConnectRecord* record) {
  if (failingUpdates) {
    ++connects;
    reportConnects();
  }
  if (phase == Phase::refusing) {
    if (Clock::now() - refusingSince < refusalLength()) {
      ++refused;
      return 1225;
    }
    phase = Phase::back;
    std::fprintf(stderr, "refused connects: %llu\n", static_cast<unsigned long long>(refused));
  }
  record->connection = 1;
  return 0;
}
std::uint32_t EZR_LCDAPI enumerate(std::int32_t, std::int32_t, lcd_abi::LcdDeviceInfo*) {
  return 0;
}
std::uint32_t EZR_LCDAPI open(lcd_abi::LcdOpenRecord* record) {
  record->device = 1;
  return 0;
}
std::uint32_t EZR_LCDAPI readSoftButtons(std::int32_t, std::uint32_t* word) {
  *word = failingUpdates && !paged ? 4 : 0;
  paged = true;
  return 0;
}
std::uint32_t EZR_LCDAPI updateBitmap(std::int32_t, lcd_abi::LcdFrameRecord*, std::uint32_t) {
  if (failingUpdates) return ++updates == 1 ? 0 : 1167;
  if (++updates == 2 && phase == Phase::up) {
    phase = Phase::refusing;
    refusingSince = Clock::now();
    return 1167;
  }
  return 0;
}

const lcd_abi::LcdOperationTable kTable = {
    accept,    accept, accept,       connect,         acceptNumber,
    enumerate, open,   acceptNumber, readSoftButtons, updateBitmap,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const lcd_abi::LcdOperationTable* GetInterface(
    std::uint32_t) {
  return &kTable;
}
