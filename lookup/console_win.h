// The real platform side of running a console command: an overlapped pipe whose reads wait
// together with the child and the window, CreateProcessA, and a job object that holds every
// child and what it starts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/unique_handle_win.h"
#include "lookup/console.h"

class Win32Console : public ConsoleHost {
 public:
  using EventPump = void (*)();
  explicit Win32Console(EventPump pump);
  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  std::uint32_t PlatformId() override;
  StartOutcome Start(const Text& commandLine) override;
  void ProcessPendingEvents() override { pump_(); }
  void EndAllLookups() override;
  bool LookupsEnded() override { return ended_; }
  Text SystemMessage(std::uint32_t error) override;

 protected:
  // The child's end of a new output pipe, opened by the pipe's name: synchronous, write-only
  // and inheritable. Virtual so that a test can get to the pipe first.
  virtual UniqueFile OpenChildEnd(const std::string& pipeName);

 private:
  class Child;
  struct OutputPipe;
  OutputPipe MakeOutputPipe();

  EventPump pump_;
  UniqueHandle job_;  // kill-on-close: closing it, or the process ending, stops every child
  bool ended_ = false;
  unsigned long pipesMade_ = 0;
  std::vector<Child*> running_;  // children alive now, for the case that the job is not usable
};
