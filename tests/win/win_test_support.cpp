#include "tests/win/win_test_support.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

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

namespace {

// Calls `visit` with the id of every process of that file name; false when no snapshot could be
// taken (CreateToolhelp32Snapshot reports that as INVALID_HANDLE_VALUE).
template <typename Visit>
bool ForEachProcessNamed(const char* exeName, Visit visit) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (_stricmp(entry.szExeFile, exeName) == 0) visit(entry.th32ProcessID);
  }
  return true;
}

}  // namespace

int CountProcessesNamed(const char* exeName) {
  int count = 0;
  if (ForEachProcessNamed(exeName, [&](DWORD) { ++count; })) return count;
  ADD_FAILURE() << "no process snapshot: error " << GetLastError();
  return -1;
}

void EndProcessesNamed(const char* exeName) {
  ForEachProcessNamed(exeName, [](DWORD pid) {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (process) TerminateProcess(process.get(), 99);
  });
}

Watchdog::Watchdog(DWORD ms, std::function<void()> onExpiry)
    : ms_(ms),
      owner_(GetCurrentThreadId()),
      onExpiry_(std::move(onExpiry)),
      disarmed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  thread_.reset(CreateThread(nullptr, 0, Guard, this, 0, nullptr));
}

Watchdog::~Watchdog() {
  SetEvent(disarmed_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI Watchdog::Guard(void* self) {
  auto* dog = static_cast<Watchdog*>(self);
  if (WaitForSingleObject(dog->disarmed_.get(), dog->ms_) != WAIT_TIMEOUT) return 0;
  InterlockedExchange(&dog->expired_, 1);
  if (dog->onExpiry_) {
    dog->onExpiry_();
  } else {
    EndProcessesNamed("console_helper.exe");
    PostThreadMessageA(dog->owner_, WM_NULL, 0, 0);
  }
  return 0;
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
    case RunStatus::WaitFailed: return "WaitFailed";
    case RunStatus::Abandoned: return "Abandoned";
    case RunStatus::TooLong: return "TooLong";
  }
  return "?";
}

// What the run's status and the interpreter's exit code say about where a short output came from.
std::string Cause(const RunResult& run) {
  if (run.status == RunStatus::StartFailed) return " (nothing was started: no output to lose)";
  // cmd.exe's code for a program it could not start; Wine's cmd.exe also gives it when the
  // program's CreateProcess fails. The output is then cmd.exe's own message.
  if (run.exitCode == 9009u) return " (cmd.exe could not start the program: its own message)";
  return "";
}

}  // namespace

std::string DescribeRun(const RunResult& run) {
  constexpr std::size_t kEnds = 120;
  std::string_view out = run.output.view();
  std::string text = "run: " + std::string(StatusName(run.status)) + ", error " +
                     std::to_string(run.error) + ", child's exit code " +
                     (run.exitCode ? std::to_string(*run.exitCode) : std::string("unknown")) +
                     Cause(run) + "; " + std::to_string(out.size()) + " bytes of output";
  if (out.size() <= 2 * kEnds) return text + ": \"" + Escaped(out) + "\"";
  return text + "; first " + std::to_string(kEnds) + ": \"" + Escaped(out.substr(0, kEnds)) +
         "\"; last " + std::to_string(kEnds) + ": \"" + Escaped(out.substr(out.size() - kEnds)) +
         "\"";
}
