// The real platform side of running a console command: the interpreter from the system's own
// folder, started there, hidden and without a console window, its output through a pipe of its
// own (lookup/child_win.h), and a job object that holds every child and what it starts.
#pragma once

#include <windows.h>

#include <string>

#include "common/unique_handle_win.h"
#include "lookup/child_win.h"
#include "lookup/console.h"

class Win32Console : public ConsoleHost {
 public:
  using EventPump = void (*)();
  explicit Win32Console(EventPump pump);
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;
  virtual ~Win32Console() = default;

  std::uint32_t PlatformId() override;
  StartOutcome Start(const char* interpreter, const Text& commandLine) override;
  std::uint32_t OutputCodePage() override { return CP_OEMCP; }  // whichever the OEM code page is
  void ProcessPendingEvents() override { pump_(); }
  void EndAllLookups() override;
  bool LookupsEnded() override { return ended_; }
  Text SystemMessage(std::uint32_t error) override;

 protected:
  // The seams a test needs; each does what the comment says in the real console.
  // A new pipe name that nobody can guess: this process, a count, and 64 random bits.
  virtual std::string NewPipeName();
  // The child's end of a new output pipe (OpenWriteEnd).
  virtual UniqueFile OpenChildEnd(const std::string& pipeName) { return OpenWriteEnd(pipeName); }
  // Where the child starts: the system's own folder (see Start).
  virtual std::wstring ChildFolder();

 private:
  OutputPipe MakeOutputPipe();

  EventPump pump_;
  UniqueHandle job_;  // kill-on-close: closing it, or the process ending, stops every child
  bool ended_ = false;
  unsigned long pipesMade_ = 0;
  Win32Child::Registry outsideJob_;  // children alive now that the job could not take
};
