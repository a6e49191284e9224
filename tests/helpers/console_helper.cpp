// A console program that behaves in one known way, for the tests and the benchmarks:
//   emit N [zeros]   writes N bytes of a repeating pattern to stdout (with zeros: every 7th is 0)
//   order            writes to stdout and stderr by turns, in a known order
//   idle MS          writes nothing and exits after MS milliseconds
//   slow N MS        writes N short lines, one every MS milliseconds
//   burst N MS       writes N bytes, then MS milliseconds later N more, then "qpc=" and the
//                    performance counter just before it exits
//   exit             exits at once
//   forever [spawn]  never ends; with spawn it first starts one more of itself that never ends
//   orphan           starts one more of itself that inherits its standard handles and sleeps
//                    for a minute, then writes "parent done", "qpc=" and the performance
//                    counter, and exits: the pipe's write end outlives the child
//   cwd              writes its current directory
//   console          writes "window yes" or "window no" for its console's window, then the
//                    console's output code page (0 when it has no console at all)
//   pipes            writes one line per pipe handle it holds: "server" for a pipe's server end
//                    (the read end of an anonymous pipe), "client" for a client end (the write
//                    end), "other" for a pipe that is neither
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Write(HANDLE out, const char* bytes, DWORD size) {
  DWORD written = 0;
  while (size > 0 && WriteFile(out, bytes, size, &written, nullptr) && written > 0) {
    bytes += written;
    size -= written;
  }
}

int Emit(unsigned long total, bool zeros) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char block[4096];
  for (unsigned long done = 0; done < total;) {
    DWORD n = static_cast<DWORD>(total - done < sizeof block ? total - done : sizeof block);
    for (DWORD i = 0; i < n; ++i) {
      unsigned long at = done + i;
      block[i] = zeros && at % 7 == 6 ? '\0' : static_cast<char>('a' + at % 26);
    }
    Write(out, block, n);
    done += n;
  }
  return 0;
}

int Order() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  for (int i = 1; i <= 3; ++i) {
    std::string o = "out" + std::to_string(i) + "\r\n", e = "err" + std::to_string(i) + "\r\n";
    Write(out, o.data(), static_cast<DWORD>(o.size()));
    Sleep(20);  // the order must not depend on two writes racing into the pipe
    Write(err, e.data(), static_cast<DWORD>(e.size()));
    Sleep(20);
  }
  return 0;
}

int Slow(int lines, int ms) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (int i = 0; i < lines; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    Write(out, line.data(), static_cast<DWORD>(line.size()));
    Sleep(ms);
  }
  return 0;
}

int Burst(unsigned long bytes, int ms) {
  Emit(bytes, false);
  Sleep(ms);
  Emit(bytes, false);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::string stamp = "qpc=" + std::to_string(now.QuadPart);
  Write(GetStdHandle(STD_OUTPUT_HANDLE), stamp.data(), static_cast<DWORD>(stamp.size()));
  return 0;
}

// Starts this program again with `arguments`; with `inherit` it gets this one's standard handles.
void StartSelf(const char* arguments, bool inherit) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = std::string("\"") + self + "\" " + arguments;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  if (inherit) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

int Forever(bool spawn) {
  if (spawn) StartSelf("forever", false);
  for (;;) Sleep(1000);
}

int Orphan() {
  StartSelf("idle 60000", true);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::string done = "parent done\r\nqpc=" + std::to_string(now.QuadPart);
  Write(GetStdHandle(STD_OUTPUT_HANDLE), done.data(), static_cast<DWORD>(done.size()));
  return 0;
}

int Cwd() {
  char folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
  Write(GetStdHandle(STD_OUTPUT_HANDLE), folder, length);
  return 0;
}

int Console() {
  std::string told = std::string("window ") + (GetConsoleWindow() ? "yes" : "no") +
                     ", code page " + std::to_string(GetConsoleOutputCP());
  Write(GetStdHandle(STD_OUTPUT_HANDLE), told.data(), static_cast<DWORD>(told.size()));
  return 0;
}

// Handle values are per process, so each pipe handle is told by what it is, not by its value.
int Pipes() {
  std::string lines;
  for (ULONG_PTR value = 4; value < 0x20000; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_PIPE) continue;
    if (!GetNamedPipeInfo(handle, &flags, nullptr, nullptr, nullptr)) {
      lines += "other\r\n";
    } else {
      lines += (flags & PIPE_SERVER_END) ? "server\r\n" : "client\r\n";
    }
  }
  Write(GetStdHandle(STD_OUTPUT_HANDLE), lines.data(), static_cast<DWORD>(lines.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int a = argc > 2 ? std::atoi(argv[2]) : 0;
  int b = argc > 3 ? std::atoi(argv[3]) : 0;
  if (mode == "emit") return Emit(std::strtoul(argv[2], nullptr, 10), argc > 3);
  if (mode == "order") return Order();
  if (mode == "idle") return Sleep(a), 0;
  if (mode == "slow") return Slow(a, b);
  if (mode == "burst") return Burst(static_cast<unsigned long>(a), b);
  if (mode == "exit") return 0;
  if (mode == "forever") return Forever(argc > 2);
  if (mode == "pipes") return Pipes();
  if (mode == "orphan") return Orphan();
  if (mode == "cwd") return Cwd();
  if (mode == "console") return Console();
  std::fprintf(stderr, "console_helper: unknown mode\n");
  return 2;
}
