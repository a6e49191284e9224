// The console runner and the lookup request on the real APIs, with the real cmd.exe and small
// console helpers of our own; and the child reader's edge paths, driven step by step over a pipe
// whose write end the test holds.
#include "lookup/console_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/system_win.h"
#include "lookup/command_runner.h"
#include "lookup/lookup_request.h"
#include "tests/native/fakes.h"
#include "tests/win/win_test_support.h"

namespace {

class TestConsole;
std::vector<TestConsole*> g_consoles;  // alive now, so that the watchdog can end their lookups
const Watchdog* g_watchdog = nullptr;
std::function<void()> g_duringPump;
int g_ticksSeen = 0;

void TestPump();

// The real console, with the seams a test may set; each left unset does what the real one does.
class TestConsole : public Win32Console {
 public:
  TestConsole() : Win32Console(TestPump) { g_consoles.push_back(this); }
  ~TestConsole() override { g_consoles.erase(std::find(g_consoles.begin(), g_consoles.end(), this)); }

  int starts = 0;                         // children handed to the system
  std::optional<std::uint32_t> platform;  // the platform identifier it reports
  std::string pipeName;                   // the name of every new pipe
  std::wstring childFolder;               // where children start
  bool intrude = false;                   // someone connects to each pipe before the child does
  UniqueFile intruder;

  std::uint32_t PlatformId() override {
    return platform ? *platform : Win32Console::PlatformId();
  }
  StartOutcome Start(const char* interpreter, const Text& commandLine) override {
    ++starts;
    return Win32Console::Start(interpreter, commandLine);
  }

 protected:
  std::string NewPipeName() override {
    return pipeName.empty() ? Win32Console::NewPipeName() : pipeName;
  }
  std::wstring ChildFolder() override {
    return childFolder.empty() ? Win32Console::ChildFolder() : childFolder;
  }
  UniqueFile OpenChildEnd(const std::string& name) override {
    if (intrude) IntrudeOn(name);
    return Win32Console::OpenChildEnd(name);
  }

 private:
  void IntrudeOn(const std::string& name) {
    intruder.reset(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const char lie[] = "forged answer";
    DWORD written = 0;
    WriteFile(intruder.get(), lie, sizeof lie - 1, &written, nullptr);
  }
};

void TestPump() {
  if (g_watchdog && g_watchdog->Expired()) {
    for (TestConsole* console : g_consoles) console->EndAllLookups();
  }
  if (g_duringPump) g_duringPump();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_TIMER) ++g_ticksSeen;
    DispatchMessageA(&msg);
  }
}

// Every test has a watchdog well under ctest's limit: a run that does not end fails the test
// with a message, and whatever helpers it left are ended.
class ConsoleWin : public ::testing::Test {
 protected:
  void SetUp() override {
    g_duringPump = nullptr;
    g_ticksSeen = 0;
    g_watchdog = &watchdog_;
  }
  void TearDown() override {
    g_duringPump = nullptr;
    g_watchdog = nullptr;
    EXPECT_FALSE(watchdog_.Expired()) << "a run did not end within " << watchdog_.limit() << " ms";
    EndProcessesNamed("console_helper.exe");
  }
  RunResult Run(const std::string& helperArguments) {
    return RunConsoleCommand(Text((Helper() + " " + helperArguments).c_str()), os);
  }
  Watchdog watchdog_{20000};
  TestConsole os;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

double MsSince(long long stamp) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(now.QuadPart - stamp) / static_cast<double>(frequency.QuadPart);
}

// The value after "qpc=" in a helper's output, or 0.
long long StampIn(std::string_view output) {
  std::size_t at = output.find("qpc=");
  return at == std::string_view::npos ? 0 : std::atoll(std::string(output.substr(at + 4)).c_str());
}

TEST_F(ConsoleWin, OutputLargerThanThePipeBufferComesBackWhole) {
  RunResult r = Run("emit 300000");
  EXPECT_EQ(r.status, RunStatus::Finished) << DescribeRun(r);
  EXPECT_TRUE(r.output.view() == Pattern(300000)) << DescribeRun(r);
}

TEST_F(ConsoleWin, BytesThatComeLaterWakeTheWaitAndTheRunEndsWithTheChild) {
  // 16 KB, a pause of 50 ms in which nothing comes, 16 KB more, then the child ends.
  RunResult r = Run("burst 16384 50");
  double msAfterTheEnd = MsSince(StampIn(r.output.view()));
  std::string_view out = r.output.view();
  ASSERT_EQ(out.size() > 32768 && out.substr(32768, 4) == "qpc=", true) << DescribeRun(r);
  EXPECT_TRUE(out.substr(0, 16384) == Pattern(16384)) << DescribeRun(r);
  EXPECT_TRUE(out.substr(16384, 16384) == Pattern(16384)) << DescribeRun(r);
  // The end wakes the wait at once; the bound is loose for a busy machine, but a wait that had
  // to time out first would blow it.
  EXPECT_LT(msAfterTheEnd, 200.0);
}

TEST_F(ConsoleWin, ZeroBytesAreDropped) {
  RunResult r = Run("emit 5000 zeros");
  std::string expected;
  for (size_t i = 0; i < 5000; ++i) {
    if (i % 7 != 6) expected += static_cast<char>('a' + i % 26);
  }
  EXPECT_TRUE(r.output.view() == expected) << DescribeRun(r);
}

TEST_F(ConsoleWin, StandardOutputAndErrorAreMergedInTheOrderWritten) {
  RunResult r = Run("order");
  EXPECT_EQ(r.output.view(), "out1\r\nerr1\r\nout2\r\nerr2\r\nout3\r\nerr3\r\n") << DescribeRun(r);
}

TEST_F(ConsoleWin, TheChildHoldsThePipesWriteEndButNeverItsReadEnd) {
  // Through cmd.exe, as every lookup runs: the helper reports the pipe ends it inherited.
  RunResult r = Run("pipes");
  std::string_view held = r.output.view();
  EXPECT_NE(held.find("client"), std::string_view::npos) << DescribeRun(r);
  EXPECT_EQ(held.find("server"), std::string_view::npos)
      << "the read end stays in this process\n" << DescribeRun(r);
}

TEST_F(ConsoleWin, TheChildStartsInTheSystemFolder) {
  // cmd.exe looks for nslookup in its working directory first: that must be the system's folder,
  // whatever the tool's own working directory is.
  std::wstring system = SystemFolder();
  RunResult r = Run("cwd");
  EXPECT_EQ(r.output.view(), std::string(system.begin(), system.end())) << DescribeRun(r);
}

TEST_F(ConsoleWin, TheChildHasAConsoleWithNoWindow) {
  // CREATE_NO_WINDOW: a console, so nslookup writes in the console's code page (the OEM one,
  // which the output is read in), but never a window, which SW_HIDE alone does not promise.
  RunResult r = Run("console");
  EXPECT_EQ(r.output.view(), "window no, code page " + std::to_string(GetOEMCP())) << DescribeRun(r);
}

TEST_F(ConsoleWin, InterpreterMessagesComeBackToo) {
  RunResult r = RunConsoleCommand(Text("no-such-program-here"), os);
  EXPECT_EQ(r.status, RunStatus::Finished) << DescribeRun(r);
  EXPECT_EQ(r.exitCode, 9009u) << "cmd.exe's code for a program it cannot find\n" << DescribeRun(r);
  EXPECT_NE(r.output.view().find("no-such-program-here"), std::string_view::npos)
      << DescribeRun(r);
}

// The boxes of a lookup of example.com's MX records against 127.0.0.1.
FakeControls ExampleMxLookup() {
  FakeControls ui;
  ui.texts[编辑框1] = "example.com";
  ui.texts[组合框2] = "MX";
  ui.texts[组合框1] = "127.0.0.1";
  return ui;
}

TEST_F(ConsoleWin, WithoutCommandComTheFailureIsReported) {
  os.platform = kPlatformWindows;
  FakeControls ui = ExampleMxLookup();
  DWORD before = GetTickCount();
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_LT(GetTickCount() - before, 1000u);
  const std::string& shown = ui.texts[编辑框2];
  const char start[] = "无法启动命令：command.com /c nslookup -type=MX example.com 127.0.0.1\r\n"
                       "错误代码 2：";
  EXPECT_EQ(shown.rfind(start, 0), 0u) << shown;
  EXPECT_GT(shown.size(), std::strlen(start)) << "the system's message";
  EXPECT_EQ(ui.captions[标签4], kStartFailedStatus);
}

TEST_F(ConsoleWin, AnyoneWhoConnectsToThePipeFirstMakesTheStartFail) {
  os.intrude = true;
  FakeControls ui = ExampleMxLookup();
  OnQueryClicked(ui, os, ui.clicks);
  ASSERT_TRUE(os.intruder) << "the pipe let the intruder in";
  const std::string& shown = ui.texts[编辑框2];
  EXPECT_EQ(shown.rfind("无法启动命令：cmd.exe /d /c nslookup -type=MX example.com 127.0.0.1\r\n"
                        "错误代码 231：", 0), 0u) << shown;  // ERROR_PIPE_BUSY
  EXPECT_EQ(shown.find("forged"), std::string::npos);
  EXPECT_EQ(ui.captions[标签4], kStartFailedStatus);
}

TEST_F(ConsoleWin, ACommandLineThatIsNotCodePage936IsNeverStartedAsAGuess) {
  // A lone lead byte at the end has no character: the start fails rather than pass a '?' on.
  FakeControls ui = ExampleMxLookup();
  ui.texts[编辑框1] = "example.com\x81";
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(ui.texts[编辑框2].rfind("无法启动命令：cmd.exe /d /c nslookup -type=MX example.com\x81 "
                                    "127.0.0.1\r\n错误代码 1113：", 0), 0u) << ui.texts[编辑框2];
}

TEST_F(ConsoleWin, APipeNameTakenBeforeTheRunnersMakesTheStartFail) {
  // Someone who made the name first, and would take more instances, must not get the output.
  os.pipeName = "\\\\.\\pipe\\dravelo-test-squatted";
  UniqueFile squatter(CreateNamedPipeA(os.pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                       PIPE_UNLIMITED_INSTANCES, 0, kReadSize, 0, nullptr));
  ASSERT_TRUE(squatter) << "error " << GetLastError();
  FakeControls ui = ExampleMxLookup();
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(ui.texts[编辑框2].rfind("无法启动命令：cmd.exe /d /c nslookup", 0), 0u) << ui.texts[编辑框2];
  EXPECT_EQ(ui.captions[标签4], kStartFailedStatus);
}

TEST(OutputPipe, TakesNoSecondInstanceWhileItIsOpen) {
  const std::string name = "\\\\.\\pipe\\dravelo-test-one-instance";
  OutputPipe pipe = CreateOutputPipe(name);
  ASSERT_EQ(pipe.error, 0u);
  UniqueFile second(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 0, kReadSize, 0, nullptr));
  EXPECT_FALSE(second) << "a second server was made on the runner's pipe";
}

// The stand-in nslookup.exe in tests\echo prints what reached it; the child starts in that
// folder here, so cmd.exe finds it there.
TEST_F(ConsoleWin, TheCommandLineReachesTheToolExactly) {
  std::string echo = ExeFolder() + "echo";
  os.childFolder.assign(echo.begin(), echo.end());
  struct Case {
    const char* domain;
    const char* type;
    const char* resolver;
    const char* reached;
  };
  const Case cases[] = {
      {"example.com", "MX", "127.0.0.1", "[-type=MX example.com 127.0.0.1]"},
      {"", "A", "127.0.0.1", "[-type=A  127.0.0.1]"},
      {"a b", "cname", "127.0.0.1", "[-type=cname a b 127.0.0.1]"},
      {"电信.cn", "NS", "127.0.0.1", "[-type=NS 电信.cn 127.0.0.1]"},
      {"x\x81|y.cn", "A", "127.0.0.1", "[-type=A x\x81|y.cn 127.0.0.1]"},
      {"example.com", "A", "", "[-type=A example.com ]"},
  };
  for (const Case& c : cases) {
    FakeControls ui;
    ui.texts[编辑框1] = c.domain;
    ui.texts[组合框2] = c.type;
    ui.texts[组合框1] = c.resolver;
    OnQueryClicked(ui, os, ui.clicks);
    EXPECT_EQ(ui.texts[编辑框2], c.reached) << c.domain;
  }
}

TEST_F(ConsoleWin, ALineAsLongAsCmdTakesArrivesWholeAndALongerOneStartsNothing) {
  // Wine's cmd.exe is no judge of the limit: it runs some longer lines, prints nothing for
  // others and never ends for a 40 000-character one. The line of 8191 characters must arrive
  // whole, in single-byte and in double-byte characters (16 300 bytes of domain).
  std::string echo = ExeFolder() + "echo";
  os.childFolder.assign(echo.begin(), echo.end());
  auto repeat = [](const char* unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
  };
  // "cmd.exe /d /c nslookup -type=A " and " 127.0.0.1" take 41 of the line's characters.
  struct Case {
    std::string domain;
    const char* status;
  };
  const Case cases[] = {
      {repeat("a", 8150), kFinishedStatus},
      {repeat("电", 8150), kFinishedStatus},
      {repeat("a", 8151), kTooLongStatus},
      {repeat("a", 40000), kTooLongStatus},
  };
  for (const Case& c : cases) {
    FakeControls ui = ExampleMxLookup();
    ui.texts[编辑框1] = c.domain;
    ui.texts[组合框2] = "A";
    int starts = os.starts;
    OnQueryClicked(ui, os, ui.clicks);
    std::string what = std::to_string(c.domain.size()) + " bytes of domain";
    EXPECT_EQ(ui.captions[标签4], c.status) << what << "\n" << ui.texts[编辑框2].substr(0, 200);
    if (c.status == kTooLongStatus) {
      EXPECT_EQ(os.starts, starts) << what << ": a child was started";
    } else {
      EXPECT_TRUE(ui.texts[编辑框2] == "[-type=A " + c.domain + " 127.0.0.1]")
          << what << ", " << ui.texts[编辑框2].size() << " bytes came back: "
          << ui.texts[编辑框2].substr(0, 200);
    }
  }
}

TEST_F(ConsoleWin, NestedLookupRunsToItsEndFirstAndEachGetsItsOwnOutput) {
  // Two nested runs of the helper; the click-level nesting is covered natively and on the exe.
  RunResult inner;
  bool clicked = false;
  g_duringPump = [&] {
    if (clicked) return;
    clicked = true;
    inner = Run("emit 3000");
  };
  RunResult outer = Run("slow 5 30");
  EXPECT_TRUE(inner.output.view() == Pattern(3000)) << DescribeRun(inner);
  EXPECT_EQ(outer.output.view(), "line 0\r\nline 1\r\nline 2\r\nline 3\r\nline 4\r\n")
      << DescribeRun(outer);
}

TEST_F(ConsoleWin, AGrandchildHoldingTheWriteEndDoesNotHoldTheRun) {
  // The helper leaves a sleeping child of its own that inherited the pipe's write end, then ends;
  // the run ends with it, not with the grandchild, and keeps every byte the helper wrote.
  RunResult r = Run("orphan");
  double msAfterTheEnd = MsSince(StampIn(r.output.view()));
  EXPECT_EQ(r.status, RunStatus::Finished) << DescribeRun(r);
  EXPECT_EQ(r.output.view().rfind("parent done\r\nqpc=", 0), 0u) << DescribeRun(r);
  EXPECT_LT(msAfterTheEnd, 1000.0) << "the run waited for the grandchild";
  EXPECT_EQ(CountProcessesNamed("console_helper.exe"), 1) << "the grandchild still sleeps";
  os.EndAllLookups();
  for (int i = 0; i < 50 && CountProcessesNamed("console_helper.exe") > 0; ++i) Sleep(20);
  EXPECT_EQ(CountProcessesNamed("console_helper.exe"), 0) << "the job ends the grandchild";
}

TEST_F(ConsoleWin, AChildThatNeverEndsKeepsEventsFlowingUntilAllLookupsAreEnded) {
  // A timer's ticks are window events: each one wakes the wait and is processed at once.
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  DWORD start = GetTickCount();
  g_duringPump = [&] {
    if (GetTickCount() - start > 700) os.EndAllLookups();
  };
  RunResult r = Run("forever spawn");
  KillTimer(nullptr, timer);
  EXPECT_EQ(r.status, RunStatus::Abandoned) << DescribeRun(r);
  EXPECT_GT(g_ticksSeen, 5);
  for (int i = 0; i < 50 && CountProcessesNamed("console_helper.exe") > 0; ++i) Sleep(20);
  EXPECT_EQ(CountProcessesNamed("console_helper.exe"), 0)
      << "the child and its own child are stopped with the job";
}

// The real console with each child's waits counted.
class CountingChild : public ChildProcess {
 public:
  CountingChild(std::unique_ptr<ChildProcess> inner, int& waits)
      : inner_(std::move(inner)), waits_(waits) {}
  std::string_view TakeArrived() override { return inner_->TakeArrived(); }
  bool HasEnded() override { return inner_->HasEnded(); }
  std::uint32_t WaitForActivity() override {
    ++waits_;
    return inner_->WaitForActivity();
  }
  std::optional<std::uint32_t> ExitCode() override { return inner_->ExitCode(); }

 private:
  std::unique_ptr<ChildProcess> inner_;
  int& waits_;
};

class CountingConsole : public TestConsole {
 public:
  int waits = 0;
  StartOutcome Start(const char* interpreter, const Text& commandLine) override {
    StartOutcome started = TestConsole::Start(interpreter, commandLine);
    if (started.child) started.child = std::make_unique<CountingChild>(std::move(started.child), waits);
    return started;
  }
};

TEST_F(ConsoleWin, ASilentChildWakesTheWaitOnlyWhenItEnds) {
  // Nothing comes and no window event happens for a second: the wait wakes for the child's end
  // and for nothing else, so no timer makes the loop go round.
  CountingConsole counted;
  RunResult r = RunConsoleCommand(Text((Helper() + " idle 1000").c_str()), counted);
  EXPECT_EQ(r.status, RunStatus::Finished) << DescribeRun(r);
  EXPECT_LE(counted.waits, 2) << "waits in one silent second";
}

TEST_F(ConsoleWin, RepeatedLookupsLeaveNoHandleBehind) {
  Run("exit");  // warms up what is made once
  int before = CountOpenHandles();
  for (int i = 0; i < 10; ++i) Run("emit 100");
  EXPECT_EQ(CountOpenHandles(), before);
}

// A child reader over a pipe whose write end the test holds, and an event that stands for the
// child's process: the test says when "the child" ends and what it wrote before. Its watchdog
// ends any wait by ending "the child" and writing one byte more.
class ChildReader : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_FALSE(watchdog_.Expired()) << "the reader waited for more than " << watchdog_.limit()
                                      << " ms";
  }
  void SetUp() override {
    OutputPipe pipe = CreateOutputPipe("\\\\.\\pipe\\dravelo-test-reader-" +
                                       std::to_string(GetCurrentProcessId()));
    ASSERT_EQ(pipe.error, 0u);
    writeEnd_ = OpenWriteEnd("\\\\.\\pipe\\dravelo-test-reader-" +
                             std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(writeEnd_) << "error " << GetLastError();
    UniqueHandle ended(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ended_ = ended.get();
    child_ = std::make_unique<Win32Child>(std::move(pipe), std::move(ended));
  }
  void Write(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writeEnd_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  void End() {
    SetEvent(ended_);
    ASSERT_TRUE(child_->HasEnded());
  }
  // Everything the reader gives once the child has ended; it must stop giving by itself.
  std::string TakeTheRest() {
    std::string all;
    for (int takes = 0; takes < 100; ++takes) {
      std::string_view chunk = child_->TakeArrived();
      if (chunk.empty()) return all;
      all += chunk;
    }
    ADD_FAILURE() << "the reader never ran dry";
    return all;
  }
  UniqueFile writeEnd_;
  HANDLE ended_ = nullptr;
  std::unique_ptr<Win32Child> child_;
  Watchdog watchdog_{5000, [this] {
    SetEvent(ended_);
    DWORD written = 0;
    WriteFile(writeEnd_.get(), "!", 1, &written, nullptr);
  }};
};

TEST_F(ChildReader, BytesOfAReadThatCompletedJustBeforeTheEndArrive) {
  EXPECT_TRUE(child_->TakeArrived().empty()) << "nothing written yet; a read now waits";
  Write("written just before the end");
  ASSERT_EQ(child_->WaitForActivity(), 0u);  // the read has its bytes: this returns at once
  End();
  EXPECT_EQ(TakeTheRest(), "written just before the end");
}

TEST_F(ChildReader, MoreThanOneReadsWorthWaitingAtTheEndArrivesInOrder) {
  // The first 60 KB are taken by a read that completes before the end is seen; the next 60 KB
  // are still in the pipe then. Both must come, in order.
  std::string first(60 * 1024, 'a'), second = std::string(60 * 1024 - 3, 'b') + "end";
  Write(first);
  ASSERT_EQ(child_->WaitForActivity(), 0u);
  Write(second);
  End();
  std::string rest = TakeTheRest();
  EXPECT_EQ(rest.size(), first.size() + second.size());
  EXPECT_TRUE(rest == first + second) << "the bytes came out of order or changed";
}

TEST_F(ChildReader, AnEmptyWriteIsPassedOverAndReadingGoesOn) {
  // Windows may complete the waiting read with 0 bytes for an empty write (Wine does not).
  EXPECT_TRUE(child_->TakeArrived().empty());
  Write("");
  Write("after");
  ASSERT_EQ(child_->WaitForActivity(), 0u);
  EXPECT_EQ(child_->TakeArrived(), "after");
}

// A thread body: "the child" ends 300 ms later.
DWORD WINAPI SetAfterAMoment(void* event) {
  Sleep(300);
  return SetEvent(static_cast<HANDLE>(event));
}

TEST_F(ChildReader, ABrokenPipeDoesNotWakeTheWaitAgainAndAgain) {
  // Every writer goes away while a read waits and "the child" runs on for a moment: the read
  // fails, its event stays signalled, and a wait that still watched it would return at once,
  // over and over.
  EXPECT_TRUE(child_->TakeArrived().empty()) << "a read now waits";
  writeEnd_.reset();
  ASSERT_EQ(child_->WaitForActivity(), 0u);  // the read has failed
  EXPECT_TRUE(child_->TakeArrived().empty());
  HANDLE ended = ended_;
  UniqueHandle ender(CreateThread(nullptr, 0, SetAfterAMoment, ended, 0, nullptr));
  int wakes = 0;
  while (!child_->HasEnded() && wakes < 1000) {
    ASSERT_EQ(child_->WaitForActivity(), 0u);
    ++wakes;
  }
  WaitForSingleObject(ender.get(), INFINITE);
  EXPECT_LE(wakes, 2) << "wakes while the child ran on with its output closed";
}

TEST_F(ChildReader, AReadStillWaitingAtTheEndIsNotWaitedFor) {
  // A descendant still holds the write end (the test does here) and writes nothing more: the read
  // that waits when the child ends must be given up, not waited for. If it were, only the
  // watchdog's byte would end the wait.
  Write("before");
  EXPECT_EQ(child_->TakeArrived(), "before");
  EXPECT_TRUE(child_->TakeArrived().empty()) << "a read now waits";
  End();
  EXPECT_EQ(TakeTheRest(), "") << "the reader waited for a write end that a descendant holds";
}

}  // namespace
