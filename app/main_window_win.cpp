#include "app/main_window_win.h"

#include <optional>
#include <utility>

#include "app/accessibility_win.h"
#include "app/colours_win.h"
#include "app/controls_win.h"
#include "app/create_controls_win.h"
#include "app/dpi_win.h"
#include "app/event_pump_win.h"
#include "app/fonts_win.h"
#include "app/keys.h"
#include "app/label_win.h"
#include "app/layout.h"
#include "app/resolver_label.h"
#include "app/timer_win.h"
#include "app/window_description.h"
#include "common/text_win.h"
#include "common/unique_handle_win.h"
#include "lookup/console_win.h"
#include "lookup/lookup_request.h"

namespace {

// A fixed single frame with a title bar, the system menu and a minimise button.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Posted once the window is shown: the controls get their names for screen readers then, so
// that start-up does not wait for COM.
constexpr UINT kAnnotateMessage = WM_APP + 4;

// What the window owns. A lookup that is running when the window goes away still holds it, so
// it is freed when the window and the last running lookup are both done with it.
struct MainWindowState {
  MainWindowState(HWND window, ConsoleHost* given)
      : controls(window), console(given ? *given : ownConsole.emplace(PumpPendingEvents)) {}
  Win32Controls controls;
  std::optional<Win32Console> ownConsole;  // unless the window was given one
  ConsoleHost& console;
  int dpi = kBaseDpi;  // the DPI the window is laid out for
  WindowFonts fonts;
  UniqueIcon bigIcon, smallIcon;
  ClickOrder clicks;
  ControlAnnotations annotations;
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

// The direct child of the window that holds `inner` (a combo box for its edit field); null when
// none does.
HWND ControlHolding(HWND window, HWND inner) {
  while (inner && GetParent(inner) != window) inner = GetParent(inner);
  return inner;
}

bool ListOpen(HWND control) {
  wchar_t name[16] = {};
  GetClassNameW(control, name, 16);
  return lstrcmpiW(name, L"ComboBox") == 0 && SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0);
}

// To the next (or previous) control of the tab order from control `from`; from 0 forward, to the
// first.
void MoveFocus(HWND window, int from, bool forward) {
  if (std::optional<ControlId> next = NextInTabOrder(kMainWindow.controls, from, forward)) {
    SetFocus(GetDlgItem(window, *next));
  }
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
      MoveFocus(window, id, true);
      return true;
    case KeyAction::FocusPrevious:
      MoveFocus(window, id, false);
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
  if (target && IsWindow(target) && IsChild(window, target)) {
    SetFocus(target);
  } else {
    MoveFocus(window, 0, true);
  }
}

// An edit box or a combo box's field asks for its colours. It gets the described ones unless the
// user's scheme leaves it to the system's: then the message is not answered. Nor is it for a
// window that the description does not know (a combo box's list, another program's child): that
// one keeps the system's colours.
LRESULT ColourBox(HWND window, WPARAM wParam, LPARAM lParam) {
  HWND control = ControlHolding(window, reinterpret_cast<HWND>(lParam));
  const ControlDescription* entry = Describe(GetDlgCtrlID(control));  // 0 for no control
  if (!entry) return DefWindowProcW(window, WM_CTLCOLOREDIT, wParam, lParam);
  ControlColours colours = ColoursFor(*entry, CurrentScheme());
  if (!colours.own) return DefWindowProcW(window, WM_CTLCOLOREDIT, wParam, lParam);
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetTextColor(dc, colours.text);
  SetBkColor(dc, colours.background);
  return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));  // a box's own background is white
}

// The user changed the colours or turned High Contrast on or off. Everything is drawn afresh in
// the new ones; nothing that was made for the old ones is kept (the window's background, the
// labels and the boxes ask for the scheme each time they are drawn).
void OnColoursChanged(HWND window) {
  // Common controls learn of new colours only from their parent.
  for (const ControlDescription& entry : kMainWindow.controls) {
    if (HWND control = GetDlgItem(window, entry.id)) SendMessageW(control, WM_SYSCOLORCHANGE, 0, 0);
  }
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// The icons at the system's large and small icon sizes for the window's DPI. The new ones are in
// place before the old ones go.
void SetIcons(HWND window, MainWindowState& state) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto load = [&](int metric) {
    int size = SystemMetricForDpi(metric, state.dpi);
    return UniqueIcon(static_cast<HICON>(LoadImageA(instance, kMainWindow.icon, IMAGE_ICON, size, size, 0)));
  };
  UniqueIcon big = load(SM_CXICON), small = load(SM_CXSMICON);
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  state.bigIcon = std::move(big);
  state.smallIcon = std::move(small);
}

// The window's place and size at the layout's DPI, centred on the primary screen.
RECT CentredPlace(const Layout& layout) {
  int left = CentredStart(GetSystemMetrics(SM_CXSCREEN), layout.outerWidth);
  int top = CentredStart(GetSystemMetrics(SM_CYSCREEN), layout.outerHeight);
  return {left, top, left + layout.outerWidth, top + layout.outerHeight};
}

void MoveWindowTo(HWND window, const RECT& place) {
  SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window moved to a monitor of another DPI (or that monitor's scale changed): it takes the
// place the system suggests, and its controls, fonts and icons are made anew for the new DPI.
// The old fonts are released only once no control uses them.
void OnDpiChanged(HWND window, MainWindowState& state, int dpi, const RECT& suggested) {
  Layout layout = LayoutFor(kMainWindow, dpi);
  WindowFonts fonts(layout);
  MoveWindowTo(window, suggested);
  LayOutControls(window, layout, fonts);
  state.dpi = dpi;
  state.fonts = std::move(fonts);
  SetIcons(window, state);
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
    case kAnnotateMessage:
      state->annotations.Annotate(window);
      return 0;
    case kLabelCaptionChangedMessage:
      state->annotations.CaptionChanged(reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_CTLCOLOREDIT:
      return ColourBox(window, wParam, lParam);
    case WM_SYSCOLORCHANGE:
      OnColoursChanged(window);
      return 0;
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETHIGHCONTRAST) OnColoursChanged(window);
      break;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->fonts.Gui());
    case kWmDpiChanged:
      OnDpiChanged(window, *state, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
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
      state->annotations.Clear();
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
  // The face colour by its index, which means the current one whenever the background is
  // erased. A brush from GetSysColorBrush would not do: Windows recolours it when the colours
  // change, but Wine deletes it and makes another.
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = kMainWindowClass;
  bool main = RegisterClassW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return main && RegisterLabelClass(instance) && RegisterTimerClass(instance);
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance, ConsoleHost* console) {
  if (!RegisterClasses(instance)) return nullptr;
  Layout layout = LayoutFor(kMainWindow, SystemDpi());
  RECT place = CentredPlace(layout);
  HWND window = CreateWindowExW(0, kMainWindowClass,
                                WideFrom(kMainWindow.title, kTextCodePage).c_str(), kWindowStyle,
                                place.left, place.top, place.right - place.left,
                                place.bottom - place.top, nullptr, nullptr, instance, console);
  if (!window) return nullptr;
  MainWindowState& state = *StateOf(window);
  // Where Windows knows each monitor's DPI, the primary one's may differ from the system's.
  if (int dpi = WindowDpi(window); dpi != layout.dpi) {
    layout = LayoutFor(kMainWindow, dpi);
    MoveWindowTo(window, CentredPlace(layout));
  }
  state.dpi = layout.dpi;
  state.fonts = WindowFonts(layout);
  SetIcons(window, state);
  CreateControls(window, layout, state.fonts);
  SetKeyFilter(TakeWindowKey);
  OnWindowCreated(state.controls);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  PostMessageW(window, kAnnotateMessage, 0, 0);
  return window;
}

Controls& ControlsOf(HWND window) { return StateOf(window)->controls; }
