// What every benchmark program needs: a clock, percentiles, key=value output that bench/run
// turns into the table, and counts of handles, memory and processes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_handle_win.h"

// FindFirstFile reports failure as INVALID_HANDLE_VALUE.
struct FindHandleTraits {
  using Value = HANDLE;
  static Value Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(Value h) { FindClose(h); }
};
using UniqueFind = UniqueOwner<FindHandleTraits>;

// QueryPerformanceCounter ticks. The counter is one for the whole system (under Wine too), so
// a value written by one process can be compared with one read in another.
std::int64_t NowTicks();
double TicksToMs(std::int64_t ticks);

// Nearest-rank percentile, `p` in 0..100; 0 for no samples.
double Percentile(std::vector<double> samples, double p);
double Median(const std::vector<double>& samples);

// One result line on standard output: "key=value".
void Report(const std::string& key, double value);
void Report(const std::string& key, const std::string& value);
// Every sample of a series, in the order measured, as "key=v1 v2 ...". Series measured in the
// same loop pair up by position; bench/report.py takes the ratio of each pair.
void ReportSamples(const std::string& key, const std::vector<double>& samples);
// A progress note on standard error.
void Note(const std::string& text);

// The folder of the running exe, with a trailing backslash, and a path in double quotes.
std::string ExeFolder();
std::string Quoted(const std::string& path);

// The handles this process has open. Wine's GetProcessHandleCount answers 0, so every possible
// handle value is asked whether it is open.
std::vector<ULONG_PTR> OpenHandleValues();
int CountOpenHandles();
// What kind of object a handle of this process refers to ("Event", "Key", ...).
std::string HandleTypeName(ULONG_PTR value);
// This process's private memory: the committed private regions, summed over the address space.
// (Wine's PROCESS_MEMORY_COUNTERS_EX::PrivateUsage is always 0, so it cannot be used.)
std::uint64_t PrivateBytes();
// How many live processes have this exe name (case-insensitive), by a Toolhelp snapshot.
int CountProcessesNamed(const char* exeName);

// The whole content of a small file, read to its end (/proc files report size 0).
bool ReadSmallFile(const std::string& path, std::string& content);

// CPU seconds of a Unix process's live threads, read through Wine's Z: drive: to the nanosecond
// from /proc/<pid>/task/*/schedstat, or, where the kernel has none, in clock ticks from
// /proc/<pid>/stat (`ticksPerSecond` is USER_HZ, getconf CLK_TCK). A tick is 10 ms, as much as
// a whole child's start costs, so a figure in ticks could not tell two such costs apart.
// Negative when neither can be read.
double UnixProcessCpuSeconds(unsigned long pid, double ticksPerSecond);
// The Unix process of a Windows program of this Wine prefix, by its exe name (Wine names each
// process after its exe; the kernel keeps 15 characters) and WINEPREFIX in its environment. 0
// when there is none. Files under Z:\proc are opened by wineserver, so /proc/self would be
// wineserver's: a program finds its own process this way too.
unsigned long FindUnixProcess(const std::string& exeName);
// This program's Unix process.
unsigned long OwnUnixProcess();

// Reads a child's pipe until every write end is closed, then waits for the child: a plain
// blocking reader, with 64 KB reads the fastest way to drain a pipe. The pipe is a named pipe
// with a 64 KB buffer, like the tool's, or an anonymous one of the system's default size.
// `firstByte` gets the time of the first byte (or the start time when nothing came).
struct DrainResult {
  std::uint64_t bytes = 0;
  std::string text;  // the first 256 bytes, for checks, or all of them (DrainOptions::keepAll)
  std::int64_t firstByte = 0;
  bool started = false;
  UniqueHandle process;  // the child, when it was not waited for
};
inline constexpr std::size_t kDrainChunk = 64 * 1024;
enum class PipeKind { Named, Anonymous };
struct DrainOptions {
  PipeKind kind = PipeKind::Named;
  const char* program = nullptr;  // the program's full path, when not found from the line
  const char* folder = nullptr;   // the child's working folder; null: this process's
  bool keepAll = false;           // `text` gets every byte, not only the first ones
  bool waitForExit = true;        // false: return as soon as the pipe is broken
};
DrainResult RunAndDrain(const std::string& commandLine, const DrainOptions& options = {});
