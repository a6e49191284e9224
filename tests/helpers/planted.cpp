// Built as cmd.exe and as nslookup.exe, for a test that puts them beside dravelo.exe where a
// downloaded file could land: when run, it leaves a mark (a file named after itself plus ".ran",
// beside it) and prints "PLANTED PROGRAM RAN", so the test sees that it ran instead of the
// system's program.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  char self[MAX_PATH];
  std::string mark(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
  mark += ".ran";
  HANDLE file = CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  std::printf("PLANTED PROGRAM RAN\n");
  return 0;
}
