#include "tests/win/win_test_support.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "common/unique_handle_win.h"
#include "lookup/command_runner.h"

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.rfind('\\') + 1);
}

std::string Helper() { return "\"" + ExeFolder() + "console_helper.exe\""; }

int CountHelperProcesses() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (_stricmp(entry.szExeFile, "console_helper.exe") == 0) ++count;
  }
  return count;
}

int CountOpenHandles() {
  int count = 0;
  for (ULONG_PTR value = 4; value < 0x20000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

namespace {

std::string Escaped(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

const char* StatusName(RunStatus status) {
  switch (status) {
    case RunStatus::Finished: return "Finished";
    case RunStatus::StartFailed: return "StartFailed";
    case RunStatus::Abandoned: return "Abandoned";
  }
  return "?";
}

}  // namespace

std::string DescribeRun(const RunResult& run) {
  constexpr std::size_t kEnds = 120;
  std::string_view out = run.output.view();
  std::string text = "run: " + std::string(StatusName(run.status)) + ", error " +
                     std::to_string(run.error) + ", child's exit code " +
                     (run.exitCode ? std::to_string(*run.exitCode) : std::string("unknown")) +
                     "; " + std::to_string(out.size()) + " bytes of output";
  if (out.size() <= 2 * kEnds) return text + ": \"" + Escaped(out) + "\"";
  return text + "; first " + std::to_string(kEnds) + ": \"" + Escaped(out.substr(0, kEnds)) +
         "\"; last " + std::to_string(kEnds) + ": \"" + Escaped(out.substr(out.size() - kEnds)) +
         "\"";
}
