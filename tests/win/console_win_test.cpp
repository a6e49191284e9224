// The console runner and the lookup request on the real APIs, with the real cmd.exe and small
// console helpers of our own.
#include "lookup/console_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>

#include "lookup/command_runner.h"
#include "lookup/lookup_request.h"
#include "tests/native/fakes.h"
#include "tests/win/win_test_support.h"

namespace {

std::function<void()> g_duringPump;
int g_ticksSeen = 0;

void TestPump() {
  if (g_duringPump) g_duringPump();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_TIMER) ++g_ticksSeen;
    DispatchMessageA(&msg);
  }
}

class ConsoleWin : public ::testing::Test {
 protected:
  void SetUp() override {
    g_duringPump = nullptr;
    g_ticksSeen = 0;
  }
  void TearDown() override { g_duringPump = nullptr; }
  Win32Console os{TestPump};
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(ConsoleWin, OutputLargerThanThePipeBufferComesBackWhole) {
  RunResult r = RunConsoleCommand(Text((Helper() + " emit 300000").c_str()), os);
  EXPECT_EQ(r.status, RunStatus::Finished) << DescribeRun(r);
  EXPECT_TRUE(r.output.view() == Pattern(300000)) << DescribeRun(r);
}

TEST_F(ConsoleWin, BytesThatComeLaterWakeTheWaitAndTheRunEndsWithTheChild) {
  // 16 KB, a pause of 50 ms in which nothing comes, 16 KB more, then the child ends.
  RunResult r = RunConsoleCommand(Text((Helper() + " burst 16384 50").c_str()), os);
  LARGE_INTEGER back, frequency;
  QueryPerformanceCounter(&back);
  QueryPerformanceFrequency(&frequency);
  std::string_view out = r.output.view();
  ASSERT_EQ(out.size() > 32768 && out.substr(32768, 4) == "qpc=", true) << DescribeRun(r);
  EXPECT_TRUE(out.substr(0, 16384) == Pattern(16384)) << DescribeRun(r);
  EXPECT_TRUE(out.substr(16384, 16384) == Pattern(16384)) << DescribeRun(r);
  long long stamp = std::atoll(std::string(out.substr(32772)).c_str());
  double msAfterTheEnd = 1000.0 * static_cast<double>(back.QuadPart - stamp) /
                         static_cast<double>(frequency.QuadPart);
  // The end wakes the wait at once; the bound is loose for a busy machine, but a wait that had
  // to time out first would blow it.
  EXPECT_LT(msAfterTheEnd, 200.0);
}

TEST_F(ConsoleWin, ZeroBytesAreDropped) {
  RunResult r = RunConsoleCommand(Text((Helper() + " emit 5000 zeros").c_str()), os);
  std::string expected;
  for (size_t i = 0; i < 5000; ++i) {
    if (i % 7 != 6) expected += static_cast<char>('a' + i % 26);
  }
  EXPECT_TRUE(r.output.view() == expected) << DescribeRun(r);
}

TEST_F(ConsoleWin, StandardOutputAndErrorAreMergedInTheOrderWritten) {
  RunResult r = RunConsoleCommand(Text((Helper() + " order").c_str()), os);
  EXPECT_EQ(r.output.view(), "out1\r\nerr1\r\nout2\r\nerr2\r\nout3\r\nerr3\r\n") << DescribeRun(r);
}

TEST_F(ConsoleWin, TheChildHoldsThePipesWriteEndButNeverItsReadEnd) {
  // Through cmd.exe, as every lookup runs: the helper reports the pipe ends it inherited.
  RunResult r = RunConsoleCommand(Text((Helper() + " pipes").c_str()), os);
  std::string_view held = r.output.view();
  EXPECT_NE(held.find("client"), std::string_view::npos) << DescribeRun(r);
  EXPECT_EQ(held.find("server"), std::string_view::npos)
      << "the read end stays in this process\n" << DescribeRun(r);
}

TEST_F(ConsoleWin, InterpreterMessagesComeBackToo) {
  RunResult r = RunConsoleCommand(Text("no-such-program-here"), os);
  EXPECT_EQ(r.status, RunStatus::Finished) << DescribeRun(r);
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

class NotNt : public Win32Console {
 public:
  using Win32Console::Win32Console;
  std::uint32_t PlatformId() override { return kPlatformWindows; }
};

TEST_F(ConsoleWin, WithoutCommandComTheFailureIsReported) {
  NotNt old(TestPump);
  FakeControls ui = ExampleMxLookup();
  DWORD before = GetTickCount();
  OnQueryClicked(ui, old);
  EXPECT_LT(GetTickCount() - before, 1000u);
  const std::string& shown = ui.texts[编辑框2];
  EXPECT_EQ(shown.rfind("无法启动命令：command.com /c nslookup -type=MX example.com 127.0.0.1\r\n"
                        "错误代码 2：", 0), 0u) << shown;
  EXPECT_GT(shown.size(), std::strlen("无法启动命令：command.com /c nslookup -type=MX example.com "
                                      "127.0.0.1\r\n错误代码 2：")) << "the system's message";
  EXPECT_EQ(ui.captions[标签4], kStartFailedStatus);
}

// Someone else opens the output pipe before the tool's own child end does.
class PipeTakenFirst : public Win32Console {
 public:
  using Win32Console::Win32Console;
  UniqueFile intruder;

 protected:
  UniqueFile OpenChildEnd(const std::string& pipeName) override {
    intruder.reset(CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr));
    const char lie[] = "forged answer";
    DWORD written = 0;
    WriteFile(intruder.get(), lie, sizeof lie - 1, &written, nullptr);
    return Win32Console::OpenChildEnd(pipeName);
  }
};

TEST_F(ConsoleWin, AnyoneWhoConnectsToThePipeFirstMakesTheStartFail) {
  PipeTakenFirst taken(TestPump);
  FakeControls ui = ExampleMxLookup();
  OnQueryClicked(ui, taken);
  ASSERT_TRUE(taken.intruder) << "the pipe let the intruder in";
  const std::string& shown = ui.texts[编辑框2];
  EXPECT_EQ(shown.rfind("无法启动命令：cmd.exe /c nslookup -type=MX example.com 127.0.0.1\r\n"
                        "错误代码 231：", 0), 0u) << shown;  // ERROR_PIPE_BUSY
  EXPECT_EQ(shown.find("forged"), std::string::npos);
  EXPECT_EQ(ui.captions[标签4], kStartFailedStatus);
}

// The stand-in nslookup.exe in tests\echo prints what reached it; cmd.exe finds it first in
// the working directory.
class CommandLineReachesTheTool : public ConsoleWin {
 protected:
  void SetUp() override {
    ConsoleWin::SetUp();
    GetCurrentDirectoryA(MAX_PATH, saved_);
    SetCurrentDirectoryA((ExeFolder() + "echo").c_str());
  }
  void TearDown() override {
    SetCurrentDirectoryA(saved_);
    ConsoleWin::TearDown();
  }
  char saved_[MAX_PATH] = {};
};

TEST_F(CommandLineReachesTheTool, Exactly) {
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
    OnQueryClicked(ui, os);
    EXPECT_EQ(ui.texts[编辑框2], c.reached) << c.domain;
  }
}

TEST_F(ConsoleWin, NestedLookupRunsToItsEndFirstAndEachGetsItsOwnOutput) {
  // Two nested runs of the helper; the click-level nesting is covered natively and on the exe.
  RunResult inner;
  bool clicked = false;
  g_duringPump = [&] {
    if (clicked) return;
    clicked = true;
    inner = RunConsoleCommand(Text((Helper() + " emit 3000").c_str()), os);
  };
  RunResult outer = RunConsoleCommand(Text((Helper() + " slow 5 30").c_str()), os);
  EXPECT_TRUE(inner.output.view() == Pattern(3000)) << DescribeRun(inner);
  EXPECT_EQ(outer.output.view(), "line 0\r\nline 1\r\nline 2\r\nline 3\r\nline 4\r\n")
      << DescribeRun(outer);
}

TEST_F(ConsoleWin, AChildThatNeverEndsKeepsEventsFlowingUntilAllLookupsAreEnded) {
  // A timer's ticks are window events: each one wakes the wait and is processed at once.
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  DWORD start = GetTickCount();
  g_duringPump = [&] {
    if (GetTickCount() - start > 700) os.EndAllLookups();
  };
  RunResult r = RunConsoleCommand(Text((Helper() + " forever spawn").c_str()), os);
  KillTimer(nullptr, timer);
  EXPECT_EQ(r.status, RunStatus::Abandoned);
  EXPECT_GT(g_ticksSeen, 5);
  for (int i = 0; i < 50 && CountHelperProcesses() > 0; ++i) Sleep(20);
  EXPECT_EQ(CountHelperProcesses(), 0) << "the child and its own child are stopped";
}

TEST_F(ConsoleWin, RepeatedLookupsLeaveNoHandleBehind) {
  RunConsoleCommand(Text((Helper() + " exit").c_str()), os);  // warms up what is made once
  int before = CountOpenHandles();
  for (int i = 0; i < 10; ++i) RunConsoleCommand(Text((Helper() + " emit 100").c_str()), os);
  EXPECT_EQ(CountOpenHandles(), before);
}

}  // namespace
