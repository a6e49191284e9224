// What running one console command needs from the platform: start a child whose standard output
// and standard error write into one pipe, take what arrives in it, and let window events run
// meanwhile.
// console_win.cpp provides it with the real APIs; the native tests script it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/text.h"

// The platform identifiers that GetVersionExA reports in dwPlatformId.
inline constexpr std::uint32_t kPlatformWin32s = 0;   // VER_PLATFORM_WIN32s
inline constexpr std::uint32_t kPlatformWindows = 1;  // VER_PLATFORM_WIN32_WINDOWS (9x)
inline constexpr std::uint32_t kPlatformNt = 2;       // VER_PLATFORM_WIN32_NT

// One started child and the read end of its pipe. Destroying it releases both.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // The bytes that have arrived since the last call, without waiting for more; empty when none
  // have. Once HasEnded has said so, it returns what is still in the pipe until that is empty.
  // The view stays valid until the next call.
  virtual std::string_view TakeArrived() = 0;
  // Whether the child has ended.
  virtual bool HasEnded() = 0;
  // Returns when a window event arrives, the child ends or new bytes arrive, and not before:
  // there is no time-out. Returns 0, or the system's error code when the wait itself failed.
  virtual std::uint32_t WaitForActivity() = 0;
  // The child's exit code once it has ended, where the system tells it.
  virtual std::optional<std::uint32_t> ExitCode() = 0;
};

struct StartOutcome {
  std::unique_ptr<ChildProcess> child;  // null when the start failed
  std::uint32_t error = 0;              // the system's error code when it failed
};

class ConsoleHost {
 public:
  virtual std::uint32_t PlatformId() = 0;
  // Starts `interpreter`, a program of the system's own folder ("cmd.exe"), hidden, with the
  // command line, standard output and standard error piped back and no standard input. The line
  // reaches the system unchanged.
  virtual StartOutcome Start(const char* interpreter, const Text& commandLine) = 0;
  // The code page a console program writes its output in: the one a console starts with, the
  // OEM code page (936 on a Chinese system, 437 or 850 on Western ones, 65001 with the UTF-8
  // option).
  virtual std::uint32_t OutputCodePage() = 0;
  // Dispatches every window event that is waiting and returns without waiting for more.
  virtual void ProcessPendingEvents() = 0;
  // Stops every child started so far, and everything they started; from then on every waiting
  // run returns at once. The window's destruction calls it.
  virtual void EndAllLookups() = 0;
  virtual bool LookupsEnded() = 0;
  // The system's own wording for an error code.
  virtual Text SystemMessage(std::uint32_t error) = 0;

 protected:
  ~ConsoleHost() = default;
};
