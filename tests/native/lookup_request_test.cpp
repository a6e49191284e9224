#include "lookup/lookup_request.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/native/fakes.h"

namespace {

struct Boxes {
  const char* domain;
  const char* type;
  const char* resolver;
};

FakeControls WithBoxes(const Boxes& b) {
  FakeControls ui;
  ui.texts[编辑框1] = b.domain;
  ui.texts[组合框2] = b.type;
  ui.texts[组合框1] = b.resolver;
  return ui;
}

TEST(OnQueryClicked, JoinsTheBoxesIntoTheCommandLineUnchanged) {
  struct Case {
    Boxes boxes;
    const char* line;
  };
  const Case cases[] = {
      {{"example.com", "MX", "114.114.114.114"},
       "cmd.exe /d /c nslookup -type=MX example.com 114.114.114.114"},
      {{"", "A", "8.8.8.8"}, "cmd.exe /d /c nslookup -type=A  8.8.8.8"},
      {{"example.com", "", "8.8.8.8"}, "cmd.exe /d /c nslookup -type= example.com 8.8.8.8"},
      {{"example.com", "NS", ""}, "cmd.exe /d /c nslookup -type=NS example.com "},
      {{" a b ", " mx", "8.8.8.8 "}, "cmd.exe /d /c nslookup -type= mx  a b  8.8.8.8 "},
      {{"example.com", "txt", "127.0.0.1"}, "cmd.exe /d /c nslookup -type=txt example.com 127.0.0.1"},
      {{"电信.cn", "A", "127.0.0.1"},
       "cmd.exe /d /c nslookup -type=A \xb5\xe7\xd0\xc5.cn 127.0.0.1"},
  };
  for (const Case& c : cases) {
    FakeControls ui = WithBoxes(c.boxes);
    FakeConsole os;
    OnQueryClicked(ui, os, ui.clicks);
    ASSERT_EQ(os.started.size(), 1u) << c.line;
    EXPECT_EQ(os.started[0], c.line);
  }
}

TEST(OnQueryClicked, ShowsTheOutputUnchangedBetweenTheTwoStatusTexts) {
  FakeControls ui = WithBoxes({"example.com", "MX", "127.0.0.1"});
  ui.texts[编辑框2] = "old output";
  FakeConsole os;
  os.children.push_back({.initial = "Server:  UnKnown\r\n", .later = {"\r\nline 2\r\n"},
                         .runningChecks = 2, .atExit = ""});
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(ui.texts[编辑框2], "Server:  UnKnown\r\n\r\nline 2\r\n");
  EXPECT_EQ(ui.captionWrites, (std::vector<std::string>{kRunningStatus, kFinishedStatus}));
}

TEST(OnQueryClicked, ChildThatWritesNothingEmptiesTheOutputBox) {
  FakeControls ui = WithBoxes({"example.com", "MX", "127.0.0.1"});
  ui.texts[编辑框2] = "old output";
  FakeConsole os;
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(ui.texts[编辑框2], "");
  EXPECT_EQ(ui.captions[标签4], kFinishedStatus);
}

TEST(FirstUnsafeCharacter, FindsWhatTheInterpreterWouldActOn) {
  const std::pair<std::string, const char*> cases[] = {
      {"example.com & del /q *", "&"},
      {"a|b", "|"},
      {"a<b", "<"},
      {"a>b", ">"},
      {"a^b", "^"},
      {"%PATH%", "%"},
      {"a!b", "!"},
      {"a\"b", "\""},
      {"a\tb", "0x09"},
      {"a\r\nb", "0x0D"},
      {"\x1f", "0x1F"},
      {"x&y|z", "&"},                     // the first one counts
      {"\xb5\xe7|", "|"},                 // after a whole character
      {"\x81", nullptr},                  // a lone lead byte at the end
      {"\x81\x7c" "abc", nullptr},        // trail byte 0x7C is part of the character
      {"\xfe\x5e", nullptr},              // trail byte 0x5E is part of the character
      {"\x81\x7c|", "|"},
      {"\x80|calc", "|"},                 // 0x80 and 0xFF stand alone in code page 936: they
      {"\x80&calc", "&"},                 // are no lead bytes, so what follows them counts
      {"\xff|calc", "|"},
      {"\xff&calc", "&"},
      // What the window reads on other code pages: the characters, as code page 936 bytes.
      {"\xa8\xa6|more", "|"},           // é|more, typed where the code page is 1252 or 65001
      {"\xd6\xd0|more", "|"},           // 中|more, typed where it is 950 or 65001
      {"\xa3\xfcmore", nullptr},         // a full-width ｜ is no metacharacter
      // Code page 1252's bytes of é|more are one character in 936, and the command line is
      // made from 936: no | ever reaches the interpreter from them.
      {"\xe9|more", nullptr},
      {" exa mple.com ", nullptr},
      {"", nullptr},
      {"mx", nullptr},
      {"电信DNS", nullptr},
  };
  for (const auto& [text, shown] : cases) {
    std::optional<Text> found = FirstUnsafeCharacter(text);
    if (shown == nullptr) {
      EXPECT_FALSE(found.has_value()) << text;
    } else {
      ASSERT_TRUE(found.has_value()) << text;
      EXPECT_STREQ(found->c_str(), shown) << text;
    }
  }
}

TEST(OnQueryClicked, RefusesUnsafeInputWithoutStartingAnything) {
  struct Case {
    Boxes boxes;
    const char* message;
  };
  const Case cases[] = {
      {{"example.com & del /q *", "MX", "8.8.8.8"},
       "输入中含有命令解释器的特殊字符“&”（查询的域名），查询未执行。"},
      {{"example.com", "MX|more", "8.8.8.8"},
       "输入中含有命令解释器的特殊字符“|”（记录类型），查询未执行。"},
      {{"example.com", "MX", "8.8.8.8\n"},
       "输入中含有命令解释器的特殊字符“0x0A”（解析DNS选择），查询未执行。"},
      // All three are unsafe: the domain is checked first, then the type, then the resolver.
      {{"a>b", "c^d", "e%f"}, "输入中含有命令解释器的特殊字符“>”（查询的域名），查询未执行。"},
      {{"ab", "c^d", "e%f"}, "输入中含有命令解释器的特殊字符“^”（记录类型），查询未执行。"},
      // A character that code page 936 has no bytes for cannot reach nslookup as typed.
      {{"a\xff" "b", "MX", "8.8.8.8"},
       "输入中含有无法原样传给 nslookup 的字符（查询的域名），查询未执行。"},
      {{"ab", "MX", "8.8.8.8\xff"}, "输入中含有无法原样传给 nslookup 的字符（解析DNS选择），查询未执行。"},
      {{"a\xff|b", "MX", "8.8.8.8"},
       "输入中含有命令解释器的特殊字符“|”（查询的域名），查询未执行。"},
  };
  for (const Case& c : cases) {
    FakeControls ui = WithBoxes(c.boxes);
    FakeConsole os;
    OnQueryClicked(ui, os, ui.clicks);
    EXPECT_TRUE(os.started.empty()) << c.message;
    EXPECT_EQ(ui.texts[编辑框2], c.message);
    EXPECT_EQ(ui.captions[标签4], kRefusedStatus);
  }
}

TEST(OnQueryClicked, ARefusalNamesEachBoxAsItsDescriptionDoes) {
  // Every box that goes into the command line, refused for each reason a message gives: the
  // message names the box by the name its row of the window description holds, which is the one
  // screen readers announce.
  struct Reason {
    const char* input;
    std::string before, after;  // the message around the box's name
  };
  const Reason reasons[] = {
      {"a|b", "输入中含有命令解释器的特殊字符“|”（", "），查询未执行。"},
      {"a\xff" "b", "输入中含有无法原样传给 nslookup 的字符（", "），查询未执行。"},
  };
  for (ControlId box : {编辑框1, 组合框2, 组合框1}) {
    const ControlDescription* entry = Describe(box);
    ASSERT_TRUE(entry && entry->spokenName) << box;
    for (const Reason& reason : reasons) {
      FakeControls ui = WithBoxes({"example.com", "MX", "127.0.0.1"});
      ui.texts[box] = reason.input;
      FakeConsole os;
      OnQueryClicked(ui, os, ui.clicks);
      EXPECT_EQ(ui.texts[编辑框2], reason.before + entry->spokenName + reason.after) << box;
      EXPECT_EQ(ui.captions[标签4], kRefusedStatus) << box;
    }
  }
}

TEST(OnQueryClicked, RefusesACommandLineLongerThanTheInterpreterTakes) {
  // "cmd.exe /d /c nslookup -type=A " and " 127.0.0.1" take 41 characters of the line.
  struct Case {
    std::string domain;
    const char* message;  // nullptr: the lookup runs
    const char* status = kTooLongStatus;
  };
  const Case cases[] = {
      {std::string(8150, 'a'), nullptr},
      {std::string(8151, 'a'), "命令行长度为 8192 个字符，超过命令解释器允许的 8191 个字符，查询未执行。"},
      {std::string(40000, 'a'), "命令行长度为 40041 个字符，超过命令解释器允许的 8191 个字符，查询未执行。"},
      // Counted in characters, not bytes: 4 100 Chinese characters are 8 200 bytes.
      {[] { std::string s; for (int i = 0; i < 4100; ++i) s += "电"; return s; }(), nullptr},
      {[] { std::string s; for (int i = 0; i < 8151; ++i) s += "电"; return s; }(),
       "命令行长度为 8192 个字符，超过命令解释器允许的 8191 个字符，查询未执行。"},
      // What the interpreter would act on is named first, however long the line.
      {std::string(9000, 'a') + "&", "输入中含有命令解释器的特殊字符“&”（查询的域名），查询未执行。",
       kRefusedStatus},
  };
  for (const Case& c : cases) {
    FakeControls ui = WithBoxes({c.domain.c_str(), "A", "127.0.0.1"});
    ui.texts[编辑框2] = "old output";
    FakeConsole os;
    OnQueryClicked(ui, os, ui.clicks);
    std::string what = std::to_string(c.domain.size()) + " bytes of domain";
    if (c.message == nullptr) {
      EXPECT_EQ(os.started.size(), 1u) << what;
      EXPECT_EQ(ui.captions[标签4], kFinishedStatus) << what;
      continue;
    }
    EXPECT_TRUE(os.started.empty()) << what;
    EXPECT_EQ(ui.texts[编辑框2], c.message) << what;
    EXPECT_EQ(ui.captionWrites, (std::vector<std::string>{kRunningStatus, c.status})) << what;
  }
}

TEST(OnQueryClicked, ReportsAChildThatCannotBeStarted) {
  FakeControls ui = WithBoxes({"example.com", "MX", "127.0.0.1"});
  FakeConsole os;
  os.platformId = kPlatformWindows;
  os.startFails = true;
  os.startError = 2;
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(ui.texts[编辑框2],
            "无法启动命令：command.com /c nslookup -type=MX example.com 127.0.0.1\r\n"
            "错误代码 2：message 2");
  EXPECT_EQ(ui.captionWrites, (std::vector<std::string>{kRunningStatus, kStartFailedStatus}));
}

TEST(OnQueryClicked, ReportsAWaitThatFailed) {
  FakeControls ui = WithBoxes({"example.com", "MX", "127.0.0.1"});
  FakeConsole os;
  os.children.push_back({.initial = "", .later = {}, .runningChecks = 1000000, .atExit = "",
                         .waitError = 6});
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(ui.texts[编辑框2],
            "等待命令结束时出错：cmd.exe /d /c nslookup -type=MX example.com 127.0.0.1\r\n"
            "错误代码 6：message 6");
  EXPECT_EQ(ui.captionWrites, (std::vector<std::string>{kRunningStatus, kWaitFailedStatus}));
}

TEST(OnQueryClicked, ReadsTheBoxesBeforeTheChildStarts) {
  FakeControls ui = WithBoxes({"first.example", "MX", "127.0.0.1"});
  FakeConsole os;
  os.children.push_back({.initial = "", .later = {}, .runningChecks = 3, .atExit = ""});
  os.onPump = [&] { ui.texts[组合框1] = "8.8.8.8"; };
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(os.started[0], "cmd.exe /d /c nslookup -type=MX first.example 127.0.0.1");
}

TEST(OnQueryClicked, AClickDuringALookupRunsANestedLookupToItsEndFirstAndItsResultStays) {
  // The user clicks, notices a typo, fixes it and clicks again: the second click's result must
  // not be replaced by the first's when that ends afterwards. The status still ends finished.
  struct Case {
    const char* secondDomain;
    std::string shown;  // what 编辑框2 holds at the end
  };
  const Case cases[] = {
      {"second.example", "second output"},
      {"second&example", "输入中含有命令解释器的特殊字符“&”（查询的域名），查询未执行。"},
  };
  for (const Case& c : cases) {
    FakeControls ui = WithBoxes({"first.example", "MX", "127.0.0.1"});
    FakeConsole os;
    os.children.push_back({.initial = "first output", .later = {}, .runningChecks = 3, .atExit = ""});
    os.children.push_back({.initial = "second output", .later = {}, .runningChecks = 1, .atExit = ""});
    int pumps = 0;
    std::vector<std::string> shownWhenInnerEnded;
    os.onPump = [&] {
      if (pumps++ != 0) return;
      ui.texts[编辑框1] = c.secondDomain;
      OnQueryClicked(ui, os, ui.clicks);
      shownWhenInnerEnded.push_back(ui.texts[编辑框2]);
    };
    OnQueryClicked(ui, os, ui.clicks);
    EXPECT_EQ(shownWhenInnerEnded, (std::vector<std::string>{c.shown})) << c.secondDomain;
    EXPECT_EQ(ui.texts[编辑框2], c.shown) << c.secondDomain;
    EXPECT_EQ(ui.captions[标签4], kFinishedStatus) << c.secondDomain;
  }
}

TEST(OnQueryClicked, NestedLookupsRunInnerFirstWithTheBoxesAsTheyAreAtEachClick) {
  FakeControls ui = WithBoxes({"first.example", "MX", "127.0.0.1"});
  FakeConsole os;
  os.children.push_back({.initial = "first output", .later = {}, .runningChecks = 3, .atExit = ""});
  os.children.push_back({.initial = "second output", .later = {}, .runningChecks = 1, .atExit = ""});
  int pumps = 0;
  os.onPump = [&] {
    if (pumps++ != 0) return;
    ui.texts[编辑框1] = "second.example";
    OnQueryClicked(ui, os, ui.clicks);
  };
  OnQueryClicked(ui, os, ui.clicks);
  ASSERT_EQ(os.started.size(), 2u);
  EXPECT_EQ(os.started[0], "cmd.exe /d /c nslookup -type=MX first.example 127.0.0.1");
  EXPECT_EQ(os.started[1], "cmd.exe /d /c nslookup -type=MX second.example 127.0.0.1");
  EXPECT_EQ(ui.captionWrites, (std::vector<std::string>{kRunningStatus, kRunningStatus,
                                                        kFinishedStatus, kFinishedStatus}));
}

TEST(OnQueryClicked, WritesNothingOnceTheWindowIsGone) {
  FakeControls ui = WithBoxes({"example.com", "MX", "127.0.0.1"});
  ui.texts[编辑框2] = "before";
  FakeConsole os;
  os.children.push_back({.initial = "x", .later = {}, .runningChecks = 1000000, .atExit = ""});
  os.children.push_back({.initial = "y", .later = {}, .runningChecks = 1000000, .atExit = ""});
  int pumps = 0;
  os.onPump = [&] {
    ++pumps;
    if (pumps == 1) OnQueryClicked(ui, os, ui.clicks);  // a nested lookup, then the window closes
    if (pumps == 3) os.EndAllLookups();
  };
  OnQueryClicked(ui, os, ui.clicks);
  EXPECT_EQ(ui.texts[编辑框2], "before");
  EXPECT_EQ(ui.captionWrites, (std::vector<std::string>{kRunningStatus, kRunningStatus}));
}

}  // namespace
