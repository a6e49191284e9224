// The real main window, in this process, driven through the messages that a user's input makes.
#include "app/main_window_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/event_pump_win.h"
#include "app/label_win.h"
#include "app/timer_win.h"
#include "app/window_description.h"
#include "lookup/command_runner.h"
#include "lookup/console_win.h"
#include "lookup/lookup_request.h"
#include "tests/win/expected_window.h"
#include "tests/win/win_test_support.h"

namespace {

// Text longer than 511 characters comes back truncated; the captions checked here are far shorter.
std::string TextOf(HWND control) {
  char text[512] = {};
  GetWindowTextA(control, text, sizeof text);
  return text;
}

std::wstring ClassOf(HWND control) {
  wchar_t name[64] = {};
  GetClassNameW(control, name, 64);
  return name;
}

// Runs at least `ms` of pumping, sleeping 5 ms between passes so that timers can come due. The
// unsigned subtraction stays correct if the tick count wraps.
void PumpFor(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    PumpPendingEvents();
    Sleep(5);
  } while (GetTickCount() - start < ms);
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears any quit request an earlier test left, so each test starts without one.
    ForgetQuitRequest();
    window_ = CreateMainWindow(GetModuleHandleA(nullptr));
    ASSERT_TRUE(window_);
    // Makes the window the active one, so its controls take the keyboard focus that Press and
    // FocusedControl use.
    SetForegroundWindow(window_);
    PumpPendingEvents();
  }
  void TearDown() override {
    // Some tests close the window themselves, for example with Esc.
    if (IsWindow(window_)) DestroyWindow(window_);
    PumpPendingEvents();
    ForgetQuitRequest();
    // The keyboard state belongs to the thread and outlives a test, so a Shift left down by the
    // Shift+Tab test must be released here.
    SetShift(false);
  }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }
  // Focus can rest on a grandchild, such as a combo box's inner edit field, so this climbs to the
  // window's direct child and returns its id. It returns 0 when the focus is outside the window.
  int FocusedControl() const {
    HWND focus = GetFocus();
    while (focus && GetParent(focus) != window_) focus = GetParent(focus);
    return focus ? GetDlgCtrlID(focus) : 0;
  }
  void Press(int vk) {
    // Both are posted to the focused window and then pumped, so they arrive through the queue as
    // typed keys do. The key-up's lParam sets the previous-state and transition bits.
    PostMessageA(GetFocus(), WM_KEYDOWN, vk, 1);
    PostMessageA(GetFocus(), WM_KEYUP, vk, 0xC0000001);
    PumpPendingEvents();
  }
  static void SetShift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    // The high bit marks the key as down for this thread's GetKeyState; no real key event is made.
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
  }
  HWND window_ = nullptr;
};

TEST_F(MainWindow, HasItsOwnSettings) {
  EXPECT_EQ(TextOf(window_), "Dravelo by:Tovric");
  LONG_PTR style = GetWindowLongPtrA(window_, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD), 0);
  EXPECT_EQ(GetWindow(window_, GW_OWNER), nullptr);
  EXPECT_EQ(GetMenu(window_), nullptr);
  RECT r;
  GetWindowRect(window_, &r);
  EXPECT_EQ(r.right - r.left, 502);
  EXPECT_EQ(r.bottom - r.top, 421);
  // Centred: with a 1024-wide screen, the left edge is (1024 − 502) / 2 = 261.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 502) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 421) / 2);
  // A class background of a system colour index plus one names that system colour rather than a
  // fixed brush.
  EXPECT_EQ(GetClassLongPtrA(window_, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1)
      << "the face colour, whatever it is when the background is erased";
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(window_, WM_GETFONT, 0, 0)),
            GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_TRUE(IsWindowVisible(window_));
}

// What the window looked like when the created event gave the timer its period, and when the
// window itself was first shown.
struct StartSeen {
  bool periodSet = false, windowHiddenThen = false, controlsShownThen = false;
  bool shownAfterPeriod = false;
};
// A hook procedure gets no context pointer, so what it sees is kept in this global, reset at the
// start of the test.
StartSeen g_start;

// A WH_CALLWNDPROC hook sees each message sent on the thread before the window procedure does. It
// records the state at the first kTimerSetPeriodMessage, and whether that had happened when the
// main window is shown (WM_SHOWWINDOW with wParam true).
LRESULT CALLBACK WatchStart(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (call->message == kTimerSetPeriodMessage && !g_start.periodSet) {
    // The timer control receiving the message is a child, so its parent is the main window.
    HWND window = GetParent(call->hwnd);
    g_start.periodSet = true;
    g_start.windowHiddenThen = !IsWindowVisible(window);
    g_start.controlsShownThen = true;
    for (const ExpectedControl& c : kExpected) {
      bool shown = (GetWindowLongA(GetDlgItem(window, c.id), GWL_STYLE) & WS_VISIBLE) != 0;
      // Any mismatch clears the flag, whether a hidden control was meant to show or a shown one
      // was meant to be hidden.
      if (shown != c.visible) g_start.controlsShownThen = false;
    }
  }
  if (call->message == WM_SHOWWINDOW && call->wParam && ClassOf(call->hwnd) == kMainWindowClass) {
    g_start.shownAfterPeriod = g_start.periodSet;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(MainWindowStart, TheCreatedEventRunsWithTheControlsShownAndBeforeTheWindowIs) {
  g_start = {};
  // Hooked on this thread only, where creation sends its messages, and unhooked right after so
  // that no later test is watched.
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchStart, nullptr, GetCurrentThreadId());
  HWND window = CreateMainWindow(GetModuleHandleA(nullptr));
  UnhookWindowsHookEx(hook);
  ASSERT_TRUE(window);
  EXPECT_TRUE(g_start.periodSet);
  EXPECT_TRUE(g_start.windowHiddenThen);
  EXPECT_TRUE(g_start.controlsShownThen) << "every control marked visible, and only those";
  EXPECT_TRUE(g_start.shownAfterPeriod);
  DestroyWindow(window);
  PumpPendingEvents();
  ForgetQuitRequest();
}

TEST_F(MainWindow, CarriesBothIconsFromTheIconGroup) {
  EXPECT_EQ(IconWidth(window_, ICON_BIG), 32);
  EXPECT_EQ(IconWidth(window_, ICON_SMALL), 16);
}

TEST_F(MainWindow, EveryControlHasItsKindPlaceStylesAndText) {
  for (const ExpectedControl& e : kExpected) {
    HWND c = Control(e.id);
    ASSERT_TRUE(c) << e.name;
    // Class names are compared without case, as the system treats them.
    EXPECT_EQ(_wcsicmp(ClassOf(c).c_str(), e.windowClass), 0) << e.name;
    RECT r = ClientRectOf(c);
    // e.place holds left, top, width and height, not right and bottom.
    EXPECT_EQ(r.left, e.place.left) << e.name;
    EXPECT_EQ(r.top, e.place.top) << e.name;
    EXPECT_EQ(r.right - r.left, e.place.right) << e.name;
    // A combo box is as tall as its edit field; it was created 160 high, its height dropped down.
    if (e.windowClass != std::wstring(L"ComboBox")) {
      EXPECT_EQ(r.bottom - r.top, e.place.bottom) << e.name;
    }
    LONG_PTR style = GetWindowLongPtrA(c, GWL_STYLE);
    // Only the described bits must be set; other style bits are allowed.
    EXPECT_EQ(style & e.style, static_cast<LONG_PTR>(e.style)) << e.name;
    // The tab stop is checked both ways: it must be present exactly when described.
    EXPECT_EQ((style & WS_TABSTOP) != 0, e.tabStop) << e.name;
    EXPECT_EQ(style & (WS_CHILD | WS_CLIPSIBLINGS), WS_CHILD | WS_CLIPSIBLINGS) << e.name;
    EXPECT_EQ(GetWindowLongPtrA(c, GWL_EXSTYLE) & e.exStyle, static_cast<LONG_PTR>(e.exStyle)) << e.name;
    EXPECT_EQ(IsWindowVisible(c) != 0, e.visible) << e.name;
    EXPECT_TRUE(IsWindowEnabled(c)) << e.name;
    if (e.text) {
      EXPECT_EQ(TextOf(c), e.text) << e.name;
    }
  }
  EXPECT_EQ(GetWindowLongPtrA(Control(编辑框2), GWL_STYLE) & ES_READONLY, 0)
      << "the output box takes typing too";
  LONG_PTR button = GetWindowLongPtrA(Control(按钮1), GWL_STYLE);
  EXPECT_EQ(button & BS_TYPEMASK, BS_PUSHBUTTON) << "an ordinary push button, not a default one";
}

TEST_F(MainWindow, ControlsAreStackedTopFirst) {
  std::vector<int> stacked;
  // GW_CHILD gives the top of the Z order and GW_HWNDNEXT steps downward, so ids come out top
  // first and must match kExpected's order.
  for (HWND c = GetWindow(window_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    stacked.push_back(GetDlgCtrlID(c));
  }
  std::vector<int> expected;
  for (const ExpectedControl& e : kExpected) expected.push_back(e.id);
  EXPECT_EQ(stacked, expected);
}

TEST_F(MainWindow, ComboBoxesHoldTheirListWithNothingSelected) {
  // A plain drop-down combo box with the same font gives the system's own item height; each of the
  // window's boxes must be exactly one pixel taller.
  HWND probe = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWN, 0, 0, 50, 160, window_,
                               nullptr, nullptr, nullptr);
  SendMessageA(probe, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  LRESULT systemItemHeight = SendMessageA(probe, CB_GETITEMHEIGHT, 0, 0);
  DestroyWindow(probe);
  const std::pair<ControlId, std::vector<std::string>> lists[] = {
      {组合框1, {"202.96.134.133", "114.114.114.114", "8.8.8.8", "119.29.29.29", "202.96.128.166",
                "192.168.3.5"}},
      {组合框2, {"MX", "A", "CNAME", "NS"}},
  };
  for (const auto& [id, items] : lists) {
    HWND c = Control(id);
    // ASSERT, because the indexed reads below depend on the count.
    ASSERT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      char item[64] = {};
      SendMessageA(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
      EXPECT_EQ(item, items[i]);
    }
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR) << id;
    EXPECT_EQ(SendMessageA(c, CB_GETITEMHEIGHT, 0, 0), systemItemHeight + 1) << id;
    RECT dropped{}, field{};
    SendMessageA(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    GetWindowRect(c, &field);
    // Windows gives the whole dropped-down box; Wine gives the list below the field.
    int height = dropped.bottom - dropped.top, fieldHeight = field.bottom - field.top;
    // Under Wine, a 139-high list below a 21-high field sums to 160 and passes within the 1-pixel
    // allowance.
    EXPECT_TRUE(height == 160 || std::abs(height + fieldHeight - 160) <= 1)
        << id << ": " << height << " + " << fieldHeight;
  }
}

TEST_F(MainWindow, FontsAndLimitsAreAsDescribed) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(Control(按钮1), WM_GETFONT, 0, 0));
  LOGFONTA bold{};
  GetObjectA(font, sizeof bold, &bold);
  // A negative lfHeight is a character height, so this is 16-pixel text. The empty face name
  // leaves the face to the font mapper.
  EXPECT_EQ(bold.lfHeight, -16);
  EXPECT_EQ(bold.lfWidth, 0);
  EXPECT_EQ(bold.lfWeight, 700);
  EXPECT_EQ(bold.lfQuality, PROOF_QUALITY);
  EXPECT_EQ(bold.lfCharSet, DEFAULT_CHARSET);
  EXPECT_STREQ(bold.lfFaceName, "");
  for (ControlId id : {编辑框1, 编辑框2, 组合框1, 组合框2, 标签1, 标签2, 标签3, 标签4}) {
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(Control(id), WM_GETFONT, 0, 0)),
              GetStockObject(DEFAULT_GUI_FONT)) << id;
  }
  for (ControlId id : {编辑框1, 编辑框2}) {
    // An edit control's default limit is 30000 characters, so a larger value shows the limit was
    // raised.
    EXPECT_GT(static_cast<DWORD>(SendMessageA(Control(id), EM_GETLIMITTEXT, 0, 0)), 30000u);
  }
}

TEST_F(MainWindow, ColoursItsOwnBoxesAndLeavesEveryOtherWindowToTheSystem) {
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  // Gives the combo box's inner edit field (hwndItem) and its drop-down list (hwndList), which are
  // asked about separately below.
  ASSERT_TRUE(GetComboBoxInfo(Control(组合框1), &parts));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  UniqueWindow stranger(CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        instance, nullptr));
  UniqueWindow strangersChild(CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10,
                                              stranger.get(), nullptr, instance, nullptr));
  // A child of the window itself that the description does not know, with an id it lacks.
  UniqueWindow unknownChild(CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10, window_,
                                            reinterpret_cast<HMENU>(INT_PTR{999}), instance,
                                            nullptr));
  ASSERT_TRUE(stranger && strangersChild && unknownChild);
  struct Case {
    const char* asking;
    HWND window;
    bool described;  // answered with the described black on white
  };
  const Case cases[] = {
      {"编辑框1", Control(编辑框1), true},
      {"编辑框2", Control(编辑框2), true},
      {"组合框1's edit field", parts.hwndItem, true},
      {"组合框1's list", parts.hwndList, false},
      {"a child with an id the window lacks", unknownChild.get(), false},
      {"another window", stranger.get(), false},
      {"another window's child", strangersChild.get(), false},
      {"no window", nullptr, false},
  };
  // One DC serves every case and is released after the loop.
  HDC dc = GetDC(window_);
  for (const Case& c : cases) {
    // Sent directly, with each case's window as the control, so the returned brush shows which
    // colours the window chose for it.
    auto brush = reinterpret_cast<HGDIOBJ>(SendMessageW(
        window_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(c.window)));
    HGDIOBJ expected = c.described ? GetStockObject(WHITE_BRUSH) : GetSysColorBrush(COLOR_WINDOW);
    EXPECT_EQ(brush, expected) << c.asking << (c.described ? ": the described colours"
                                                          : ": the system's colours");
  }
  ReleaseDC(window_, dc);
}

TEST_F(MainWindow, StartsWithTheFocusAtTheStartOfTheDomain) {
  EXPECT_EQ(FocusedControl(), 编辑框1);
  DWORD from = 1, to = 1;
  // Both start at 1, so a call that writes nothing cannot pass for a caret at 0.
  SendMessageA(Control(编辑框1), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 0u);
}

TEST_F(MainWindow, TabAndShiftTabFollowTheFixedOrder) {
  // Starts from 编辑框1, where the focus begins, and wraps back to it at the end of the cycle.
  const int forward[] = {组合框1, 按钮1, 编辑框2, 组合框2, 编辑框1};
  for (int expected : forward) {
    Press(VK_TAB);
    EXPECT_EQ(FocusedControl(), expected);
  }
  EXPECT_EQ(TextOf(Control(编辑框2)), "") << "no tab character was typed";
  // Shift is held only in the thread's keyboard state; TearDown releases it.
  SetShift(true);
  const int backward[] = {组合框2, 编辑框2, 按钮1, 组合框1, 编辑框1};
  for (int expected : backward) {
    Press(VK_TAB);
    EXPECT_EQ(FocusedControl(), expected);
  }
}

TEST_F(MainWindow, EnterStartsNothingOutsideTheOutputBoxAndMakesANewLineInIt) {
  Press(VK_RETURN);
  EXPECT_EQ(FocusedControl(), 编辑框1);
  // An empty 标签4 means no lookup set a status.
  EXPECT_EQ(TextOf(Control(标签4)), "") << "no lookup started";
  SetFocus(Control(编辑框2));
  Press(VK_RETURN);
  EXPECT_EQ(TextOf(Control(编辑框2)), "\r\n");
}

TEST_F(MainWindow, SpaceOnTheButtonClicksIt) {
  SetWindowTextA(Control(编辑框1), "a&b");  // refused at once: no child is started
  SetFocus(Control(按钮1));
  Press(VK_SPACE);
  EXPECT_EQ(TextOf(Control(标签4)), kRefusedStatus);
}

TEST_F(MainWindow, ARefusalNamesEachBoxAsItsDescriptionDoes) {
  // Each box in turn gets the refused text while the other two hold acceptable values, so the
  // message must name that one box, in full-width parentheses.
  for (ControlId box : {编辑框1, 组合框2, 组合框1}) {
    SetWindowTextA(Control(编辑框1), "example.com");
    SetWindowTextA(Control(组合框2), "MX");
    SetWindowTextA(Control(组合框1), "127.0.0.1");
    SetWindowTextA(Control(box), "a&b");  // refused at once: no child is started
    SendMessageA(Control(按钮1), BM_CLICK, 0, 0);
    std::string named = std::string("（") + Describe(box)->spokenName + "）";
    EXPECT_NE(TextOf(Control(编辑框2)).find(named), std::string::npos)
        << box << ": " << TextOf(Control(编辑框2));
  }
}

TEST_F(MainWindow, EscClosesAnOpenListFirstThenTheWindow) {
  SetFocus(Control(组合框1));
  SendMessageA(Control(组合框1), CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(SendMessageA(Control(组合框1), CB_GETDROPPEDSTATE, 0, 0));
  // The first Esc only closes the open list; the window stays.
  Press(VK_ESCAPE);
  EXPECT_FALSE(SendMessageA(Control(组合框1), CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_TRUE(IsWindow(window_));
  SetFocus(Control(编辑框2));
  Press(VK_ESCAPE);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_TRUE(QuitRequested()) << "the event loop is asked to end";
}

TEST_F(MainWindow, GivesTheFocusBackAfterDeactivation) {
  SetFocus(Control(按钮1));
  // The two activation messages are sent directly, and the focus is cleared between them.
  // Reactivation must put the focus back on 按钮1.
  SendMessageA(window_, WM_ACTIVATE, WA_INACTIVE, 0);
  SetFocus(nullptr);
  SendMessageA(window_, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(FocusedControl(), 按钮1);
}

TEST_F(MainWindow, OperatorLabelFollowsTheResolverBox) {
  PumpFor(250);
  // The label changes only on a timer tick: at 250 ms it still shows its initial caption, and by
  // about 800 ms a tick has set it from the initial resolver text.
  EXPECT_EQ(TextOf(Control(标签1)), "DNS所属运营商") << "before the first tick";
  PumpFor(550);
  EXPECT_EQ(TextOf(Control(标签1)), "国内公共DNS") << "the first tick, with the initial text";
  // CB_SETCURSEL sends no selection-change notification, so the label picks up the new choice
  // without any message from the box.
  SendMessageA(Control(组合框1), CB_SETCURSEL, 2, 0);  // "8.8.8.8"
  PumpFor(700);
  EXPECT_EQ(TextOf(Control(标签1)), "国际公共DNS");
}

// Runs inside the lookup's wait, from a thread timer of the test's own.
struct DuringLookup {
  HWND window;
  std::string operatorLabel, status, output;
};
// Thread-timer callbacks get no context pointer, so they reach the test's state through this
// global; it is cleared once the wait ends.
DuringLookup* g_during = nullptr;

void CALLBACK ChangeResolver(HWND, UINT, UINT_PTR id, DWORD) {
  // A thread timer repeats until it is killed, so each callback kills its own id to run once.
  KillTimer(nullptr, id);
  SetWindowTextA(GetDlgItem(g_during->window, 组合框1), "8.8.8.8");
}

void CALLBACK LookAndClose(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_during->operatorLabel = TextOf(GetDlgItem(g_during->window, 标签1));
  g_during->status = TextOf(GetDlgItem(g_during->window, 标签4));
  g_during->output = TextOf(GetDlgItem(g_during->window, 编辑框2));
  // Closing the window is what ends the lookup's wait.
  DestroyWindow(g_during->window);
}

TEST_F(MainWindow, OperatorLabelKeepsFollowingWhileALookupWaits) {
  // The system's nslookup (the stand-in under Wine) waits seconds for a server on 127.0.0.1 that
  // does not answer; the window is closed long before.
  SetWindowTextA(Control(组合框1), "127.0.0.1");
  SetWindowTextA(Control(编辑框2), "earlier output");
  DuringLookup during{window_, "", "", ""};
  g_during = &during;
  // With no window, SetTimer makes a new id. The callbacks run from whatever pumps this thread's
  // messages, here the lookup's wait.
  SetTimer(nullptr, 0, 200, ChangeResolver);
  SetTimer(nullptr, 0, 1400, LookAndClose);
  // Posted, so the click and its lookup happen inside the PumpPendingEvents below.
  PostMessageA(Control(按钮1), BM_CLICK, 0, 0);
  DWORD start = GetTickCount();
  PumpPendingEvents();  // the click's lookup runs in here until the window is closed
  while (IsWindow(window_) && GetTickCount() - start < 5000) PumpFor(50);
  g_during = nullptr;
  EXPECT_EQ(during.operatorLabel, "国际公共DNS");
  EXPECT_EQ(during.status, kRunningStatus);
  EXPECT_EQ(during.output, "earlier output");
  EXPECT_FALSE(IsWindow(window_));
}

// A timer control under a parent of its own, counting the ticks that reach the parent.
class TimerControl : public ::testing::Test {
 protected:
  // A window procedure must be static, so the count is kept in the static ticks_.
  static LRESULT CALLBACK CountTicks(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kTimerTickMessage) ++ticks_;
    return DefWindowProcA(w, m, wp, lp);
  }
  void SetUp() override {
    // Created and destroyed only so that kTimerClass is registered for the timer window below.
    CreateMainWindow(GetModuleHandleA(nullptr));  // registers the classes
    DestroyWindow(FindWindowW(kMainWindowClass, nullptr));
    PumpPendingEvents();
    ForgetQuitRequest();
    WNDCLASSA cls{};
    cls.lpfnWndProc = CountTicks;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "TickCounter";
    RegisterClassA(&cls);
    parent_ = CreateWindowExA(0, "TickCounter", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // A child of the counting window, so its ticks reach CountTicks.
    timer_ = CreateWindowExW(0, kTimerClass, L"", WS_CHILD, 0, 0, 1, 1, parent_, nullptr, nullptr, nullptr);
    ticks_ = 0;
  }
  void TearDown() override { DestroyWindow(parent_); }
  void Write(int period) { SendMessageA(timer_, kTimerSetPeriodMessage, static_cast<WPARAM>(period), 0); }
  // Runs events until the first tick; the milliseconds that took, or -1.
  int MsUntilTick(DWORD limit) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < limit) {
      PumpPendingEvents();
      // The time from the start until a tick was seen.
      if (ticks_ > 0) return static_cast<int>(GetTickCount() - start);
      Sleep(2);
    }
    return -1;
  }
  HWND parent_ = nullptr, timer_ = nullptr;
  static inline int ticks_ = 0;
};

TEST_F(TimerControl, FirstTickComesOneFullPeriodAfterTheWrite) {
  Write(300);
  int ms = MsUntilTick(2000);
  // With a 300 ms period, a first tick anywhere from 250 to 600 ms passes, allowing for timer
  // resolution.
  EXPECT_GE(ms, 250);
  EXPECT_LE(ms, 600);
}

TEST_F(TimerControl, WritingTheSamePeriodDoesNotRestartTheCount) {
  Write(400);
  Sleep(250);
  Write(400);
  // The second write comes 250 ms in with the same period, so the tick is still due about 150 ms
  // later. A restarted count would put it near 400 ms, beyond the 300 allowed.
  EXPECT_LE(MsUntilTick(1000), 300) << "the tick is due 400 ms after the first write";
}

TEST_F(TimerControl, NegativeOrZeroPeriodLeavesItIdle) {
  Write(50);
  // The negative write follows a 50 ms one, so the timer must stop as well as not start.
  Write(-5);
  EXPECT_EQ(MsUntilTick(300), -1);
}

TEST_F(TimerControl, NoTickComesOnceItsWindowIsGone) {
  Write(20);
  DestroyWindow(timer_);
  EXPECT_EQ(MsUntilTick(200), -1);
}

TEST_F(TimerControl, AtMostOneTickIsPending) {
  Write(20);
  // 300 ms at a 20 ms period is about 15 periods, yet only one tick may be waiting when events are
  // pumped.
  Sleep(300);  // about 15 periods pass while no event is processed
  PumpPendingEvents();
  EXPECT_EQ(ticks_, 1);
}

// Label drawing, into a bitmap.
class LabelPixels : public ::testing::Test {
 protected:
  // Draws one label into a 120 × 24 top-down 32-bit DIB and copies its pixels out before freeing
  // the bitmap and DC.
  void Render(ControlId id, const wchar_t* caption) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT client{0, 0, kW, kH};
    DrawLabel(dc, client, caption, *Describe(id), {static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), 1});
    // Completes the drawing before the bits are read directly.
    GdiFlush();
    const auto* p = static_cast<const DWORD*>(bits);
    pixels_.assign(p, p + kW * kH);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const {  // DIB pixels are 0x00RRGGBB
    DWORD v = pixels_[static_cast<size_t>(y * kW + x)];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  int Count(COLORREF colour) const {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += At(x, y) == colour;
    return n;
  }
  static constexpr int kW = 120, kH = 24;
  std::vector<DWORD> pixels_;
};

TEST_F(LabelPixels, EmptyCaptionDrawsOnlyTheBackground) {
  Render(标签4, L"");
  // Every one of the 120 × 24 = 2880 pixels must be the face colour.
  EXPECT_EQ(Count(GetSysColor(COLOR_BTNFACE)), kW * kH);
}

TEST_F(LabelPixels, CaptionIsDrawnInTheLabelsColourOnTheFaceColour) {
  Render(标签1, L"HHHHHHHHHH");
  EXPECT_GT(Count(GetSysColor(COLOR_BTNFACE)), kW * kH / 2);
  EXPECT_GT(Count(RGB(255, 0, 0)), 5);
  EXPECT_EQ(Count(RGB(255, 255, 255)), 0) << "no raised effect";
}

TEST_F(LabelPixels, StatusLineIsBlueWithAWhiteEdgeUpAndLeft) {
  Render(标签4, L"HHHHHHHHHH");
  const COLORREF blue = RGB(0, 0, 255), white = RGB(255, 255, 255);
  EXPECT_GT(Count(blue), 5);
  int edged = 0, wrongSide = 0;
  // Starting from 1 keeps x − 1 and y − 1 inside the bitmap.
  for (int y = 1; y < kH; ++y) {
    for (int x = 1; x < kW; ++x) {
      if (At(x, y) != blue) continue;
      // The leftmost, topmost pixels of each stroke show the white copy beside them.
      if (At(x - 1, y - 1) == white) ++edged;
      // A white pixel below and to the right would put the edge on the wrong side.
      if (x + 1 < kW && y + 1 < kH && At(x + 1, y + 1) == white) ++wrongSide;
    }
  }
  EXPECT_GT(edged, 5);
  EXPECT_EQ(wrongSide, 0);
}

}  // namespace

namespace {

ULONGLONG CpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  // FILETIME counts 100-nanosecond units, so dividing by 10000 gives milliseconds; kernel and user
  // time are summed.
  auto ms = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000; };
  return ms(kernel) + ms(user);
}

TEST(EventPump, APendingQuitStopsThePumpAndDoesNotMakeTheWaitSpin) {
  // The quit is posted ahead of a WM_NULL; the pump must take note of the quit and stop.
  PostQuitMessage(7);
  PostMessageA(nullptr, WM_NULL, 0, 0);
  PumpPendingEvents();
  ASSERT_TRUE(QuitRequested());
  // A console whose wait for the child runs PumpPendingEvents.
  Win32Console os(PumpPendingEvents);
  ULONGLONG cpuBefore = CpuMs();
  DWORD wallBefore = GetTickCount();
  RunResult r = RunConsoleCommand(Text((Helper() + " idle 800").c_str()), os);
  DWORD wall = GetTickCount() - wallBefore;
  ULONGLONG cpu = CpuMs() - cpuBefore;
  EXPECT_EQ(r.status, RunStatus::Finished);
  EXPECT_GE(wall, 700u);
  // A wait that blocks uses far less CPU than the wall time; one that looped on the pending quit
  // would use most of it.
  EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " ms over " << wall << " ms";
  // 7 is the code given to PostQuitMessage above.
  EXPECT_EQ(RunEventLoop(), 7) << "the kept request ends the event loop with its code";
  ForgetQuitRequest();
}

}  // namespace
