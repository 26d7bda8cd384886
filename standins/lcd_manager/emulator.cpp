/*
 * Plays the LCD manager in memory: a slot call takes the mutex, builds a CallRecord, asks
 * refusalBeforeWork whether it may go on, checks its arguments and then its connection or device,
 * and leaves through finish, which stamps, logs and keeps the record. A client has to go through
 * init, connect and open before a button read or an update can succeed. connections_ holds the
 * live connection numbers and devices_ maps each open device to its connection. The Control
 * methods at the end change the same state under the same mutex, so faults, scripts, clocks and
 * limits can be set while a client runs.
 */
#include "standins/lcd_manager/emulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lcd_emulator {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The static start is taken on the first call, so the count begins near 0 there and not at the
// start of the process. It is shared by the whole process, and a reset does not restart it.
std::uint64_t realNowMs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

CallRecord callOf(Slot op) {
  CallRecord record;
  record.op = op;
  record.name = slotName(op);
  return record;
}

// What the display says about itself in an enumeration.
void describeDisplay(lcd_abi::LcdDeviceInfo* info) {
  // Cleared first so that bytes not written below read as 0. The four 16-bit values fill bytes 0
  // to 7; the name takes bytes 8 to 15, seven letters and the terminating zero.
  std::memset(info->bytes, 0, sizeof info->bytes);
  const std::uint16_t fields[4] = {lcd_abi::kFrameWidth, lcd_abi::kFrameHeight, 8 /* bits */,
                                   4 /* soft buttons */};
  std::memcpy(info->bytes, fields, sizeof fields);
  std::memcpy(info->bytes + 8, "EMU-LCD", 8);
}

}  // namespace

// Until a host resets it, nobody in the process reads the records (a program loaded the
// module on its own, as under Wine): only the latest stay, and the files get everything.
Emulator::Emulator() {
  reset();
  // These limits must follow reset(), which sets both to 0, meaning no limit.
  keepCalls_ = kUnhostedCalls;
  keepFrames_ = kUnhostedFrames;
}

std::uint64_t Emulator::now() const { return nowMs_ ? nowMs_() : realNowMs(); }

void Emulator::sleep(std::uint32_t ms) {
  // updateBitmap calls this with the mutex released, whereas now() runs with it held. An installed
  // sleep function may therefore wait for other threads that use the emulator; an installed clock
  // must not.
  if (sleepMs_) {
    sleepMs_(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// What ends every slot's call before its own work, in this order: a fault
// injected for the slot, one scheduled for the update of that number, and a
// manager not initialised (which init and slot 2 do not need).
std::optional<std::uint32_t> Emulator::refusalBeforeWork(Slot op, std::uint64_t updateNumber) {
  if (auto code = takeInjectedFault(op)) {
    return code;
  }
  if (auto failing = failingUpdates_.find(updateNumber);
      op == Slot::updateBitmap && failing != failingUpdates_.end()) {
    // The code is copied out before the erase invalidates the iterator. Erasing makes the fault
    // good for one update only.
    const std::uint32_t code = failing->second;
    failingUpdates_.erase(failing);
    return code;
  }
  if (op != Slot::init && op != Slot::slot2 && !initialised_) {
    return kErrorServiceNotActive;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Emulator::takeInjectedFault(Slot op) {
  auto found = nextCallFaults_.find(op);
  if (found == nextCallFaults_.end()) {
    return std::nullopt;
  }
  // Read before the erase, which makes the fault strike a single call; the next call of the slot
  // works normally again.
  std::uint32_t code = found->second;
  nextCallFaults_.erase(found);
  return code;
}

// A viewer appends one line per key press ("8" or "4") while the program
// runs: each is reported by one read, in order, and a read between presses
// falls back to the script.
std::optional<std::uint32_t> Emulator::pressFromFile() {
  // Opened anew on each read so that lines appended since are seen, and in binary mode so that the
  // characters counted below match file offsets.
  std::FILE* file = std::fopen(pressFile_.c_str(), "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::optional<std::uint32_t> word;
  char line[32];
  // A line without its newline may still be being written: it is left unread and the offset stays
  // put, so a later read gets it whole. A line must fit the buffer with its newline, 31 characters
  // in all. For "8\n4\n" the first read returns 8 and moves the offset from 0 to 2, the second
  // returns 4 and moves it to 4.
  if (std::fseek(file, pressFileRead_, SEEK_SET) == 0 &&
      std::fgets(line, sizeof line, file) != nullptr && std::strchr(line, '\n') != nullptr) {
    pressFileRead_ += static_cast<long>(std::strlen(line));
    word = static_cast<std::uint32_t>(std::strtoul(line, nullptr, 0));
  }
  std::fclose(file);
  return word;
}

std::uint32_t Emulator::currentButtonWord() {
  // The first source that applies wins: the installed function, a waiting key press, the script by
  // read number, then the script by time. A read script that is not empty hides the time script
  // altogether, even before its first step, where it reports 0.
  if (buttonSource_) {
    return buttonSource_();
  }
  if (!pressFile_.empty()) {
    if (auto word = pressFromFile()) {
      return *word;
    }
  }
  if (!readScript_.empty()) {
    return buttonWordAt(readScript_, buttonReads_);
  }
  return buttonWordAt(buttonScript_, now());
}

// The caller must hold the mutex. The time is that of the call's end, so for an update it includes
// any wait for the display. callCount_ goes on counting when old records are dropped, so it can
// exceed the size of calls_. The recorder is given the record before it is moved into the list.
std::uint32_t Emulator::finish(CallRecord record, std::uint32_t result) {
  record.result = result;
  record.timeMs = now();
  ++callCount_;
  recorder_.logCall(record);
  calls_.push_back(std::move(record));
  if (keepCalls_ != 0 && calls_.size() > keepCalls_) {
    calls_.pop_front();
  }
  return result;
}

bool Emulator::deviceUsable(std::int32_t device) const {
  auto found = devices_.find(device);
  return found != devices_.end() && connections_.count(found->second) != 0;
}

// ---- The slots ------------------------------------------------------------

std::uint32_t Emulator::init() {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::init);
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  if (initialised_) {
    return finish(call, kErrorAlreadyInitialized);
  }
  initialised_ = true;
  return finish(call, kOk);
}

std::uint32_t Emulator::deInit() {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::deInit);
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  // Connections and devices end with the session, but nextConnection_ and nextDevice_ run on, so a
  // client that initialises again gets new numbers and its old ones are refused.
  initialised_ = false;
  connections_.clear();
  devices_.clear();
  return finish(call, kOk);
}

std::uint32_t Emulator::slot2() {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::slot2);
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  return finish(call, kOk);
}

std::uint32_t Emulator::connect(lcd_abi::LcdConnectRecord* record) {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::connect);
  call.nullPointer = record == nullptr;
  // Filled in before any refusal, so that a refused call is also recorded with what the client
  // passed. A null display name is recorded as empty text.
  if (record != nullptr) {
    call.displayName = record->displayName != nullptr ? record->displayName : "";
    call.words = {record->word1, record->word2, record->word3, record->word4};
    call.connectionIn = record->connection;
  }
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  if (record == nullptr || record->displayName == nullptr || record->word1 != 1 ||
      record->word2 != 1 || record->word3 != 0 || record->word4 != 0) {
    return finish(call, kErrorInvalidParameter);
  }
  // Comes after the argument check, so a malformed connect does not use up a refusal. After
  // refuseConnects(2) the next two well-formed connects that get this far are refused and the
  // third is given a connection.
  if (refuseConnects_ > 0) {
    --refuseConnects_;
    return finish(call, kErrorConnectionRefused);
  }
  std::int32_t connection = nextConnection_;
  nextConnection_ += kNumberStep;
  connections_.insert(connection);
  record->connection = connection;
  call.connection = connection;
  return finish(call, kOk);
}

std::uint32_t Emulator::disconnect(std::int32_t connection) {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::disconnect);
  call.connection = connection;
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  if (connections_.erase(connection) == 0) {
    return finish(call, kErrorDeviceNotConnected);
  }
  // Devices opened on this connection go with it; closing one afterwards reports that it is not
  // connected.
  std::erase_if(devices_, [connection](const auto& entry) { return entry.second == connection; });
  return finish(call, kOk);
}

std::uint32_t Emulator::enumerate(std::int32_t connection, std::int32_t device,
                                  lcd_abi::LcdDeviceInfo* info) {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::enumerate);
  call.connection = connection;
  call.device = device;
  call.nullPointer = info == nullptr;
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  if (info == nullptr) {
    return finish(call, kErrorInvalidParameter);
  }
  if (connections_.count(connection) == 0) {
    return finish(call, kErrorDeviceNotConnected);
  }
  // Here device is a position in the list and not a number given out by open: 0 is described, and
  // 1 tells the client that the list has ended.
  if (device != 0) {
    return finish(call, kErrorNoMoreItems);  // one display only
  }
  describeDisplay(info);
  return finish(call, kOk);
}

std::uint32_t Emulator::open(lcd_abi::LcdOpenRecord* record) {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::open);
  call.nullPointer = record == nullptr;
  if (record != nullptr) {
    call.connection = record->connection;
    call.words = {record->word1, record->word2, record->word3, 0};
    call.deviceIn = record->device;
  }
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  if (record == nullptr || record->word1 != 0 || record->word2 != 0 || record->word3 != 0) {
    return finish(call, kErrorInvalidParameter);
  }
  if (connections_.count(record->connection) == 0) {
    return finish(call, kErrorDeviceNotConnected);
  }
  std::int32_t connection = record->connection;
  // Only devices of the same connection count, so a second connection can open the display while
  // the first has it open.
  if (std::any_of(devices_.begin(), devices_.end(),
                  [connection](const auto& entry) { return entry.second == connection; })) {
    return finish(call, kErrorBusy);  // one display, open once per connection
  }
  std::int32_t device = nextDevice_;
  nextDevice_ += kNumberStep;
  devices_[device] = connection;
  record->device = device;
  call.device = device;
  return finish(call, kOk);
}

std::uint32_t Emulator::close(std::int32_t device) {
  Lock lock(mutex_);
  CallRecord call = callOf(Slot::close);
  call.device = device;
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  if (!deviceUsable(device)) {
    return finish(call, kErrorDeviceNotConnected);
  }
  devices_.erase(device);
  return finish(call, kOk);
}

std::uint32_t Emulator::readSoftButtons(std::int32_t device, std::uint32_t* word) {
  Lock lock(mutex_);
  // Counted before anything can refuse the call, so refused reads and reads with a null pointer
  // also advance a script that goes by read number. The first read is number 1.
  ++buttonReads_;
  CallRecord call = callOf(Slot::readSoftButtons);
  call.device = device;
  call.nullPointer = word == nullptr;
  if (word != nullptr) call.buttonWordIn = *word;
  if (auto code = refusalBeforeWork(call.op)) {
    return finish(call, *code);
  }
  if (word == nullptr) {
    return finish(call, kErrorInvalidParameter);
  }
  if (!deviceUsable(device)) {
    return finish(call, kErrorDeviceNotConnected);
  }
  *word = currentButtonWord();
  call.buttonWord = *word;
  return finish(call, kOk);
}

std::uint32_t Emulator::updateBitmap(std::int32_t device, lcd_abi::LcdFrameRecord* frame,
                                     std::uint32_t updateWord) {
  // A unique_lock, because the mutex has to be released during the wait and before the observer
  // runs.
  std::unique_lock lock(mutex_);
  // Numbered before any refusal, so failUpdate counts refused updates too. The local copy stays
  // this call's number.
  std::uint64_t callNumber = ++updateCalls_;
  CallRecord call = callOf(Slot::updateBitmap);
  call.device = device;
  call.updateWord = updateWord;
  call.nullPointer = frame == nullptr;
  call.format = frame != nullptr ? frame->format : 0;
  if (auto code = refusalBeforeWork(call.op, callNumber)) {
    return finish(call, *code);
  }
  if (frame == nullptr || frame->format != 1) {
    return finish(call, kErrorInvalidParameter);
  }
  if (!deviceUsable(device)) {
    return finish(call, kErrorDeviceNotConnected);
  }

  // A synchronous update returns once the display has shown the frame, at
  // most one per refresh interval.
  if ((updateWord & kSynchronousBit) != 0 && refreshMs_ != 0 && lastAcceptedMs_) {
    // With a refresh interval of 30 ms, the last frame accepted at 100 and the clock at 112,
    // elapsed is 12 and the call sleeps 18 ms. The first update finds no earlier time and does not
    // wait.
    std::uint64_t elapsed = now() - *lastAcceptedMs_;
    if (elapsed < refreshMs_) {
      call.sleptMs = static_cast<std::uint32_t>(refreshMs_ - elapsed);
      // Other threads can make calls or use the controls during the wait; holding the mutex would
      // stall them for up to a whole interval.
      lock.unlock();
      sleep(call.sleptMs);
      lock.lock();
    }
  }

  // The newest capture is always the log's last one (the log keeps at least one); a full log
  // hands its oldest one over, so that a frame costs one copy and no allocation.
  if (keepFrames_ != 0 && frames_.size() >= keepFrames_) {
    // With a limit of 3 and captures 5, 6 and 7 kept, the order becomes 6, 7, 5, and the last one
    // is overwritten as capture 8. A reused capture still holds its old frame until the
    // assignments below replace it.
    frames_.splice(frames_.end(), frames_, frames_.begin());
  } else {
    frames_.emplace_back();
  }
  FrameCapture& capture = frames_.back();
  capture.index = ++frameCount_;
  capture.timeMs = now();
  capture.device = device;
  capture.updateWord = updateWord;
  // The size comes from the capture, so the frame must supply at least that many bytes.
  std::memcpy(capture.pixels.data(), frame->pixels, capture.pixels.size());
  // Set for updates without the synchronous bit too, so a synchronous one that follows closely
  // still waits.
  lastAcceptedMs_ = capture.timeMs;
  recorder_.saveFrame(capture);
  std::uint32_t result = finish(call, kOk);
  // Decided under the lock but carried out at the very end, so that the observer still sees the
  // last frame.
  const bool exitNow = exitAtFrame_ != 0 && capture.index >= exitAtFrame_;
  if (exitNow) {
    recorder_.stop();
  }
  // The observer may block or call back from another thread: not under our lock.
  std::function<void(const FrameCapture&)> observer = frameObserver_;
  // The function was copied under the lock, so setFrameObserver can replace it from another thread
  // while this call is still running it.
  if (observer) {
    // The log may change once the lock is released: the observer sees a copy.
    const FrameCapture seen = capture;
    lock.unlock();
    observer(seen);
  } else {
    lock.unlock();
  }
  if (exitNow) {
    std::exit(0);
  }
  return result;
}

// ---- Environment ----------------------------------------------------------

namespace {

// Accepts the text only if strtoull consumes it to the end: "60" gives 60, "60ms" gives nothing,
// and the setting is then left as it was.
std::optional<std::uint64_t> numberFrom(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') {
    return std::nullopt;
  }
  return value;
}

// A variable that is set and not empty.
std::optional<std::string> pathFrom(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  return std::string(text);
}

// A script that cannot be read presses nothing.
std::optional<ButtonScript> scriptFrom(const char* name) {
  // An unset variable gives nothing and leaves the current script alone, while a set but
  // unreadable one gives an empty script, which replaces the current one.
  const char* text = std::getenv(name);
  if (text == nullptr) {
    return std::nullopt;
  }
  return parseButtonScript(text).value_or(ButtonScript{});
}

Settings settingsFromEnvironment() {
  Settings settings;
  settings.logPath = pathFrom("EZR_LCD_EMU_LOG");
  settings.framesDir = pathFrom("EZR_LCD_EMU_FRAMES");
  settings.frameTimesPath = pathFrom("EZR_LCD_EMU_FRAME_TIMES");
  settings.exitAfterFrames = numberFrom("EZR_LCD_EMU_EXIT_AFTER_FRAMES");
  settings.buttons = scriptFrom("EZR_LCD_EMU_BUTTONS");
  // word@N: from the Nth read on, whatever the time (runs that must not
  // depend on the host's speed).
  settings.buttonReads = scriptFrom("EZR_LCD_EMU_BUTTON_READS");
  if (const char* name = std::getenv("EZR_LCD_EMU_WALK"); name != nullptr) {
    settings.walk = name;
  }
  if (const char* path = std::getenv("EZR_LCD_EMU_PRESSES"); path != nullptr) {
    settings.pressFile = path;
  }
  if (auto n = numberFrom("EZR_LCD_EMU_REFRESH_MS")) {
    settings.refreshMs = static_cast<std::uint32_t>(*n);
  }
  if (auto n = numberFrom("EZR_LCD_EMU_REFUSE_CONNECTS")) {
    settings.refuseConnects = static_cast<std::uint32_t>(*n);
  }
  return settings;
}

}  // namespace

void Emulator::configureFromEnvironment() { configure(settingsFromEnvironment()); }

void Emulator::configure(const Settings& settings) {
  // Only settings that hold a value are applied; the rest keep what they had. The mutex is
  // recursive, which this method needs because exitAfterFrames locks it again.
  Lock lock(mutex_);
  if (settings.logPath) {
    recorder_.setLogPath(*settings.logPath);
  }
  if (settings.framesDir) {
    recorder_.setFramesDir(*settings.framesDir);
  }
  if (settings.frameTimesPath) {
    recorder_.setFrameTimesPath(*settings.frameTimesPath);
  }
  if (settings.exitAfterFrames) {
    exitAfterFrames(*settings.exitAfterFrames);
  }
  if (settings.buttons) {
    buttonScript_ = *settings.buttons;
  }
  if (settings.buttonReads) {
    readScript_ = *settings.buttonReads;
  }
  // A named walk: its read script, and the program ends after its frames.
  if (settings.walk) {
    // Comes after the read script and the exit count, so a known walk overrides both. An unknown
    // name empties the read script but leaves the exit count alone.
    const auto walk = namedWalk(*settings.walk);
    readScript_ = walk ? walk->reads : ButtonScript{};
    if (walk) exitAfterFrames(walk->frames);
  }
  // Configuring again with the same path keeps the offset, so presses already reported are not
  // reported twice.
  if (settings.pressFile && pressFile_ != *settings.pressFile) {
    pressFile_ = *settings.pressFile;
    pressFileRead_ = 0;
  }
  if (settings.refreshMs) {
    refreshMs_ = *settings.refreshMs;
  }
  if (settings.refuseConnects) {
    refuseConnects_ = *settings.refuseConnects;
  }
}

// ---- Control ----------------------------------------------------------------

void Emulator::reset() {
  // Numbering starts over, so a number from before the reset can equal a new one: a client of the
  // earlier run must not go on using its numbers.
  Lock lock(mutex_);
  initialised_ = false;
  nextConnection_ = kFirstConnection;
  nextDevice_ = kFirstDevice;
  connections_.clear();
  devices_.clear();
  refreshMs_ = kDefaultRefreshMs;
  lastAcceptedMs_.reset();
  nowMs_ = nullptr;
  sleepMs_ = nullptr;
  buttonScript_.clear();
  readScript_.clear();
  buttonSource_ = nullptr;
  pressFile_.clear();
  pressFileRead_ = 0;
  refuseConnects_ = 0;
  updateCalls_ = 0;
  failingUpdates_.clear();
  nextCallFaults_.clear();
  exitAtFrame_ = 0;
  calls_.clear();
  callCount_ = 0;
  keepCalls_ = 0;
  frames_.clear();
  frameCount_ = 0;
  keepFrames_ = 0;
  buttonReads_ = 0;
  frameObserver_ = nullptr;
  recorder_.stop();
}

void Emulator::setClock(std::function<std::uint64_t()> nowMs,
                        std::function<void(std::uint32_t)> sleepMs) {
  Lock lock(mutex_);
  nowMs_ = std::move(nowMs);
  sleepMs_ = std::move(sleepMs);
  lastAcceptedMs_.reset();  // times of the old clock mean nothing on the new one
}

void Emulator::setRefreshMs(std::uint32_t ms) {
  Lock lock(mutex_);
  refreshMs_ = ms;
}

void Emulator::setButtonScript(ButtonScript steps) {
  Lock lock(mutex_);
  buttonScript_ = std::move(steps);
}

void Emulator::setButtonSource(std::function<std::uint32_t()> source) {
  // The source runs on the reading thread with the mutex held, so it must not wait for another
  // thread that calls the emulator. A null function gives the reads back to the press file and the
  // scripts.
  Lock lock(mutex_);
  buttonSource_ = std::move(source);
}

void Emulator::refuseConnects(std::uint32_t n) {
  Lock lock(mutex_);
  refuseConnects_ = n;
}

void Emulator::failUpdate(std::uint32_t k, std::uint32_t code) {
  Lock lock(mutex_);
  // k counts from the next update: after 5 updates, k = 2 fails the 7th. 0 would name an update
  // already made, so it is ignored.
  if (k != 0) {
    failingUpdates_[updateCalls_ + k] = code;
  }
}

void Emulator::dropConnection() {
  Lock lock(mutex_);
  // The manager stays initialised, so a client using its old numbers is told that it is not
  // connected, not that the service is inactive, and can connect again without init.
  connections_.clear();
  devices_.clear();
}

void Emulator::failNextCall(Slot op, std::uint32_t code) {
  Lock lock(mutex_);
  // Waits until that slot is called, however many other calls come between. Setting it again
  // before then replaces the code.
  nextCallFaults_[op] = code;
}

void Emulator::exitAfterFrames(std::uint64_t n) {
  Lock lock(mutex_);
  // Counts accepted frames from now on: with 10 already shown, n = 5 ends the program at frame 15.
  // 0 cancels a pending exit.
  exitAtFrame_ = n == 0 ? 0 : frameCount_ + n;
}

std::vector<CallRecord> Emulator::calls() const {
  Lock lock(mutex_);
  return {calls_.begin(), calls_.end()};
}

std::size_t Emulator::callCount() const {
  Lock lock(mutex_);
  return callCount_;
}

void Emulator::keepCalls(std::size_t n) {
  Lock lock(mutex_);
  keepCalls_ = n;
  while (n != 0 && calls_.size() > n) {
    calls_.pop_front();
  }
}

std::vector<FrameCapture> Emulator::frames() const {
  Lock lock(mutex_);
  return {frames_.begin(), frames_.end()};
}

std::size_t Emulator::frameCount() const {
  Lock lock(mutex_);
  return frameCount_;
}

std::optional<FrameCapture> Emulator::lastFrame() const {
  Lock lock(mutex_);
  if (frames_.empty()) return std::nullopt;
  return frames_.back();
}

void Emulator::setFrameObserver(std::function<void(const FrameCapture&)> observer) {
  Lock lock(mutex_);
  frameObserver_ = std::move(observer);
}

void Emulator::keepFrames(std::size_t n) {
  Lock lock(mutex_);
  keepFrames_ = n;
  // Trims at once, from the oldest. A limit is at least 1, so the newest capture survives for
  // lastFrame; 0 lifts the limit.
  while (n != 0 && frames_.size() > n) {
    frames_.pop_front();
  }
}

std::uint64_t Emulator::buttonReads() const {
  Lock lock(mutex_);
  return buttonReads_;
}

bool Emulator::initialised() const {
  Lock lock(mutex_);
  return initialised_;
}

std::vector<std::int32_t> Emulator::liveConnections() const {
  Lock lock(mutex_);
  return {connections_.begin(), connections_.end()};
}

std::vector<std::int32_t> Emulator::openDevices() const {
  Lock lock(mutex_);
  std::vector<std::int32_t> open;
  for (const auto& [device, connection] : devices_) {
    // The same condition as in deviceUsable, so the list holds the devices that a read or an
    // update would accept.
    if (connections_.count(connection) != 0) {
      open.push_back(device);
    }
  }
  return open;
}

}  // namespace lcd_emulator
