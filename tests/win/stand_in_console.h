// The real console, its children started in a folder beside the test exe (tests\echo,
// tests\echo-hex) whose stand-in is then the nslookup that cmd.exe finds. It counts what it
// hands to the system.
#pragma once

#include <string>

#include "lookup/console_win.h"
#include "tests/win/win_test_support.h"

class StandInConsole : public Win32Console {
 public:
  StandInConsole(const char* folder, EventPump pump) : Win32Console(pump), folder_(folder) {}
  int starts = 0;
  StartOutcome Start(const char* interpreter, const Text& commandLine) override {
    ++starts;
    return Win32Console::Start(interpreter, commandLine);
  }

 protected:
  std::wstring ChildFolder() override {
    std::string path = ExeFolder() + folder_;
    return std::wstring(path.begin(), path.end());
  }

 private:
  const char* folder_;
};
