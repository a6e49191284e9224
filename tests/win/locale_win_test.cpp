// The window on a system whose code pages are not 936: the same characters must show, the same
// characters must reach nslookup, and the unsafe-input check must hold. ctest runs this once per
// locale (DRAVELO_LOCALE, which tools/wine-bench turns into Wine's code pages): zh_CN.UTF-8 (936),
// en_US.UTF-8 (1252, OEM 437), zh_TW.UTF-8 (950) and hi_IN (65001, like Windows' UTF-8 option).
// Every text is read back through the …W messages, as characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/event_pump_win.h"
#include "app/main_window_win.h"
#include "common/system_win.h"
#include "common/text_win.h"
#include "lookup/console_win.h"
#include "lookup/lookup_request.h"
#include "tests/win/stand_in_console.h"
#include "tests/win/win_test_support.h"

namespace {

struct Locale {
  const char* name;
  UINT ansi, oem;
  const wchar_t* word;  // a word that the OEM code page can write
};

constexpr Locale kLocales[] = {
    {"zh_CN.UTF-8", 936, 936, L"中文"},
    {"en_US.UTF-8", 1252, 437, L"café"},
    {"zh_TW.UTF-8", 950, 950, L"中文"},
    {"hi_IN", 65001, 65001, L"中文"},
};

const Locale* ThisLocale() {
  const char* name = std::getenv("DRAVELO_LOCALE");
  for (const Locale& locale : kLocales) {
    if (name && std::string(name) == locale.name) return &locale;
  }
  return nullptr;
}

class LocaleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_ = ThisLocale();
    ASSERT_TRUE(locale_) << "DRAVELO_LOCALE names none of the locales this test knows";
    ASSERT_EQ(GetACP(), locale_->ansi) << "Wine did not take the code pages from " << locale_->name;
    ASSERT_EQ(GetOEMCP(), locale_->oem) << locale_->name;
    ForgetQuitRequest();
    window_ = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    PumpPendingEvents();
    ForgetQuitRequest();
  }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }
  void Set(ControlId box, const std::wstring& text) { SetWindowTextW(Control(box), text.c_str()); }
  // A lookup as a click runs it, through this window's controls and the echo stand-in.
  void Look(const std::wstring& domain) {
    Set(编辑框1, domain);
    Set(组合框2, L"A");
    Set(组合框1, L"127.0.0.1");
    OnQueryClicked(ControlsOf(window_), console_, clicks_);
  }
  const Locale* locale_ = nullptr;
  HWND window_ = nullptr;
  StandInConsole console_{"echo", PumpPendingEvents};
  ClickOrder clicks_;
};

TEST_F(LocaleWindow, TheToolsOwnTextsAreTheSameCharacters) {
  EXPECT_EQ(WindowText(window_), L"Dravelo by:Tovric");
  EXPECT_EQ(WindowText(Control(按钮1)), L"查询");
  EXPECT_EQ(WindowText(Control(标签1)), L"DNS所属运营商");
  EXPECT_EQ(WindowText(Control(标签2)), L"查询的域名:");
  EXPECT_EQ(WindowText(Control(标签3)), L"解析DNS选择:");
  EXPECT_EQ(WindowText(Control(组合框1)), L"114.114.114.114");
  wchar_t item[32] = {};
  SendMessageW(Control(组合框2), CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, L"CNAME");
}

TEST_F(LocaleWindow, TheOperatorLabelNamesTheOperatorInChinese) {
  auto labelReads = [&](const wchar_t* expected) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < 2000; Sleep(10)) {
      PumpPendingEvents();
      if (WindowText(Control(标签1)) == expected) return true;
    }
    return false;
  };
  EXPECT_TRUE(labelReads(L"国内公共DNS"));
  SendMessageW(Control(组合框1), CB_SETCURSEL, 5, 0);  // "192.168.3.5"
  EXPECT_TRUE(labelReads(L"公司内部DNS"));
}

TEST_F(LocaleWindow, WhatTheUserTypesReachesNslookupAndComesBackAsTheSameCharacters) {
  // The echo stand-in prints its command line in the OEM code page, as a console program does.
  std::wstring domain = std::wstring(locale_->word) + L".test";
  Look(domain);
  EXPECT_EQ(WindowText(Control(标签4)), L"完成查询，以下为查询结果!!");
  EXPECT_EQ(WindowText(Control(编辑框2)), L"[-type=A " + domain + L" 127.0.0.1]");
}

TEST_F(LocaleWindow, OutputTheCodePageDoesNotDefineShowsAsTheSystemShowsItAndTheRestStays) {
  // 0xFF is no character in code pages 936, 950 and 65001; in 437 it is one.
  ControlsOf(window_).WriteOutput(编辑框2, Text("before\xFF" "after"), CP_OEMCP);
  std::wstring shown = WindowText(Control(编辑框2));
  EXPECT_EQ(shown.rfind(L"before", 0), 0u);
  EXPECT_EQ(shown.size(), std::wstring(L"before?after").size());
  EXPECT_EQ(shown.substr(shown.size() - 5), L"after");
}

TEST_F(LocaleWindow, InputTheInterpreterWouldActOnIsRefusedOnEveryCodePage) {
  // A character whose bytes in the system's code page end in a lead byte must not hide the |.
  for (const wchar_t* domain : {L"é|more", L"中|more", L"ü&calc", L"中文^x"}) {
    int before = console_.starts;
    Look(domain);
    EXPECT_EQ(console_.starts, before) << "a child was started";
    EXPECT_EQ(WindowText(Control(标签4)), L"查询未执行：输入含有特殊字符");
    EXPECT_NE(WindowText(Control(编辑框2)).find(L"命令解释器的特殊字符"), std::wstring::npos);
  }
}

TEST_F(LocaleWindow, ACharacterCodePage936CannotHoldIsRefusedNotReplaced) {
  // Hangul has no bytes in code page 936: it would otherwise reach nslookup as '?'.
  Look(L"가.test");
  EXPECT_EQ(console_.starts, 0);
  EXPECT_EQ(WindowText(Control(编辑框2)), L"输入中含有无法原样传给 nslookup 的字符（查询的域名），查询未执行。");
}

TEST_F(LocaleWindow, FullWidthLookAlikesNeverBecomeMetacharacters) {
  // A best-fit conversion would turn ｜ into | and ＂ into ": the interpreter would then split
  // the line. Here they reach nslookup whole, inside one argument.
  for (const wchar_t* middle : {L"｜", L"＂"}) {
    Look(std::wstring(L"a") + middle + L"more");
    std::wstring shown = WindowText(Control(编辑框2));
    EXPECT_EQ(shown.rfind(L"[-type=A a", 0), 0u);
    EXPECT_EQ(shown.size(), std::wstring(L"[-type=A a?more 127.0.0.1]").size()) << "one argument";
    EXPECT_EQ(shown.substr(shown.size() - 15), L"more 127.0.0.1]");
  }
  EXPECT_EQ(TextFromWide(L"｜").view(), "\xA3\xFC") << "the full-width bar stays full-width";
}

}  // namespace
