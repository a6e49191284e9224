#include "lookup/command_runner.h"

#include <string_view>

namespace {

// Appends the bytes of one read, dropping zero bytes: a NUL the child writes must not cut off
// what follows it. A double-byte character split between two reads is joined again here.
void AppendDroppingZeros(Text& output, std::string_view chunk) {
  while (!chunk.empty()) {
    std::size_t zero = chunk.find('\0');
    output += chunk.substr(0, zero);
    if (zero == std::string_view::npos) return;
    chunk.remove_prefix(zero + 1);
  }
}

// Takes what has arrived, up to kPassLimit bytes. False when nothing had.
bool TakeWhatArrived(ChildProcess& child, Text& output) {
  std::size_t taken = 0;
  while (taken < kPassLimit) {
    std::string_view chunk = child.TakeArrived();
    if (chunk.empty()) break;
    AppendDroppingZeros(output, chunk);
    taken += chunk.size();
  }
  return taken > 0;
}

// Collects the child's output until it has ended. What has arrived is always taken before the
// child's end is asked for, and once it has ended the pipe is read dry, so nothing it wrote is
// lost. The wait wakes only for a window event, the child's end or new bytes; a wait that fails
// ends the run rather than go round again at once.
RunStatus CollectOutput(ChildProcess& child, ConsoleHost& host, RunResult& result) {
  for (;;) {
    bool took = TakeWhatArrived(child, result.output);
    if (!took && child.HasEnded()) {
      while (TakeWhatArrived(child, result.output)) {
      }
      result.exitCode = child.ExitCode();
      return RunStatus::Finished;
    }
    host.ProcessPendingEvents();
    if (host.LookupsEnded()) return RunStatus::Abandoned;
    if (took) continue;
    result.error = child.WaitForActivity();
    if (result.error) return RunStatus::WaitFailed;
  }
}

}  // namespace

Interpreter InterpreterFor(std::uint32_t platformId) {
  if (platformId == kPlatformNt) return {"cmd.exe", "cmd.exe /d /c ", 8191};
  return {"command.com", "command.com /c ", 127};
}

RunResult RunConsoleCommand(const Text& command, ConsoleHost& host) {
  RunResult result;
  if (TextEquals(command, "")) return result;
  Interpreter interpreter = InterpreterFor(host.PlatformId());
  result.commandLine = Text(interpreter.prefix) + command.view();
  result.lineLength = CharacterCount(result.commandLine.view());
  result.lineLimit = interpreter.lineLimit;
  if (result.lineLength > result.lineLimit) {
    result.status = RunStatus::TooLong;
    return result;
  }
  StartOutcome started = host.Start(interpreter.program, result.commandLine);
  if (!started.child) {
    result.status = RunStatus::StartFailed;
    result.error = started.error;
    return result;
  }
  result.status = CollectOutput(*started.child, host, result);
  return result;
}
