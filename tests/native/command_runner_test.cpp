#include "lookup/command_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/native/fakes.h"

namespace {

using Log = std::vector<std::string>;

// Where `entry` first stands in `log`, or the log's size when it is not there.
std::size_t IndexOf(const Log& log, const std::string& entry) {
  return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

RunResult RunIn(FakeConsole& os, const char* command = "nslookup x") {
  return RunConsoleCommand(Text(command), os);
}

TEST(RunConsoleCommand, EmptyCommandStartsNothing) {
  FakeConsole os;
  RunResult r = RunIn(os, "");
  EXPECT_EQ(r.status, RunStatus::Finished);
  EXPECT_TRUE(r.output.empty());
  EXPECT_TRUE(os.log.empty());
}

TEST(RunConsoleCommand, BlanksOnlyCommandIsRun) {
  FakeConsole os;
  RunIn(os, "   ");
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0], "cmd.exe /d /c    ");
}

TEST(RunConsoleCommand, TheInterpreterFollowsThePlatformIdentifier) {
  // What is handed to the system: the interpreter, found in the system's folder, and its command
  // line. /d keeps cmd.exe from running the registry's AutoRun command first.
  struct Case {
    std::uint32_t platform;
    const char* program;
    const char* line;
  };
  const Case cases[] = {
      {kPlatformNt, "cmd.exe", "cmd.exe /d /c dir"},
      {kPlatformWindows, "command.com", "command.com /c dir"},
      {kPlatformWin32s, "command.com", "command.com /c dir"},
      {7, "command.com", "command.com /c dir"},
  };
  for (const Case& c : cases) {
    FakeConsole os;
    os.platformId = c.platform;
    RunIn(os, "dir");
    ASSERT_EQ(os.started.size(), 1u);
    EXPECT_EQ(os.programs[0], c.program) << "platform " << c.platform;
    EXPECT_EQ(os.started[0], c.line) << "platform " << c.platform;
  }
}

// `count` copies of `unit`: a character of one byte ("a") or of two ("中").
std::string Repeat(const char* unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

TEST(RunConsoleCommand, ALineLongerThanTheInterpreterTakesIsNeverHandedToTheSystem) {
  // The limit counts characters as the system does, prefix included, whatever bytes they take:
  // "cmd.exe /d /c " is 14 characters, "command.com /c " 15.
  struct Case {
    std::uint32_t platform;
    std::string command;
    std::size_t length;
    bool runs;
  };
  const Case cases[] = {
      {kPlatformNt, Repeat("a", 8177), 8191, true},
      {kPlatformNt, Repeat("a", 8178), 8192, false},
      {kPlatformNt, Repeat("中", 8177), 8191, true},  // 16 368 bytes
      {kPlatformNt, Repeat("中", 8178), 8192, false},
      {kPlatformNt, Repeat("中", 8176) + "a", 8191, true},
      {kPlatformNt, Repeat("中", 8176) + "ab", 8192, false},
      {kPlatformNt, Repeat("a", 40000), 40014, false},
      {kPlatformWindows, Repeat("a", 112), 127, true},
      {kPlatformWindows, Repeat("中", 113), 128, false},
  };
  for (const Case& c : cases) {
    FakeConsole os;
    os.platformId = c.platform;
    RunResult r = RunConsoleCommand(Text(c.command), os);
    std::string what = std::to_string(c.length) + " characters, platform " +
                       std::to_string(c.platform);
    EXPECT_EQ(r.lineLength, c.length) << what;
    EXPECT_EQ(r.lineLimit, c.platform == kPlatformNt ? 8191u : 127u) << what;
    if (c.runs) {
      EXPECT_EQ(r.status, RunStatus::Finished) << what;
      ASSERT_EQ(os.started.size(), 1u) << what;
      EXPECT_EQ(os.started[0], r.commandLine.view()) << what;
    } else {
      EXPECT_EQ(r.status, RunStatus::TooLong) << what;
      EXPECT_EQ(os.log, (Log{"platform"})) << what << ": nothing started, nothing waited for";
      EXPECT_TRUE(r.output.empty()) << what;
    }
  }
}

TEST(RunConsoleCommand, TakesWhatHasArrivedBeforeAskingForTheExitStatus) {
  FakeConsole os;
  os.children.push_back({.initial = "abc", .later = {}, .runningChecks = 1, .atExit = ""});
  RunResult r = RunIn(os);
  EXPECT_EQ(r.output.view(), "abc");
  EXPECT_LT(IndexOf(os.log, "1: take 3"), IndexOf(os.log, "1: running"));
  EXPECT_LT(IndexOf(os.log, "pump"), IndexOf(os.log, "1: running"))
      << "the window's events ran before the loop went back to the pipe";
}

TEST(RunConsoleCommand, BytesThatArriveWhileItWaitsAreTakenRightAfterTheWait) {
  // The wait has no time-out of its own: it ends because the bytes came.
  FakeConsole os;
  os.children.push_back({.initial = "", .later = {"late"}, .runningChecks = 1, .atExit = ""});
  RunResult r = RunIn(os);
  EXPECT_EQ(r.output.view(), "late");
  std::size_t wait = IndexOf(os.log, "1: wait");
  ASSERT_LT(wait + 1, os.log.size());
  EXPECT_EQ(os.log[wait + 1], "1: take 4") << "the bytes are taken right after the wait";
  EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "1: wait"), 1);
}

TEST(RunConsoleCommand, APassTakesEverythingThatHasArrivedUpToItsLimit) {
  // 150 KB waiting: the first two passes take 64 KB each and let events run, the third the rest.
  FakeConsole os;
  std::string flood(150 * 1024, 'f');
  os.children.push_back({.initial = flood, .later = {}, .runningChecks = 0, .atExit = ""});
  std::vector<std::size_t> takenPerPass;
  std::size_t before = 0;
  os.onPump = [&] {
    std::size_t total = 0;
    for (const std::string& entry : os.log) {
      if (entry.rfind("1: take ", 0) == 0) total += std::stoul(entry.substr(8));
    }
    takenPerPass.push_back(total - before);
    before = total;
  };
  EXPECT_EQ(RunIn(os).output.size(), flood.size());
  EXPECT_EQ(takenPerPass,
            (std::vector<std::size_t>{kPassLimit, kPassLimit, flood.size() - 2 * kPassLimit}));
  EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "1: wait"), 0) << "nothing is waited for";
}

TEST(RunConsoleCommand, DrainsThePipeAfterTheChildHasEnded) {
  // Bytes that reach the pipe between the empty take and the exit query are still collected.
  FakeConsole os;
  os.children.push_back({.initial = "", .later = {}, .runningChecks = 0,
                         .atExit = std::string(20000, 'z')});
  RunResult r = RunIn(os);
  EXPECT_EQ(r.output.view(), std::string(20000, 'z'));
}

TEST(RunConsoleCommand, JoinsLongOutputWithoutSeparators) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
  FakeConsole os;
  os.children.push_back({.initial = big.substr(0, 2100), .later = {big.substr(2100)},
                         .runningChecks = 3, .atExit = ""});
  EXPECT_EQ(RunIn(os).output.view(), big);
}

TEST(RunConsoleCommand, KeepsADoubleByteCharacterSplitBetweenReads) {
  // ASCII bytes, then 电 (B5 E7): the first read ends on its lead byte.
  std::string text = std::string(FakeConsole::kReadSize - 1, 'a') + "\xb5\xe7" "DNS";
  FakeConsole os;
  os.children.push_back({.initial = text, .later = {}, .runningChecks = 0, .atExit = ""});
  EXPECT_EQ(RunIn(os).output.view(), text);
}

TEST(RunConsoleCommand, DropsZeroBytesAndKeepsEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("ab\0cd", 5), "abcd"},
      {std::string("\0\0x\0", 4), "x"},
      {std::string(FakeConsole::kReadSize, 'a') + std::string("\0b", 2),
       std::string(FakeConsole::kReadSize, 'a') + "b"},
  };
  for (const auto& [written, kept] : cases) {
    FakeConsole os;
    os.children.push_back({.initial = written, .later = {}, .runningChecks = 0, .atExit = ""});
    EXPECT_EQ(RunIn(os).output.view(), kept);
  }
}

TEST(RunConsoleCommand, ChildThatWritesNothingGivesEmptyText) {
  FakeConsole os;
  os.children.push_back({.initial = "", .later = {}, .runningChecks = 2, .atExit = ""});
  RunResult r = RunIn(os);
  EXPECT_EQ(r.status, RunStatus::Finished);
  EXPECT_TRUE(r.output.empty());
}

TEST(RunConsoleCommand, FailedStartIsReportedWithTheWholeCommandLine) {
  FakeConsole os;
  os.startFails = true;
  os.startError = 5;
  RunResult r = RunIn(os, "nslookup a");
  EXPECT_EQ(r.status, RunStatus::StartFailed);
  EXPECT_EQ(r.error, 5u);
  EXPECT_EQ(r.commandLine.view(), "cmd.exe /d /c nslookup a");
  EXPECT_EQ(os.log, (Log{"platform", "start"}));  // no polling, no waiting
}

TEST(RunConsoleCommand, EndingAllLookupsReturnsAtOnce) {
  FakeConsole os;
  os.children.push_back({.initial = "part", .later = {}, .runningChecks = 1000000, .atExit = ""});
  int pumps = 0;
  os.onPump = [&] {
    if (++pumps == 3) os.EndAllLookups();
  };
  RunResult r = RunIn(os);
  EXPECT_EQ(r.status, RunStatus::Abandoned);
  EXPECT_EQ(pumps, 3);
}

TEST(RunConsoleCommand, AFailedWaitEndsTheRunInsteadOfGoingRoundAgain) {
  // A wait that returns at once because it failed would otherwise spin a whole processor.
  FakeConsole os;
  os.children.push_back({.initial = "so far", .later = {}, .runningChecks = 1000000, .atExit = "",
                         .waitError = 6});
  RunResult r = RunIn(os);
  EXPECT_EQ(r.status, RunStatus::WaitFailed);
  EXPECT_EQ(r.error, 6u);
  EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "1: wait"), 1);
  EXPECT_EQ(os.log.back(), "1: wait") << "nothing after the failed wait";
}

}  // namespace
