#include "app/main_window_win.h"

#include <optional>

#include "app/controls_win.h"
#include "app/create_controls_win.h"
#include "app/event_pump_win.h"
#include "app/keys.h"
#include "app/label_win.h"
#include "app/resolver_label.h"
#include "app/timer_win.h"
#include "app/window_description_win.h"
#include "common/text_win.h"
#include "common/unique_handle_win.h"
#include "lookup/console_win.h"
#include "lookup/lookup_request.h"

namespace {

// What the window owns. A lookup that is running when the window goes away still holds it, so
// it is freed when the window and the last running lookup are both done with it.
struct MainWindowState {
  MainWindowState(HWND window, ConsoleHost* given)
      : controls(window), console(given ? *given : ownConsole.emplace(PumpPendingEvents)) {}
  Win32Controls controls;
  std::optional<Win32Console> ownConsole;  // unless the window was given one
  ConsoleHost& console;
  UniqueGdiObject boldFont;
  UniqueIcon bigIcon, smallIcon;
  ClickOrder clicks;
  HWND lastFocus = nullptr;
  int holders = 1;  // the window, plus one per running click
};

MainWindowState* StateOf(HWND window) {
  return reinterpret_cast<MainWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Release(MainWindowState* state) {
  if (--state->holders == 0) delete state;
}

void RunQuery(MainWindowState* state) {
  ++state->holders;
  OnQueryClicked(state->controls, state->console, state->clicks);
  Release(state);
}

bool IsMainWindow(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return lstrcmpW(name, kMainWindowClass) == 0;
}

// The direct child of the window that holds `inner` (a combo box for its edit field).
HWND ControlHolding(HWND window, HWND inner) {
  while (inner && GetParent(inner) != window) inner = GetParent(inner);
  return inner;
}

bool ListOpen(HWND control) {
  wchar_t name[16] = {};
  GetClassNameW(control, name, 16);
  return lstrcmpiW(name, L"ComboBox") == 0 && SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0);
}

bool TakeWindowKey(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  HWND window = GetAncestor(message.hwnd, GA_ROOT);
  if (!window || !IsMainWindow(window)) return false;
  HWND focused = ControlHolding(window, GetFocus());
  int id = focused ? GetDlgCtrlID(focused) : 0;
  KeyPress key{static_cast<int>(message.wParam), GetKeyState(VK_SHIFT) < 0,
               GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0};
  switch (DecideKey(key, id, focused && ListOpen(focused))) {
    case KeyAction::PassOn:
      return false;
    case KeyAction::FocusNext:
      SetFocus(GetDlgItem(window, NextInTabOrder(id, true)));
      return true;
    case KeyAction::FocusPrevious:
      SetFocus(GetDlgItem(window, NextInTabOrder(id, false)));
      return true;
    case KeyAction::CloseWindow:
      SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    case KeyAction::CloseList:
      SendMessageW(focused, CB_SHOWDROPDOWN, FALSE, 0);
      return true;
    case KeyAction::Swallow:
      return true;
  }
  return false;
}

void RestoreFocus(HWND window, MainWindowState& state) {
  HWND target = state.lastFocus;
  if (!target || !IsWindow(target) || !IsChild(window, target)) target = GetDlgItem(window, 编辑框1);
  SetFocus(target);
}

LRESULT ColourEdit(HDC dc, HWND control) {
  const ControlDescription& look = Describe(static_cast<ControlId>(GetDlgCtrlID(control)));
  SetTextColor(dc, ResolveColour(look.textColour));
  SetBkColor(dc, ResolveColour(look.background));
  return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindowState* state = StateOf(window);
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      auto* given = static_cast<ConsoleHost*>(create->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(new MainWindowState(window, given)));
      break;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == 按钮1 && HIWORD(wParam) == BN_CLICKED) RunQuery(state);
      return 0;
    case kTimerTickMessage:
      if (wParam == 时钟1) OnResolverTimer(state->controls);
      return 0;
    case WM_CTLCOLOREDIT:
      return ColourEdit(reinterpret_cast<HDC>(wParam),
                        ControlHolding(window, reinterpret_cast<HWND>(lParam)));
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        state->lastFocus = ControlHolding(window, GetFocus());
      } else {
        RestoreFocus(window, *state);
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus(window, *state);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_DESTROY:
      state->console.EndAllLookups();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (state) Release(state);
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterClasses(HINSTANCE instance) {
  WNDCLASSW cls{};
  cls.lpfnWndProc = MainWindowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  cls.lpszClassName = kMainWindowClass;
  bool main = RegisterClassW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return main && RegisterLabelClass(instance) && RegisterTimerClass(instance);
}

void SetIcons(HWND window, HINSTANCE instance, MainWindowState& state) {
  state.bigIcon.reset(static_cast<HICON>(LoadImageA(instance, kMainWindow.icon, IMAGE_ICON, 32, 32, 0)));
  state.smallIcon.reset(static_cast<HICON>(LoadImageA(instance, kMainWindow.icon, IMAGE_ICON, 16, 16, 0)));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state.bigIcon.get()));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state.smallIcon.get()));
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance, ConsoleHost* console) {
  if (!RegisterClasses(instance)) return nullptr;
  const WindowDescription& d = kMainWindow;
  int left = (GetSystemMetrics(SM_CXSCREEN) - d.outerWidth) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - d.outerHeight) / 2;
  HWND window = CreateWindowExW(0, kMainWindowClass, WideFrom(d.title, kTextCodePage).c_str(), d.style,
                                left, top, d.outerWidth, d.outerHeight, nullptr, nullptr, instance,
                                console);
  if (!window) return nullptr;
  MainWindowState& state = *StateOf(window);
  SetIcons(window, instance, state);
  state.boldFont = MakeBoldFont();
  CreateControls(window, static_cast<HFONT>(state.boldFont.get()));
  SetKeyFilter(TakeWindowKey);
  OnWindowCreated(state.controls);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

Controls& ControlsOf(HWND window) { return StateOf(window)->controls; }
