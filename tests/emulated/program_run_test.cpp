// A program's run on the emulated machine: how it hands back to its caller.
#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

using ProgramRunTest = EmulatedTest;
using End = emulated::Machine::ProgramEnd;

// At file scope because the programs are plain function pointers: their lambdas can capture
// nothing and have no other way to report progress.
int reached = 0;  // how far the program came

// One way for a program to end and what the caller must see. `reached` is the last step that ran,
// and `pauses` lists the pauses the machine recorded.
struct EndCase {
  const char* name;
  int (*program)(void*);
  End end;
  int status;
  int reached;
  std::vector<std::uint32_t> pauses;
};

const EndCase kEndCases[] = {
    {"returns", [](void*) { return reached = 7; }, End::returned, 7, 7, {}},
    {"ends its process",
     [](void*) -> int {
       reached = 1;
       platform::exitProcess(3);
     },
     End::exited,
     3,
     1,
     {}},
    {"stopped at a pause",
     [](void*) {
       platform::pause(10);
       emulated::machine().requestStop();
       reached = 1;
       // The stop asked for above takes effect here, before the pause is recorded: the row expects
       // {10} without the 20, and `reached` stays at 1.
       platform::pause(20);
       reached = 2;
       return 0;
     },
     End::stopped,
     0,
     1,
     {10}},
    {"stopped at a stop point",
     [](void*) {
       emulated::machine().stopPoint();  // nothing asked yet
       reached = 1;
       emulated::machine().requestStop();
       emulated::machine().stopPoint();
       reached = 2;
       return 0;
     },
     End::stopped,
     0,
     1,
     {}},
    {"stopped only once out of a fault guard",
     [](void*) {
       // The request is already pending when the guard is entered, yet the stop point inside it
       // returns. The run ends at the next stop point outside the guard, so `reached` gets to 2
       // and not to 3.
       emulated::machine().requestStop();
       platform::runGuarded(
           [](void*) {
             emulated::machine().stopPoint();
             reached = 1;
           },
           nullptr);
       reached = 2;
       emulated::machine().stopPoint();
       reached = 3;
       return 0;
     },
     End::stopped,
     0,
     2,
     {}},
};

TEST_F(ProgramRunTest, HandsBackHoweverTheProgramEnds) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    // The fixture's fresh machine covers the first row; without this the pauses of one row would
    // count in the next.
    test_support::freshMachine();
    m.clockMode = emulated::ClockMode::virtualTime;
    // -1 means that the exit hook was not called. The row that exits must see its status 3 here; a
    // return or a stop must leave -1.
    int exitSeen = -1;
    m.onExit = [&](int status) { exitSeen = status; };
    reached = 0;
    const emulated::Machine::ProgramOutcome outcome = m.runProgram(c.program, nullptr);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(m.pauses, c.pauses);
    EXPECT_EQ(exitSeen, c.end == End::exited ? c.status : -1);
    // The caller goes on with its own stop points untouched.
    m.stopPoint();
  }
}

// What the program holds on its stack at a stop or an exit is destroyed as
// the run unwinds (a string kept across a pause leaks nothing); what its
// destructors do then comes after the end, where nothing pauses or stops.
struct Held {
  std::string text = std::string(64, 'x');  // on the heap: a leak if never destroyed
  ~Held() {
    emulated::Machine& m = emulated::machine();
    leavingSeen = m.leavingRun();
    platform::pause(99);  // returns at once, unrecorded
    m.stopPoint();        // no second stop
    // Counted last, so it also shows that the pause and the stop point above came back. A
    // destructor is noexcept by default, and an exception leaving it would end the whole test
    // process.
    ++destroyed;
  }
  // Static, because the object is gone by the time the test looks; the loop below sets both back
  // for each case.
  static inline int destroyed = 0;
  static inline bool leavingSeen = false;
};

TEST_F(ProgramRunTest, AStopOrAnExitUnwindsTheProgramsStack) {
  struct UnwindCase {
    const char* name;
    int (*program)(void*);
    End end;
    int status;
  };
  const UnwindCase kCases[] = {
      {"stopped at a pause",
       [](void*) {
         const Held held;
         platform::pause(10);
         emulated::machine().requestStop();
         // The run ends in this call, so the return of 1 is not reached and the status stays 0.
         platform::pause(20);
         return 1;
       },
       End::stopped, 0},
      {"ends its process",
       [](void*) -> int {
         const Held held;
         platform::pause(10);
         platform::exitProcess(6);
       },
       End::exited, 6},
  };
  for (const UnwindCase& c : kCases) {
    SCOPED_TRACE(c.name);
    test_support::freshMachine();
    m.clockMode = emulated::ClockMode::virtualTime;
    Held::destroyed = 0;
    Held::leavingSeen = false;
    const emulated::Machine::ProgramOutcome outcome = m.runProgram(c.program, nullptr);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(Held::destroyed, 1);
    EXPECT_TRUE(Held::leavingSeen);
    // The mark holds just during the unwinding and is cleared once runProgram has handed back.
    EXPECT_FALSE(m.leavingRun());
    EXPECT_EQ(m.pauses, std::vector<std::uint32_t>{10}) << "the destructor's pause is not one";
    // Of the pauses of 10, 20 and 99 in the code, the first alone moved the virtual clock.
    EXPECT_EQ(m.nowMs(), 10u);
  }
}

TEST_F(ProgramRunTest, AStopFromAnotherThreadEndsAPauseOnTheRealClock) {
  const std::uint64_t start = m.nowMs();
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m.stopPoint();  // not the run's thread: returns
    m.requestStop();
  });
  const auto outcome = m.runProgram(
      [](void*) {
        // Ten minutes on the real clock, cut short by the request after about 20 ms. It is
        // recorded with its full length; the pause after it is not recorded.
        platform::pause(600'000);
        platform::pause(1);
        return 0;
      },
      nullptr);
  // Joined before the results are read: the thread uses the machine, and destroying a std::thread
  // that is still joinable would terminate the process.
  stopper.join();
  EXPECT_EQ(outcome.end, End::stopped);
  EXPECT_EQ(m.pauses, std::vector<std::uint32_t>{600'000});
  EXPECT_LT(m.nowMs() - start, 600'000u);
}

TEST_F(ProgramRunTest, ARunInsideARunIsRefusedAndAResetForgetsAStop) {
  // Static, so that the lambda can write to it without a capture, which a function pointer does
  // not allow.
  static emulated::Machine::ProgramOutcome inner;
  const auto outer = m.runProgram(
      [](void*) {
        inner = emulated::machine().runProgram([](void*) { return 5; }, nullptr);
        return 4;
      },
      nullptr);
  EXPECT_EQ(outer.end, End::returned);
  EXPECT_EQ(outer.status, 4);
  // The refused inner run reports itself as stopped, while the outer one carries on and returns
  // its 4.
  EXPECT_EQ(inner.end, End::stopped);

  m.requestStop();
  EXPECT_TRUE(m.stopRequested());
  m.reset();
  EXPECT_FALSE(m.stopRequested());
  // A pause is where a leftover request would end the run, so returning normally shows that the
  // reset dropped it.
  EXPECT_EQ(m.runProgram([](void*) { return platform::pause(5), 2; }, nullptr).end, End::returned);
}

}  // namespace
