// The display's DPI as a window sees it. Windows 10 (1607 and later) gives every window the DPI
// of the monitor it is on; the functions that tell it are looked up at run time, because Windows
// XP to 8.1 lack them, and there every window has the system's DPI.
#pragma once

#include <windows.h>

// Not in the Windows XP headers this program is built against. wParam's high word is the new
// DPI, lParam the RECT the system suggests for the window at that DPI.
inline constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED

// The system's DPI: the DPI of the primary monitor when the user logged on.
int SystemDpi();

// The DPI of the monitor `window` is on, or the system's where Windows does not know it.
int WindowDpi(HWND window);

// A system metric (SM_CXICON, say) at `dpi`.
int SystemMetricForDpi(int index, int dpi);
