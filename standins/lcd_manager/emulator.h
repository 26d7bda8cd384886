// The emulated LCD manager: one display behind the ten-slot table, with the
// manager's own state (initialised, connections, devices), frame pacing,
// soft buttons, fault injection and a record of everything it received.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "contracts/lcd_abi.h"
#include "standins/lcd_manager/emulator_control.h"
#include "standins/lcd_manager/recorder.h"

namespace lcd_emulator {

class Emulator final : public Control {
 public:
  Emulator();

  // The slots.
  std::uint32_t init();
  std::uint32_t deInit();
  std::uint32_t slot2();
  std::uint32_t connect(lcd_abi::LcdConnectRecord* record);
  std::uint32_t disconnect(std::int32_t connection);
  std::uint32_t enumerate(std::int32_t connection, std::int32_t device,
                          lcd_abi::LcdDeviceInfo* info);
  std::uint32_t open(lcd_abi::LcdOpenRecord* record);
  std::uint32_t close(std::int32_t device);
  std::uint32_t readSoftButtons(std::int32_t device, std::uint32_t* word);
  std::uint32_t updateBitmap(std::int32_t device, lcd_abi::LcdFrameRecord* frame,
                             std::uint32_t updateWord);

  // Applies the EZR_LCD_EMU_* variables that are set.
  void configureFromEnvironment();

  // Control
  void reset() override;
  void configure(const Settings& settings) override;
  void setClock(std::function<std::uint64_t()> nowMs,
                std::function<void(std::uint32_t)> sleepMs) override;
  void setRefreshMs(std::uint32_t ms) override;
  void setButtonScript(ButtonScript steps) override;
  void setButtonSource(std::function<std::uint32_t()> source) override;
  void refuseConnects(std::uint32_t n) override;
  void failUpdate(std::uint32_t k, std::uint32_t code) override;
  void dropConnection() override;
  void failNextCall(Slot op, std::uint32_t code) override;
  void exitAfterFrames(std::uint64_t n) override;
  std::vector<CallRecord> calls() const override;
  std::size_t callCount() const override;
  void keepCalls(std::size_t n) override;
  std::vector<FrameCapture> frames() const override;
  std::size_t frameCount() const override;
  std::optional<FrameCapture> lastFrame() const override;
  void setFrameObserver(std::function<void(const FrameCapture&)> observer) override;
  void keepFrames(std::size_t n) override;
  std::uint64_t buttonReads() const override;
  bool initialised() const override;
  std::vector<std::int32_t> liveConnections() const override;
  std::vector<std::int32_t> openDevices() const override;

 private:
  std::uint64_t now() const;
  void sleep(std::uint32_t ms);
  // A fault armed with failNextCall for this slot, taken off once used.
  std::optional<std::uint32_t> takeInjectedFault(Slot op);
  std::optional<std::uint32_t> refusalBeforeWork(Slot op, std::uint64_t updateNumber = 0);
  std::uint32_t currentButtonWord();
  std::optional<std::uint32_t> pressFromFile();
  std::uint32_t finish(CallRecord record, std::uint32_t result);
  bool deviceUsable(std::int32_t device) const;

  // Callbacks may call back into the control on the same thread.
  mutable std::recursive_mutex mutex_;

  // The manager's state.
  bool initialised_ = false;
  std::int32_t nextConnection_ = kFirstConnection;
  std::int32_t nextDevice_ = kFirstDevice;
  std::set<std::int32_t> connections_;
  std::map<std::int32_t, std::int32_t> devices_;  // device -> its connection

  // The display.
  std::uint32_t refreshMs_ = kDefaultRefreshMs;
  std::optional<std::uint64_t> lastAcceptedMs_;
  std::function<std::uint64_t()> nowMs_;
  std::function<void(std::uint32_t)> sleepMs_;
  ButtonScript buttonScript_;  // by the clock
  ButtonScript readScript_;    // by the number of the read
  std::function<std::uint32_t()> buttonSource_;
  std::string pressFile_;   // EZR_LCD_EMU_PRESSES
  long pressFileRead_ = 0;  // bytes of it taken

  // Faults.
  std::uint32_t refuseConnects_ = 0;
  std::uint64_t updateCalls_ = 0;
  std::map<std::uint64_t, std::uint32_t> failingUpdates_;  // update call number -> code
  std::map<Slot, std::uint32_t> nextCallFaults_;
  std::uint64_t exitAtFrame_ = 0;

  // Records.
  std::deque<CallRecord> calls_;
  std::size_t callCount_ = 0;
  std::size_t keepCalls_ = 0;
  // A list, so that a full log reuses its oldest capture for the next frame.
  std::list<FrameCapture> frames_;
  std::uint64_t frameCount_ = 0;
  std::size_t keepFrames_ = 0;
  std::uint64_t buttonReads_ = 0;
  std::function<void(const FrameCapture&)> frameObserver_;
  Recorder recorder_;
};

}  // namespace lcd_emulator
