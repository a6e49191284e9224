// RunConsoleCommand: runs one command line through the command interpreter as a hidden child and
// collects everything it writes to standard output and standard error, while the window keeps
// processing its events.
//
// How lookups share the one thread. The runner's wait lets the window's events run, so a click
// during a lookup runs a second lookup inside the first one's wait; that inner lookup runs to its
// end before the outer one goes on, and each collects only its own child's output. Who may write
// the result into 编辑框2 is the lookup request's rule (lookup_request.h): the newest click's
// result stays. Only the window's end stops a run early (EndAllLookups, from its destruction):
// every waiting run then returns Abandoned and writes nothing. A quit request that the event pump
// sees during a wait is kept for the event loop and not re-posted, so it cannot wake the wait
// again and again; the event loop ends at it once the outermost lookup has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "lookup/console.h"

// The most one pass takes from the pipe before the window's events run again, so that the
// window stays responsive while a child floods the pipe.
inline constexpr std::size_t kPassLimit = 64 * 1024;

enum class RunStatus {
  Finished,     // the child ran and ended; `output` holds all it wrote
  StartFailed,  // nothing could be started; `error` says why
  WaitFailed,   // waiting for the child failed; `error` says why
  Abandoned,    // the window went away while the child ran; the child was stopped
  TooLong,      // the line is longer than the interpreter takes: nothing was started
};

struct RunResult {
  RunStatus status = RunStatus::Finished;
  Text output;       // the child's bytes in the order written, zero bytes dropped
  Text commandLine;  // the line handed to the system, interpreter prefix included
  std::size_t lineLength = 0;  // its characters, as the system counts them (CharacterCount)
  std::size_t lineLimit = 0;   // the most the interpreter takes
  std::uint32_t error = 0;
  std::optional<std::uint32_t> exitCode;  // the child's, once it has ended and where known
};

// The command interpreter of a platform: a program of the system's folder, what goes before the
// command on its command line, and the longest command line it takes, prefix included.
struct Interpreter {
  const char* program;
  const char* prefix;
  std::size_t lineLimit;  // in characters, as CharacterCount counts them
};

// cmd.exe on the NT family, with /d so that no AutoRun command from the registry runs first
// (its output would land in the result, and a chcp there would change how nslookup writes);
// it takes 8191 characters. command.com on every other platform, which takes 127 by default
// (bytes there, so a Chinese character costs two; the exe does not load on those systems).
Interpreter InterpreterFor(std::uint32_t platformId);

// An empty command starts nothing and returns an empty, finished result at once. A line longer
// than the interpreter takes is never handed to the system: what the interpreter would then do
// is its own (Windows' cmd.exe says the line is too long; Wine's prints nothing, or never ends).
RunResult RunConsoleCommand(const Text& command, ConsoleHost& host);
