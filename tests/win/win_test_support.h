// Small aids shared by the tests that run under Wine.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/unique_handle_win.h"

struct RunResult;

// A window that a test makes for itself, destroyed when its owner goes.
struct WindowTraits {
  using Value = HWND;
  static Value Empty() { return nullptr; }
  static void Close(Value window) { DestroyWindow(window); }
};
using UniqueWindow = UniqueOwner<WindowTraits>;

// The folder that holds the running test exe, with a trailing backslash.
std::string ExeFolder();
// The quoted path of console_helper.exe, which is built beside the tests.
std::string Helper();
// How many processes of that file name (say "console_helper.exe") are alive now. A snapshot
// that fails fails the test and counts -1, so a check for "none left" cannot pass by mistake.
int CountProcessesNamed(const char* exeName);
// Ends every process of that file name: a test's clean-up, so that nothing it started outlives it.
void EndProcessesNamed(const char* exeName);
// How many handles this process has open. Wine's GetProcessHandleCount answers 0, so this asks
// every possible handle value whether it is open.
int CountOpenHandles();

// What a run gave, for a failed check: its status, error and the child's exit code, the size of
// its output, and the output's first and last 120 bytes, escaped.
std::string DescribeRun(const RunResult& run);

// What a window shows on screen now, read back from its DC: its client area, or with `frame` the
// whole window. Top row first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<COLORREF> colours;
  COLORREF At(int x, int y) const { return colours[static_cast<size_t>(y * width + x)]; }
};
Pixels CapturePixels(HWND window, bool frame = false);
// The width of a window's icon (ICON_BIG or ICON_SMALL) in pixels; 0 when it has none.
int IconWidth(HWND window, WPARAM which);
// Writes them as a 32-bit BMP file. False when it could not be written.
bool SaveBitmap(const Pixels& pixels, const std::string& path);

// A test's guard against a wait that never ends. Once `ms` have passed, unless it was destroyed
// first, it runs `onExpiry` on a thread of its own; by default that ends every
// console_helper.exe (a run stuck on a child or grandchild then returns) and wakes the thread
// that made the watchdog with a thread message, whose event pump can then end the lookups. The
// test checks Expired() and says what did not end in time.
class Watchdog {
 public:
  explicit Watchdog(DWORD ms, std::function<void()> onExpiry = {});
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  bool Expired() const { return expired_ != 0; }
  DWORD limit() const { return ms_; }

 private:
  static DWORD WINAPI Guard(void* self);
  DWORD ms_;
  DWORD owner_;
  std::function<void()> onExpiry_;
  volatile LONG expired_ = 0;
  UniqueHandle disarmed_;
  UniqueHandle thread_;
};
