// Probing on the real host: every probe runs on the processor it was pinned
// to, the family comes from that processor's own CPUID, and nothing of a run
// survives it.
#include <windows.h>
// clang-format off
#include <tlhelp32.h>
// clang-format on
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <vector>

#include "northbridge/affinity_run_result.h"
#include "northbridge/family_probe.h"
#include "northbridge/probe_thread_args.h"
#include "northbridge/processor_set.h"
#include "tests/windows/entry_patch.h"

namespace {

constexpr std::uint32_t kMaskBits = 32;

struct Placement {
  bool ran = false;
  DWORD processorNumber = 0xFFFFFFFF;
  std::uint32_t apicId = 0xFFFFFFFF;
  std::uint32_t extendedSignature = 0;  // eax of leaf 0x80000001
};

// Initial APIC id of the executing processor: CPUID leaf 1, ebx bits 31:24.
std::uint32_t initialApicId() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0xFFFFFFFF;
  return ebx >> 24;
}

// Leaf 0x80000001 as the program queries it: executed whatever the highest
// extended leaf is.
std::uint32_t extendedSignature() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0x80000001, eax, ebx, ecx, edx);
  return eax;
}

void recordPlacement(Placement* placement) {
  placement->processorNumber = GetCurrentProcessorNumber();
  placement->apicId = initialApicId();
  placement->extendedSignature = extendedSignature();
  placement->ran = true;
}

std::uint32_t EZR_WINAPI PlacementProbe(void* argument) {
  auto* args = static_cast<ProbeThreadArgs*>(argument);
  recordPlacement(static_cast<Placement*>(args->record));
  args->processorSet->signalProbeDone();
  return 0;
}

// A reference: a thread that pins itself with SetThreadAffinityMask and
// waits until the scheduler has moved it.
struct SelfPinned {
  DWORD_PTR mask = 0;
  Placement seen;
};

DWORD WINAPI SelfPinnedThread(void* argument) {
  auto* self = static_cast<SelfPinned*>(argument);
  if (SetThreadAffinityMask(GetCurrentThread(), self->mask) == 0) return 1;
  for (int tries = 0; tries < 1000; ++tries) {
    if ((DWORD_PTR{1} << GetCurrentProcessorNumber()) == self->mask) break;
    Sleep(1);
  }
  recordPlacement(&self->seen);
  return 0;
}

Placement seenBySelfPinnedThread(std::uint32_t processor) {
  SelfPinned self;
  self.mask = DWORD_PTR{1} << (processor - 1);
  HANDLE thread = CreateThread(nullptr, 0, &SelfPinnedThread, &self, 0, nullptr);
  if (thread == nullptr) return {};
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return self.seen;
}

// The family formula applied to a leaf 0x80000001 eax.
std::int32_t familyOf(std::uint32_t signature) {
  const std::uint32_t base = (signature >> 8) & 0xF;
  return static_cast<std::int32_t>(base == 0xF ? base + ((signature >> 20) & 0xFF) : base);
}

struct Affinity {
  std::uint32_t processors = 0;  // addressable ones: at most 32
  std::uint32_t processMask = 0;
  std::uint32_t systemMask = 0;
  bool inProcess(std::uint32_t processor) const { return (processMask >> (processor - 1)) & 1; }
};

Affinity hostAffinity() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  DWORD_PTR processMask = 0, systemMask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
  Affinity affinity;
  affinity.processors =
      info.dwNumberOfProcessors < kMaskBits ? info.dwNumberOfProcessors : kMaskBits;
  affinity.processMask = static_cast<std::uint32_t>(processMask);
  affinity.systemMask = static_cast<std::uint32_t>(systemMask);
  return affinity;
}

// Threads of this process, or -1 when no snapshot can be taken.
int threadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// What the handle table looks like from outside: the count, where the system
// reports one (Wine answers 0), and the slot a new handle gets, which the
// lowest free slot decides, so a leaked handle moves it.
struct HandleTable {
  DWORD count = 0;
  HANDLE nextSlot = nullptr;
  bool operator==(const HandleTable&) const = default;
};

HandleTable handleTable() {
  HandleTable table;
  GetProcessHandleCount(GetCurrentProcess(), &table.count);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  table.nextSlot = event;
  CloseHandle(event);
  return table;
}

void PrintTo(const HandleTable& table, std::ostream* out) {
  *out << "count " << table.count << ", next slot " << table.nextSlot;
}

TEST(PinnedProbe, EveryProbeRunsOnItsProcessor) {
  const Affinity affinity = hostAffinity();
  ASSERT_GE(affinity.processors, 1u);
  std::set<std::uint32_t> apicIds;
  std::uint32_t probed = 0;

  for (std::uint32_t n = 1; n <= affinity.processors; ++n) {
    SCOPED_TRACE(testing::Message() << "processor " << n);
    ProcessorSet processorSet;
    AffinityRunResult result;
    Placement placement;
    processorSet.runOnProcessor(&PlacementProbe, &result, &placement, static_cast<std::int32_t>(n),
                                INFINITE);

    EXPECT_EQ(result.requestedMask, 1u << (n - 1));
    EXPECT_EQ(result.processMask, affinity.processMask);
    EXPECT_EQ(result.systemMask, affinity.systemMask);
    if (!affinity.inProcess(n)) {
      EXPECT_EQ(result.runStatus, 1);
      EXPECT_FALSE(placement.ran);
      continue;
    }
    ++probed;
    EXPECT_EQ(result.runStatus, 0);
    EXPECT_EQ(result.effectiveMask, result.requestedMask);
    EXPECT_EQ(result.waitResult, WAIT_OBJECT_0);
    ASSERT_TRUE(placement.ran);
    EXPECT_EQ(placement.processorNumber, n - 1);

    const Placement reference = seenBySelfPinnedThread(n);
    ASSERT_TRUE(reference.ran);
    EXPECT_EQ(reference.processorNumber, n - 1);
    EXPECT_EQ(placement.apicId, reference.apicId);
    apicIds.insert(placement.apicId);
  }
  EXPECT_EQ(apicIds.size(), probed) << "two processors answered with one APIC id";
}

TEST(PinnedProbe, FamilyIsTheProcessorsOwn) {
  const Affinity affinity = hostAffinity();
  for (std::uint32_t n = 1; n <= affinity.processors; ++n) {
    if (!affinity.inProcess(n)) continue;
    SCOPED_TRACE(testing::Message() << "processor " << n);
    const Placement reference = seenBySelfPinnedThread(n);
    ASSERT_TRUE(reference.ran);
    EXPECT_EQ(processorFamily(static_cast<std::int32_t>(n)), familyOf(reference.extendedSignature));
  }
  EXPECT_EQ(processorFamily(0), 0);
  EXPECT_EQ(processorFamily(static_cast<std::int32_t>(affinity.processors) + 1), 0);
}

TEST(PinnedProbe, NothingOfARunSurvivesIt) {
  const Affinity affinity = hostAffinity();
  std::vector<std::int32_t> processors;
  for (std::uint32_t n = 1; n <= affinity.processors; ++n) {
    if (affinity.inProcess(n)) processors.push_back(static_cast<std::int32_t>(n));
  }
  ASSERT_FALSE(processors.empty());
  processorFamily(processors.front());  // lets the runtime make what it makes once

  const HandleTable handlesBefore = handleTable();
  const int threadsBefore = threadCount();
  for (int round = 0; round < 3; ++round) {
    for (std::int32_t n : processors) {
      processorFamily(n);
      EXPECT_EQ(handleTable(), handlesBefore) << "after processor " << n;
      if (threadsBefore >= 0) {
        EXPECT_EQ(threadCount(), threadsBefore) << "after processor " << n;
      }
    }
  }
  if (threadsBefore < 0) RecordProperty("threadSnapshot", "unavailable: only handles checked");
}

// The process held to its first processor for the life of the object (the
// caller's mask comes back after), unless something already holds it to fewer
// than all: a run under taskset keeps what the kernel gave it.
class FirstProcessorOnly {
 public:
  FirstProcessorOnly() {
    GetProcessAffinityMask(GetCurrentProcess(), &before_, &system_);
    if (before_ == system_ && (system_ & ~DWORD_PTR{1}) != 0)
      held_ = SetProcessAffinityMask(GetCurrentProcess(), 1) != FALSE;
  }
  ~FirstProcessorOnly() {
    if (held_) SetProcessAffinityMask(GetCurrentProcess(), before_);
  }
  FirstProcessorOnly(const FirstProcessorOnly&) = delete;
  FirstProcessorOnly& operator=(const FirstProcessorOnly&) = delete;

 private:
  DWORD_PTR before_ = 0, system_ = 0;
  bool held_ = false;
};

TEST(RestrictedAffinity, ExcludedProcessorsRunNoProbe) {
  const FirstProcessorOnly restriction;
  const Affinity affinity = hostAffinity();
  std::uint32_t excluded = 0;
  for (std::uint32_t n = 1; n <= affinity.processors; ++n) {
    if (affinity.inProcess(n)) continue;
    ++excluded;
    SCOPED_TRACE(testing::Message() << "processor " << n);
    const HandleTable handlesBefore = handleTable();
    ProcessorSet processorSet;
    AffinityRunResult result;
    Placement placement;
    processorSet.runOnProcessor(&PlacementProbe, &result, &placement, static_cast<std::int32_t>(n),
                                INFINITE);
    EXPECT_EQ(result.runStatus, 1);
    EXPECT_EQ(result.effectiveMask, 0u);
    EXPECT_FALSE(placement.ran);
    EXPECT_EQ(processorFamily(static_cast<std::int32_t>(n)), 0);
    EXPECT_EQ(handleTable(), handlesBefore);
  }
  if (excluded == 0) {
    GTEST_SKIP() << "the process may run on every processor (mask 0x" << std::hex
                 << affinity.processMask << ")";
  }
}

// A thread that cannot be resumed: ResumeThread is made to fail (as for a
// thread the system cannot start) and leave it suspended. The reading
// answers 0 at once; it must not wait for a probe that never ran. Run on a
// thread of its own, so that such a wait fails the test instead of hanging it.
LONG resumeCalls = 0;

std::set<DWORD> threadIds() {
  std::set<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return ids;
}

DWORD WINAPI failResume(HANDLE) {
  InterlockedIncrement(&resumeCalls);
  SetLastError(ERROR_ACCESS_DENIED);
  return static_cast<DWORD>(-1);
}

DWORD WINAPI askFamily(void* answer) {
  *static_cast<std::int32_t*>(answer) = processorFamily(1);
  return 0;
}

TEST(ProbeResume, AFailedResumeEndsTheReadingWithoutAWait) {
  std::int32_t family = -1;
  DWORD waited = WAIT_FAILED;
  {
    const EntryPatch patch("kernel32.dll", "ResumeThread",
                           reinterpret_cast<const void*>(&failResume));
    ASSERT_TRUE(patch.installed());
    const std::set<DWORD> before = threadIds();
    DWORD askerId = 0;
    const HANDLE asker = CreateThread(nullptr, 0, askFamily, &family, 0, &askerId);
    ASSERT_NE(asker, nullptr);
    waited = WaitForSingleObject(asker, 60000);
    if (waited != WAIT_OBJECT_0) {
      // The reading waits for ever: nothing can end it now but the process's end.
      std::printf("[  FAILED  ] the reading still waits for its probe after 60 s\n");
      std::fflush(stdout);
      ExitProcess(1);
    }
    CloseHandle(asker);
    // The probe thread that was never resumed stays suspended: it goes, so
    // that the other tests count this process's threads as before.
    for (const DWORD id : threadIds()) {
      if (before.count(id) != 0 || id == askerId) continue;
      const HANDLE left = OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, id);
      if (left == nullptr) continue;
      TerminateThread(left, 0);
      WaitForSingleObject(left, 10000);
      CloseHandle(left);
    }
  }
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(resumeCalls, 1) << "the probe thread's one resume";
  EXPECT_EQ(family, 0);
}

}  // namespace
