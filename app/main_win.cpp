// Start-up: the working directory becomes the exe's folder, the window is built, and the event
// loop runs until the window has been closed.
#include <windows.h>

#include <string>

#include "app/event_pump_win.h"
#include "app/main_window_win.h"
#include "common/text_win.h"

namespace {

void EnterExeFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.resize(folder.rfind(L'\\') + 1);
  SetCurrentDirectoryW(folder.c_str());
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  EnterExeFolder();
  if (!CreateMainWindow(instance)) {
    MessageBoxW(nullptr, WideFrom("无法创建程序窗口，程序将退出。", kTextCodePage).c_str(), L"Dravelo",
                MB_OK | MB_ICONERROR);
    return -1;
  }
  return RunEventLoop();
}
