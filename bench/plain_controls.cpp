// The second start-up reference: the main window's ten controls made plainly, the way a small
// Win32 program would make them, with dravelo.exe's resources (the manifest that binds
// Common-Controls 6, the icon group): system labels (STATIC) instead of self-painting ones, a
// hidden STATIC where the timer control is, the same places, styles, texts, lists and fonts, and
// the …W functions. What dravelo.exe takes longer than this is what its own way of building the
// window costs; the empty window (minimal_window.cpp) shows what the controls cost at all.
// It scales as a plain DPI-aware program does: the outer size, every rectangle and the bold font
// by the screen's DPI over 96 (GetDeviceCaps(LOGPIXELSY), MulDiv), so that at any display scale
// it makes what dravelo.exe makes there.
#include <windows.h>

#include <iterator>

#include "common/unique_handle_win.h"

namespace {

struct Plain {
  const wchar_t* windowClass;
  const wchar_t* text;
  DWORD style, exStyle;
  int left, top, width, height;
  bool bold = false;
};

constexpr DWORD kLabel = SS_LEFT | SS_CENTERIMAGE;
constexpr DWORD kCombo = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
constexpr Plain kControls[] = {
    {L"STATIC", L"", 0, 0, 264, 48, 26, 26},  // where the timer control is: never shown
    {L"COMBOBOX", L"", kCombo, 0, 344, 48, 48, 160},
    {L"STATIC", L"", kLabel, 0, 16, 72, 528, 24},
    {L"STATIC", L"解析DNS选择:", kLabel, 0, 13, 46, 71, 24},
    {L"STATIC", L"查询的域名:", kLabel, 0, 16, 8, 80, 32},
    {L"STATIC", L"DNS所属运营商", kLabel, 0, 256, 48, 80, 16},
    {L"EDIT", L"",
     ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_HSCROLL | WS_VSCROLL |
         WS_TABSTOP,
     WS_EX_CLIENTEDGE, 16, 96, 464, 288},
    {L"BUTTON", L"查询", BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE | WS_TABSTOP, 0, 408,
     8, 72, 56, true},
    {L"COMBOBOX", L"", kCombo, 0, 96, 48, 152, 160},
    {L"EDIT", L"example.com", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 96, 8, 296, 32},
};
constexpr const wchar_t* kResolvers[] = {L"202.96.134.133", L"114.114.114.114", L"8.8.8.8",
                                         L"119.29.29.29", L"202.96.128.166", L"192.168.3.5"};
constexpr const wchar_t* kTypes[] = {L"MX", L"A", L"CNAME", L"NS"};

template <std::size_t N>
void Fill(HWND combo, const wchar_t* const (&items)[N], const wchar_t* text) {
  for (const wchar_t* item : items) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SetWindowTextW(combo, text);
}

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int Scaled(int pixelsAt96, int dpi) { return MulDiv(pixelsAt96, dpi, 96); }

void MakeControls(HWND window, HFONT bold, int dpi) {
  HWND made[std::size(kControls)] = {};
  for (std::size_t i = 0; i < std::size(kControls); ++i) {
    const Plain& c = kControls[i];
    DWORD shown = i == 0 ? 0 : WS_VISIBLE;
    made[i] = CreateWindowExW(c.exStyle, c.windowClass, c.text, WS_CHILD | WS_CLIPSIBLINGS | shown | c.style,
                              Scaled(c.left, dpi), Scaled(c.top, dpi), Scaled(c.width, dpi),
                              Scaled(c.height, dpi), window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + i)), nullptr, nullptr);
    HGDIOBJ font = c.bold ? bold : GetStockObject(DEFAULT_GUI_FONT);
    SendMessageW(made[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  Fill(made[1], kTypes, L"MX");
  Fill(made[8], kResolvers, L"114.114.114.114");
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSW cls{};
  cls.lpfnWndProc = PlainProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  cls.lpszClassName = L"DraveloBenchPlain";
  if (!RegisterClassW(&cls)) return 1;
  int dpi = ScreenDpi(), width = Scaled(502, dpi), height = Scaled(421, dpi);
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"Plain", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                left, top, width, height, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  UniqueIcon bigIcon(static_cast<HICON>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 32, 32, 0)));
  UniqueIcon smallIcon(static_cast<HICON>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 16, 16, 0)));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
  UniqueGdiObject bold(CreateFontW(Scaled(-16, dpi), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, L""));
  MakeControls(window, static_cast<HFONT>(bold.get()), dpi);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
