#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "northbridge/affinity_run_result.h"
#include "northbridge/family_probe.h"
#include "northbridge/probe_thread_args.h"
#include "northbridge/processor_set.h"
#include "platform/emulated/machine.h"
#include "tests/northbridge/emulated_processors.h"
#include "tests/support/child_process.h"

namespace {

using nbtest::freshMachine;
using nbtest::probeHandleCounts;
using nbtest::processorModel;
using nbtest::processorOfFamily;
using nbtest::signatureOf;

// What a child test hands its parent.
std::string noteForParent;

// ---- The family a probe reports -------------------------------------------

struct FamilyCase {
  // Also becomes the suffix of the generated test name, so it must be unique within the suite and
  // hold letters, digits or underscores.
  const char* name;
  std::uint32_t extendedSignature;  // eax of leaf 0x80000001
  std::int32_t family;
  const char* familyText;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

class FamilyFromSignature : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyFromSignature, ProbeTextAndAnswer) {
  const FamilyCase& c = GetParam();
  emulated::Machine& machine = freshMachine();
  // Leaf 1 keeps family 0Fh: only the extended leaf may decide.
  machine.processors[0] = processorModel(signatureOf(0xF, 0), c.extendedSignature);

  // The same signature is checked by two routes: the number processorFamily returns, and below it
  // the text FamilyProbe leaves in its record.
  EXPECT_EQ(processorFamily(1), c.family);

  ProcessorSet processorSet;
  AffinityRunResult result;
  FamilyProbeResult record;
  processorSet.runOnProcessor(&FamilyProbe, &result, &record, 1, platform::kInfinite);
  // Status 0 says that the processor could be used; a processor outside the process mask gives 1.
  EXPECT_EQ(result.runStatus, 0);
  EXPECT_EQ(record.familyText, c.familyText);
}

// The extended family is added just when the base family is 0Fh: 15 + 0xFF is 270, while base 6
// with extended 0x12 stays 6. The last case sets the top four bits, which lie above the extended
// family and must not change 16.
INSTANTIATE_TEST_SUITE_P(
    Leaf80000001, FamilyFromSignature,
    ::testing::Values(FamilyCase{"Base0FExtended0", signatureOf(0xF, 0), 15, "15"},
                      FamilyCase{"Base0FExtended1", signatureOf(0xF, 1), 16, "16"},
                      FamilyCase{"Base0FExtendedFF", signatureOf(0xF, 0xFF), 270, "270"},
                      FamilyCase{"Base6ExtendedIgnored", signatureOf(6, 0x12), 6, "6"},
                      FamilyCase{"Base0", signatureOf(0, 3), 0, "0"},
                      FamilyCase{"HighBitsIgnored", 0xF0000000 | signatureOf(0xF, 1), 16, "16"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorFamily, NoCpuidAnswersZero) {
  emulated::Machine& machine = freshMachine();
  // Without CPUID there is no signature to read, and the answer is 0 instead of a family.
  machine.cpuidPresent = false;
  EXPECT_EQ(processorFamily(1), 0);
}

// Each processor answers for itself, which only a probe pinned to it can see.
TEST(ProcessorFamily, MixedMachineAnswersPerProcessor) {
  // The four families differ (15, 6, 15 + 1 = 16, 14), so a probe that ran on a neighbour would
  // show up as the neighbour's number.
  emulated::Machine& machine = freshMachine(4);
  machine.processors[0] = processorOfFamily(0xF, 0);
  machine.processors[1] = processorOfFamily(6, 0);
  machine.processors[2] = processorOfFamily(0xF, 1);
  machine.processors[3] = processorOfFamily(0xE, 0);

  EXPECT_EQ(processorFamily(1), 15);
  EXPECT_EQ(processorFamily(2), 6);
  EXPECT_EQ(processorFamily(3), 16);
  EXPECT_EQ(processorFamily(4), 14);
}

// ---- Numbers no probe may run for ------------------------------------------

struct NoProbeCase {
  const char* name;
  std::uint32_t processors;
  // Bit n - 1 stands for processor n.
  std::uint32_t processMask;  // 0: all processors
  std::int32_t processor;
};

void PrintTo(const NoProbeCase& c, std::ostream* out) { *out << c.name; }

class ProcessorFamilyWithoutProbe : public ::testing::TestWithParam<NoProbeCase> {};

TEST_P(ProcessorFamilyWithoutProbe, AnswersZeroAndStartsNothing) {
  const NoProbeCase& c = GetParam();
  emulated::Machine& machine = freshMachine(c.processors);
  if (c.processMask != 0) machine.processMask = c.processMask;
  // Taken after the machine is set up, so that handles from the setup do not count as the call's
  // own.
  const auto before = probeHandleCounts();

  EXPECT_EQ(processorFamily(c.processor), 0);
  // Comparing the whole set of counts also catches a thread or event that was made and closed
  // again, which openHandles alone would miss.
  EXPECT_EQ(probeHandleCounts(), before);
  EXPECT_EQ(machine.openHandles(), 0u);
}

// 0b0101 admits processors 1 and 3, so 2 is refused although it exists. Processors 33 and 40 exist
// on the machine of 40 but have no bit in a 32-bit mask; shifting 1 by 32 or more is undefined in
// C++, so such numbers have to be refused before the shift.
INSTANTIATE_TEST_SUITE_P(Numbers, ProcessorFamilyWithoutProbe,
                         ::testing::Values(NoProbeCase{"Zero", 1, 0, 0},
                                           NoProbeCase{"Negative", 1, 0, -1},
                                           NoProbeCase{"AboveCountOfOne", 1, 0, 2},
                                           NoProbeCase{"AboveCountOfFour", 4, 0, 5},
                                           NoProbeCase{"OutsideProcessMask", 4, 0b0101, 2},
                                           NoProbeCase{"OutsideProcessMaskHighest", 4, 0b0111, 4},
                                           NoProbeCase{"BeyondMaskWidth33", 40, 0, 33},
                                           NoProbeCase{"BeyondMaskWidth40", 40, 0, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorFamily, InsideARestrictedMaskStillAnswers) {
  emulated::Machine& machine = freshMachine(4);
  machine.processors[2] = processorOfFamily(0xF, 1);
  // Bits 0 and 2 are processors 1 and 3. The restriction must not shift the numbering: 3 still
  // means the third processor of the machine, not the third of the permitted ones.
  machine.processMask = 0b0101;
  EXPECT_EQ(processorFamily(3), 16);
  EXPECT_EQ(processorFamily(1), 15);
}

TEST(ProcessorFamily, HighestAddressableProcessor) {
  emulated::Machine& machine = freshMachine(32);
  // The test rests on bit 31 being permitted; stopping here keeps a changed default mask from
  // looking like a probe failure.
  ASSERT_EQ(machine.processMask, 0xFFFFFFFFu);
  // Index 31 is processor 32, whose mask is 0x80000000, the sign bit of a signed 32-bit value.
  // Processor 31 is asked too, to catch an answer that is off by one.
  machine.processors[31] = processorOfFamily(0xF, 1);
  EXPECT_EQ(processorFamily(32), 16);
  EXPECT_EQ(processorFamily(31), 15);
}

TEST(ProcessorFamily, EachCallMakesAndClosesOneThreadAndOneEventEventFirst) {
  emulated::Machine& machine = freshMachine(2);
  // Processor 1 comes up twice, so a remembered answer would be noticed as a missing thread and
  // event.
  for (std::int32_t processor : {1, 2, 1}) {
    const auto before = probeHandleCounts();
    // The release log keeps growing, so its length now is the index of the next handle to be
    // closed.
    const std::size_t releasedBefore = machine.releases().size();
    EXPECT_EQ(processorFamily(processor), 15);
    const auto after = probeHandleCounts();
    EXPECT_EQ(after.threadsOpened, before.threadsOpened + 1);
    EXPECT_EQ(after.threadsClosed, before.threadsClosed + 1);
    EXPECT_EQ(after.eventsOpened, before.eventsOpened + 1);
    EXPECT_EQ(after.eventsClosed, before.eventsClosed + 1);
    EXPECT_EQ(machine.openHandles(), 0u);
    const std::vector<emulated::HandleRelease> released = machine.releases();
    // The two entries are indexed below, so a shorter log has to stop the test first.
    ASSERT_EQ(released.size(), releasedBefore + 2);
    // The order of closing is part of the check: the event goes first, then the thread.
    EXPECT_EQ(released[releasedBefore].kind, emulated::HandleKind::event);
    EXPECT_EQ(released[releasedBefore + 1].kind, emulated::HandleKind::thread);
  }
}

// The probe is waited for without a limit, on its event, and then its thread.
TEST(ProcessorFamily, WaitsForTheProbeWithoutALimit) {
  emulated::Machine& machine = freshMachine(2);
  EXPECT_EQ(processorFamily(2), 15);
  ASSERT_EQ(machine.waits.size(), 2u);
  EXPECT_EQ(machine.releases().at(0).handle, machine.waits[0].object) << "the event first";
  EXPECT_EQ(machine.waits[0].limitMs, 0xFFFFFFFFu);
  EXPECT_EQ(machine.waits[0].result, 0u);
  EXPECT_EQ(machine.releases().at(1).handle, machine.waits[1].object) << "then the thread";
  EXPECT_EQ(machine.waits[1].limitMs, 0xFFFFFFFFu);
}

// ---- runOnProcessor --------------------------------------------------------

struct ProbeRecord {
  std::uint32_t ranOn = 0;  // emulated processor the probe ran on, 0: not run
  int runs = 0;
  // Compared with the caller's own address, to prove that the record reaches the probe as the same
  // object and not as a copy.
  void* recordSeen = nullptr;
};

std::uint32_t EZR_WINAPI RecordingProbe(void* argument) {
  auto* args = static_cast<ProbeThreadArgs*>(argument);
  auto* record = static_cast<ProbeRecord*>(args->record);
  // Asked on the probe's own thread, since the answer depends on the thread that asks.
  record->ranOn = emulated::currentProcessor();
  record->runs += 1;
  record->recordSeen = args->record;
  // Comes after the record is filled, because the signal releases the caller, which then reads the
  // record.
  args->processorSet->signalProbeDone();
  return 0;
}

// Counts its run but leaves the event unset, so the caller's wait can end just by its time limit.
std::uint32_t EZR_WINAPI SilentProbe(void* argument) {
  auto* args = static_cast<ProbeThreadArgs*>(argument);
  static_cast<ProbeRecord*>(args->record)->runs += 1;
  return 0;  // never signals
}

// For numbers 1 to 32 requestedMask is 1 shifted left by processor - 1, otherwise 0. effectiveMask
// is the part of it that the process mask permits, and runStatus is 1 when nothing is left.
struct RunCase {
  const char* name;
  std::int32_t processor;
  std::int32_t runStatus;
  std::uint32_t requestedMask;
  std::uint32_t effectiveMask;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunOnProcessor : public ::testing::TestWithParam<RunCase> {
 protected:
  // Leaves out processor 3, which the system mask has. The two masks differ, so a result that
  // mixed them up would fail.
  static constexpr std::uint32_t kProcessMask = 0b1011;
  static constexpr std::uint32_t kSystemMask = 0b1111;

  void SetUp() override {
    emulated::Machine& machine = freshMachine(4);
    machine.processMask = kProcessMask;
    machine.systemMask = kSystemMask;
  }
};

TEST_P(RunOnProcessor, ReportsTheRun) {
  const RunCase& c = GetParam();
  ProcessorSet processorSet;
  AffinityRunResult result;
  // A value no wait here gives, so a field the call left untouched is noticed.
  result.waitResult = 0xDEAD;  // every field is filled by the call
  ProbeRecord record;
  const auto before = probeHandleCounts();

  processorSet.runOnProcessor(&RecordingProbe, &result, &record, c.processor, platform::kInfinite);

  EXPECT_EQ(result.runStatus, c.runStatus);
  EXPECT_EQ(result.requestedMask, c.requestedMask);
  EXPECT_EQ(result.processMask, kProcessMask);
  EXPECT_EQ(result.systemMask, kSystemMask);
  EXPECT_EQ(result.effectiveMask, c.effectiveMask);
  // Zero in both outcomes: a run that was signalled ends its wait with 0, and a refused one
  // reports the wait before it, which for a new ProcessorSet is also 0.
  EXPECT_EQ(result.waitResult, 0u);
  EXPECT_EQ(processorSet.lastWaitResult, 0u);
  // The event handle is reset as well as closed, so the set holds no stale handle after the call.
  EXPECT_EQ(processorSet.doneEvent, platform::kNoHandle);
  EXPECT_EQ(emulated::machine().openHandles(), 0u);

  const auto after = probeHandleCounts();
  // A permitted processor costs one thread and one event; a refused one costs neither and leaves
  // the record untouched.
  if (c.runStatus == 0) {
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.ranOn, static_cast<std::uint32_t>(c.processor));
    EXPECT_EQ(record.recordSeen, &record);
    EXPECT_EQ(after.threadsOpened, before.threadsOpened + 1);
    EXPECT_EQ(after.eventsOpened, before.eventsOpened + 1);
  } else {
    EXPECT_EQ(record.runs, 0);
    EXPECT_EQ(after, before);
  }
}

// Processor 4 asks for 0b1000, which 0b1011 contains, so it runs. Processor 3 asks for 0b0100 and
// is left with 0. Processor 32 still has a mask, 0x80000000, while 33, 64, zero and the negative
// numbers have none and request 0.
INSTANTIATE_TEST_SUITE_P(
    ProcessMask1011, RunOnProcessor,
    ::testing::Values(RunCase{"First", 1, 0, 0b0001, 0b0001},
                      RunCase{"Second", 2, 0, 0b0010, 0b0010},
                      RunCase{"OutsideMask", 3, 1, 0b0100, 0},
                      RunCase{"Fourth", 4, 0, 0b1000, 0b1000},
                      RunCase{"NotInSystem", 5, 1, 0b10000, 0},
                      RunCase{"Bit31", 32, 1, 0x80000000, 0}, RunCase{"Zero", 0, 1, 0, 0},
                      RunCase{"Negative", -1, 1, 0, 0}, RunCase{"Number33", 33, 1, 0, 0},
                      RunCase{"Number64", 64, 1, 0, 0}, RunCase{"Lowest", INT32_MIN, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunOnProcessorWait, ProbeThatNeverSignalsTimesOutAndLeavesNothing) {
  freshMachine(2);
  ProcessorSet processorSet;
  AffinityRunResult result;
  ProbeRecord record;

  processorSet.runOnProcessor(&SilentProbe, &result, &record, 2, 20);

  EXPECT_EQ(result.runStatus, 0);
  EXPECT_EQ(result.waitResult, platform::kWaitTimeout);
  EXPECT_EQ(processorSet.lastWaitResult, platform::kWaitTimeout);
  ASSERT_FALSE(emulated::machine().waits.empty());
  EXPECT_EQ(emulated::machine().waits[0].limitMs, 20u) << "the caller's limit, for the event";
  EXPECT_EQ(record.runs, 1);  // the probe had finished by the time the call returned
  EXPECT_EQ(emulated::machine().openHandles(), 0u);

  // An excluded processor reports the wait before it, not a new one.
  emulated::machine().processMask = 0b01;
  processorSet.runOnProcessor(&SilentProbe, &result, &record, 2, 20);
  EXPECT_EQ(result.runStatus, 1);
  EXPECT_EQ(result.waitResult, platform::kWaitTimeout);
  EXPECT_EQ(record.runs, 1);
}

struct CreationFailure {
  const char* name;
  emulated::FailPoint failing;
  // Threads successfully opened, so a refused creation does not count.
  std::uint64_t threadsMade;
};

void PrintTo(const CreationFailure& c, std::ostream* out) { *out << c.name; }

class RunOnProcessorCreation : public ::testing::TestWithParam<CreationFailure> {};

// No event or no thread: the run must not wait for a probe that never
// started, and whatever was made is closed again.
TEST_P(RunOnProcessorCreation, FailsWithoutWaitingAndLeavesNothing) {
  emulated::Machine& machine = freshMachine(2);
  machine.failing.insert(GetParam().failing);
  ProcessorSet processorSet;
  AffinityRunResult result;
  ProbeRecord record;

  processorSet.runOnProcessor(&RecordingProbe, &result, &record, 2, platform::kInfinite);

  EXPECT_EQ(record.runs, 0);
  EXPECT_NE(result.waitResult, platform::kWaitObject0);
  EXPECT_TRUE(machine.waits.empty()) << "a wait for a probe that never started";
  EXPECT_EQ(machine.opened(emulated::HandleKind::thread), GetParam().threadsMade);
  EXPECT_EQ(machine.openHandles(), 0u);
  EXPECT_EQ(processorFamily(2), 0) << "a family that could not be probed";
  EXPECT_EQ(machine.openHandles(), 0u);
}

// Both cases expect no thread: a missing event stops the run before a thread is made, and in the
// other case the thread itself is refused. There the event already exists and has to be closed
// again.
INSTANTIATE_TEST_SUITE_P(
    Failing, RunOnProcessorCreation,
    ::testing::Values(CreationFailure{"NoEvent", emulated::FailPoint::eventCreation, 0},
                      CreationFailure{"NoThread", emulated::FailPoint::threadCreation, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A thread that cannot be resumed never runs its probe: the run reports the
// failure without waiting for a signal that cannot come, and closes both
// handles. Run in a child: a wait for the probe would never end, and the
// alarm makes that a failure instead of a hang.
TEST(RunOnProcessorResume, AFailedResumeEndsTheRunWithoutAWait) {
  freshMachine(2);
  const ChildOutcome outcome = runInChild(
      [] {
        alarm(30);
        emulated::Machine& machine = emulated::machine();
        machine.failing.insert(emulated::FailPoint::threadResume);
        ProcessorSet processorSet;
        AffinityRunResult result;
        ProbeRecord record;
        processorSet.runOnProcessor(&RecordingProbe, &result, &record, 2, platform::kInfinite);
        std::string kinds;
        for (const emulated::HandleRelease& r : machine.releases())
          kinds += std::string(emulated::handleKindName(r.kind)) + " ";
        noteForParent = "runs " + std::to_string(record.runs) + ", wait result " +
                        std::to_string(result.waitResult) + ", waits " +
                        std::to_string(machine.waits.size()) + ", released " + kinds + "| family " +
                        std::to_string(processorFamily(2)) + ", waits " +
                        std::to_string(machine.waits.size()) + ", open " +
                        std::to_string(machine.openHandles());
      },
      [] { return noteForParent; });
  EXPECT_EQ(outcome.exitStatus, 0) << "ended by a signal: a wait for the probe that never ran";
  EXPECT_EQ(outcome.atExit,
            "runs 0, wait result 4294967295, waits 0, released event thread | family 0, waits 0, "
            "open 0");
}

// A set starts without an event and with a wait result of 0, the state a refused first run reports
// back.
TEST(ProcessorSetConstruction, CountsTheSystemsProcessors) {
  freshMachine(6);
  ProcessorSet processorSet;
  EXPECT_EQ(processorSet.processorCount, 6);
  EXPECT_EQ(processorSet.lastWaitResult, 0u);
  EXPECT_EQ(processorSet.doneEvent, platform::kNoHandle);
}

}  // namespace
