// Built as oleacc.dll, for a test that puts it beside dravelo.exe where a downloaded file could
// land: when loaded, it leaves a mark (a file named after itself plus ".ran", beside it), so the
// test sees that it was loaded instead of the system's DLL.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[MAX_PATH];
  std::string mark(path, GetModuleFileNameA(self, path, MAX_PATH));
  mark += ".ran";
  HANDLE file = CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
