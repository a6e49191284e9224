// The start-up reference: the least a Win32 program needs to show a window the size of the main
// window (502 x 421), then run until it is closed. It has dravelo.exe's resources (the manifest
// that binds Common-Controls 6, the icon group) and sets its icons the same way, so that the two
// differ only in what the window holds. Its size follows the screen's DPI, as the other two's do.
#include <windows.h>

#include "common/unique_handle_win.h"

namespace {

LRESULT CALLBACK MinimalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = MinimalProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  cls.lpszClassName = "DraveloBenchMinimal";
  if (!RegisterClassA(&cls)) return 1;
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  int width = MulDiv(502, dpi, 96), height = MulDiv(421, dpi, 96);
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND window = CreateWindowExA(0, cls.lpszClassName, "Minimal", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                left, top, width, height, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  UniqueIcon bigIcon(static_cast<HICON>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 32, 32, 0)));
  UniqueIcon smallIcon(static_cast<HICON>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 16, 16, 0)));
  SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
  SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
