// The console runner on the real Win32Console, in this process, against references measured in
// the same run:
//   console_bench idle WINESERVER_PID CLK_TCK BLOCKS PER_BLOCK CHILD_MS
//                                      CPU while a child idles: the tool, a blocking reader, polling
//   console_bench latency ROUNDS       child's exit to RunConsoleCommand's return, and to a reader's
//   console_bench capture ROUNDS_1MB ROUNDS_16MB
//                                      MB/s collecting 1 MB and 16 MB, the tool and blocking readers
// The tool and its references take turns in one loop, so that a burst of load on this shared
// machine hits both; every series is printed whole and bench/report.py pairs them up. Every line
// on standard output is key=value; bench/run assembles them.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/event_pump_win.h"
#include "bench/bench_support.h"
#include "lookup/command_runner.h"
#include "lookup/console_win.h"

namespace {

// Passes every call on to the child the real console started.
class ForwardingChild : public ChildProcess {
 public:
  explicit ForwardingChild(std::unique_ptr<ChildProcess> inner) : inner_(std::move(inner)) {}
  std::string_view TakeArrived() override { return inner_->TakeArrived(); }
  bool HasEnded() override { return inner_->HasEnded(); }
  std::uint32_t WaitForActivity() override { return inner_->WaitForActivity(); }
  std::optional<std::uint32_t> ExitCode() override { return inner_->ExitCode(); }

 private:
  std::unique_ptr<ChildProcess> inner_;
};

// The reference for idle CPU: the same loop with its wait taken out, so it polls flat out.
class PollingChild final : public ForwardingChild {
 public:
  using ForwardingChild::ForwardingChild;
  std::uint32_t WaitForActivity() override { return 0; }
};

// What the loop did, to explain the figures: how often it took bytes and waited, and where the
// time of each pass went.
struct LoopCounts {
  std::uint64_t takes = 0, reads = 0, bytes = 0, waits = 0, endChecks = 0, pumps = 0;
  std::int64_t takeTicks = 0, endTicks = 0, waitTicks = 0, pumpTicks = 0;
  std::int64_t firstByte = 0;  // when the first byte arrived, so throughput leaves out start-up
};

// Times `call`, adding its duration to `ticks`.
template <typename Call>
auto Timed(std::int64_t& ticks, Call call) {
  std::int64_t start = NowTicks();
  auto result = call();
  ticks += NowTicks() - start;
  return result;
}

// Counts and times the loop's calls without changing what they do.
class CountingChild final : public ForwardingChild {
 public:
  CountingChild(std::unique_ptr<ChildProcess> inner, LoopCounts& counts)
      : ForwardingChild(std::move(inner)), counts_(counts) {}
  std::string_view TakeArrived() override {
    ++counts_.takes;
    std::string_view taken = Timed(counts_.takeTicks, [&] { return ForwardingChild::TakeArrived(); });
    if (taken.empty()) return taken;
    if (counts_.bytes == 0) counts_.firstByte = NowTicks();
    ++counts_.reads;
    counts_.bytes += taken.size();
    return taken;
  }
  bool HasEnded() override {
    ++counts_.endChecks;
    return Timed(counts_.endTicks, [&] { return ForwardingChild::HasEnded(); });
  }
  std::uint32_t WaitForActivity() override {
    ++counts_.waits;
    return Timed(counts_.waitTicks, [&] { return ForwardingChild::WaitForActivity(); });
  }

 private:
  LoopCounts& counts_;
};

enum class Decoration { None, Polling, Counting };

// The real console with its children decorated; everything else is passed on unchanged.
class DecoratedHost final : public ConsoleHost {
 public:
  DecoratedHost(Win32Console& real, Decoration decoration) : real_(real), decoration_(decoration) {}
  std::uint32_t PlatformId() override { return real_.PlatformId(); }
  std::uint32_t OutputCodePage() override { return real_.OutputCodePage(); }
  StartOutcome Start(const char* interpreter, const Text& commandLine) override {
    StartOutcome outcome = real_.Start(interpreter, commandLine);
    if (outcome.child) outcome.child = Decorate(std::move(outcome.child));
    return outcome;
  }
  void ProcessPendingEvents() override {
    if (decoration_ != Decoration::Counting) return real_.ProcessPendingEvents();
    ++counts.pumps;
    Timed(counts.pumpTicks, [&] { return real_.ProcessPendingEvents(), 0; });
  }
  void EndAllLookups() override { real_.EndAllLookups(); }
  bool LookupsEnded() override { return real_.LookupsEnded(); }
  Text SystemMessage(std::uint32_t error) override { return real_.SystemMessage(error); }
  LoopCounts counts;

 private:
  std::unique_ptr<ChildProcess> Decorate(std::unique_ptr<ChildProcess> child) {
    switch (decoration_) {
      case Decoration::None: return child;
      case Decoration::Polling: return std::make_unique<PollingChild>(std::move(child));
      case Decoration::Counting: return std::make_unique<CountingChild>(std::move(child), counts);
    }
    return child;
  }
  Win32Console& real_;
  Decoration decoration_;
};

std::string Helper() { return Quoted(ExeFolder() + "..\\tests\\console_helper.exe"); }
std::string Stamp() { return Quoted(ExeFolder() + "exit_stamp.exe"); }

double MicrosEach(std::int64_t ticks, std::uint64_t calls) {
  return calls ? TicksToMs(ticks) * 1000.0 / static_cast<double>(calls) : 0;
}

// Where the passes of the last run went: microseconds per call, and the calls.
void ReportCallCosts(const std::string& key, const LoopCounts& c) {
  Report(key + ".us_take", MicrosEach(c.takeTicks, c.takes));
  Report(key + ".us_ended", MicrosEach(c.endTicks, c.endChecks));
  Report(key + ".us_pump", MicrosEach(c.pumpTicks, c.pumps));
  Report(key + ".us_wait", MicrosEach(c.waitTicks, c.waits));
  Report(key + ".passes", static_cast<double>(c.pumps));
}

// ---- idle CPU

// CPU seconds of this process and of wineserver, over so many seconds of wall time.
struct CpuSpan {
  double own = 0, server = 0, wall = 0;
  CpuSpan& operator+=(const CpuSpan& other) {
    own += other.own, server += other.server, wall += other.wall;
    return *this;
  }
};

// Where CPU time is read: this program's Unix process and wineserver.
struct CpuSources {
  unsigned long own, server;
  double hz;
};

// The CPU that this process and wineserver use while `work` runs.
template <typename Work>
CpuSpan CpuDuring(const CpuSources& from, Work work) {
  double own0 = UnixProcessCpuSeconds(from.own, from.hz);
  double server0 = UnixProcessCpuSeconds(from.server, from.hz);
  std::int64_t start = NowTicks();
  work();
  CpuSpan span;
  span.wall = TicksToMs(NowTicks() - start) / 1000.0;
  span.own = UnixProcessCpuSeconds(from.own, from.hz) - own0;
  span.server = UnixProcessCpuSeconds(from.server, from.hz) - server0;
  return span;
}

// Percent of one processor: each span's total, and the medians of its two parts.
void ReportShares(const std::string& key, const std::vector<CpuSpan>& spans) {
  std::vector<double> total, own, server;
  for (const CpuSpan& s : spans) {
    total.push_back(100 * (s.own + s.server) / s.wall);
    own.push_back(100 * s.own / s.wall);
    server.push_back(100 * s.server / s.wall);
  }
  ReportSamples(key, total);
  Report(key + ".own_pct", Median(own));
  Report(key + ".server_pct", Median(server));
}

// Blocks of runs of the same silent child. In each, `perBlock` times, RunConsoleCommand and the
// floor, a blocking reader of the same child (what starting and ending it costs whoever waits),
// one right after the other, the order turning each time; then once the loop with its wait taken
// out, polling flat out. A block's figure sums its runs: what costs CPU here is starting and
// ending a child, some 30 to 70 ms of wineserver time that varies with the machine's other load,
// so short runs in turns, summed, follow that load more closely than long ones far apart.
int Idle(const CpuSources& cpu, int blocks, int perBlock, int childMs) {
  Win32Console console(PumpPendingEvents);
  DecoratedHost polling(console, Decoration::Polling);
  std::string child = Helper() + " idle " + std::to_string(childMs);
  std::string floorLine = std::string(InterpreterFor(kPlatformNt).prefix) + child;
  auto runTool = [&](ConsoleHost& host) {
    return CpuDuring(cpu, [&] {
      if (RunConsoleCommand(Text(child.c_str()), host).status != RunStatus::Finished) {
        Note("idle: the run did not finish");
      }
    });
  };
  auto runFloor = [&] { return CpuDuring(cpu, [&] { RunAndDrain(floorLine); }); };
  std::vector<CpuSpan> tool, floor, reference;
  for (int block = 0; block < blocks; ++block) {
    Note("idle: block " + std::to_string(block + 1) + " of " + std::to_string(blocks));
    CpuSpan toolSum, floorSum;
    for (int i = 0; i < perBlock; ++i) {
      bool toolFirst = (i + block) % 2 == 0;
      if (toolFirst) toolSum += runTool(console);
      floorSum += runFloor();
      if (!toolFirst) toolSum += runTool(console);
    }
    tool.push_back(toolSum);
    floor.push_back(floorSum);
    reference.push_back(runTool(polling));
  }
  Report("idle.child_ms", childMs);
  Report("idle.children_per_block", perBlock);
  ReportShares("idle.pairs.tool", tool);
  ReportShares("idle.pairs.floor", floor);
  ReportShares("idle.pairs.ref", reference);
  // What the rest of the prefix costs with no lookup at all, and how often the loop woke.
  ReportShares("idle.background", {CpuDuring(cpu, [&] { Sleep(static_cast<DWORD>(childMs)); })});
  DecoratedHost counting(console, Decoration::Counting);
  std::int64_t start = NowTicks();
  RunConsoleCommand(Text(child.c_str()), counting);
  double seconds = TicksToMs(NowTicks() - start) / 1000.0;
  Report("idle.tool.waits_per_s", static_cast<double>(counting.counts.waits) / seconds);
  ReportCallCosts("idle.tool", counting.counts);
  return 0;
}

// ---- end latency

// The stamp the child wrote just before it exited; 0 when there is none.
std::int64_t StampIn(std::string_view output) {
  std::size_t at = output.find("qpc=");
  if (at == std::string_view::npos) return 0;
  return std::strtoll(std::string(output.substr(at + 4)).c_str(), nullptr, 10);
}

// Milliseconds from the stamp in `output` to now; negative when there is no stamp.
double SinceStamp(std::string_view output) {
  std::int64_t back = NowTicks(), stamp = StampIn(output);
  return stamp ? TicksToMs(back - stamp) : -1;
}

// Rounds of RunConsoleCommand and the floor, the same child through cmd.exe waited for by a
// blocking reader, the order turning each round; a round in which either stamp is missing is
// left out whole, so that the series stay paired. Every fourth round also runs the child without
// cmd.exe between, which shows how much of the floor is the interpreter's own exit.
int Latency(int rounds) {
  Win32Console console(PumpPendingEvents);
  std::string floorLine = std::string(InterpreterFor(kPlatformNt).prefix) + Stamp();
  auto runTool = [&] { return SinceStamp(RunConsoleCommand(Text(Stamp().c_str()), console).output.view()); };
  auto runFloor = [&] { return SinceStamp(RunAndDrain(floorLine).text); };
  std::vector<double> tool, floor, direct;
  int incomplete = 0;
  for (int round = 0; round < rounds; ++round) {
    bool toolFirst = round % 2 == 0;
    double first = toolFirst ? runTool() : runFloor();
    double second = toolFirst ? runFloor() : runTool();
    if (round % 4 == 3) {
      double ms = SinceStamp(RunAndDrain(Stamp()).text);
      if (ms >= 0) direct.push_back(ms);
    }
    if (first < 0 || second < 0) {
      ++incomplete;
      continue;
    }
    tool.push_back(toolFirst ? first : second);
    floor.push_back(toolFirst ? second : first);
  }
  ReportSamples("latency.pairs.tool", tool);
  ReportSamples("latency.pairs.floor", floor);
  ReportSamples("latency.direct", direct);
  Report("latency.incomplete_rounds", incomplete);
  return 0;
}

// ---- capture throughput

double MegabytesPerSecond(std::uint64_t bytes, std::int64_t ticks) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0) / (TicksToMs(ticks) / 1000.0);
}

struct CaptureSeries {
  std::vector<double> tool, named, anonymous, toolWhole, namedWhole;
  std::vector<double> waits, readSize, passes;
  LoopCounts last;
};

void CaptureByTool(Win32Console& console, const std::string& command, unsigned long bytes,
                   CaptureSeries& s) {
  DecoratedHost host(console, Decoration::Counting);
  std::int64_t start = NowTicks();
  RunResult run = RunConsoleCommand(Text(command.c_str()), host);
  std::int64_t end = NowTicks();
  if (run.output.size() != bytes) Note("capture: the tool collected a different byte count");
  s.tool.push_back(MegabytesPerSecond(bytes, end - host.counts.firstByte));
  s.toolWhole.push_back(MegabytesPerSecond(bytes, end - start));
  s.waits.push_back(static_cast<double>(host.counts.waits));
  s.readSize.push_back(static_cast<double>(host.counts.bytes) /
                       static_cast<double>(host.counts.reads ? host.counts.reads : 1));
  s.passes.push_back(static_cast<double>(host.counts.pumps));
  s.last = host.counts;
}

// The same command line drained by a blocking reader, on a pipe like the tool's or, as the tool
// once used, on an anonymous pipe of the system's default size.
void CaptureByReader(const std::string& command, unsigned long bytes, PipeKind kind,
                     CaptureSeries& s) {
  std::int64_t start = NowTicks();
  DrainOptions options;
  options.kind = kind;
  DrainResult drained = RunAndDrain(std::string(InterpreterFor(kPlatformNt).prefix) + command, options);
  std::int64_t end = NowTicks();
  if (drained.bytes != bytes) Note("capture: the reference read a different byte count");
  if (kind == PipeKind::Anonymous) {
    s.anonymous.push_back(MegabytesPerSecond(bytes, end - drained.firstByte));
    return;
  }
  s.named.push_back(MegabytesPerSecond(bytes, end - drained.firstByte));
  s.namedWhole.push_back(MegabytesPerSecond(bytes, end - start));
}

// Rounds of three, the order turning each round: the tool, then the two blocking readers.
void CaptureSize(unsigned long bytes, int rounds, const std::string& key) {
  Win32Console console(PumpPendingEvents);
  std::string command = Helper() + " emit " + std::to_string(bytes);
  CaptureSeries s;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      switch ((k + round) % 3) {
        case 0: CaptureByTool(console, command, bytes, s); break;
        case 1: CaptureByReader(command, bytes, PipeKind::Named, s); break;
        default: CaptureByReader(command, bytes, PipeKind::Anonymous, s); break;
      }
    }
  }
  ReportSamples(key + ".pairs.tool", s.tool);
  ReportSamples(key + ".pairs.named", s.named);
  ReportSamples(key + ".pairs.anonymous", s.anonymous);
  Report(key + ".tool_whole_mbs", Median(s.toolWhole));
  Report(key + ".ref_whole_mbs", Median(s.namedWhole));
  Report(key + ".tool_waits", Median(s.waits));
  Report(key + ".tool_passes", Median(s.passes));
  Report(key + ".tool_bytes_per_read", Median(s.readSize));
  ReportCallCosts(key, s.last);
}

int Capture(int roundsSmall, int roundsLarge) {
  Note("capture: 1 MB, " + std::to_string(roundsSmall) + " rounds");
  CaptureSize(1UL << 20, roundsSmall, "capture.1mb");
  Note("capture: 16 MB, " + std::to_string(roundsLarge) + " rounds");
  CaptureSize(16UL << 20, roundsLarge, "capture.16mb");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "idle" && argc > 6) {
    CpuSources cpu{OwnUnixProcess(), std::strtoul(argv[2], nullptr, 10), std::atof(argv[3])};
    if (!cpu.own || UnixProcessCpuSeconds(cpu.server, cpu.hz) < 0) {
      return Note("idle: this process's or wineserver's CPU time cannot be read"), 1;
    }
    return Idle(cpu, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  }
  if (mode == "latency" && argc > 2) return Latency(std::atoi(argv[2]));
  if (mode == "capture" && argc > 3) return Capture(std::atoi(argv[2]), std::atoi(argv[3]));
  Note("usage: console_bench idle WINESERVER_PID CLK_TCK BLOCKS PER_BLOCK CHILD_MS | "
       "latency ROUNDS | capture ROUNDS_1MB ROUNDS_16MB");
  return 2;
}
