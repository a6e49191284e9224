// The console runner on the real Win32Console, in this process, against references measured in
// the same run:
//   console_bench idle WINESERVER_PID CLK_TCK ROUNDS CHILD_MS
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

struct CpuShare {
  double total, own, server;  // percent of one processor
};

// Where CPU time is read: this program's Unix process and wineserver.
struct CpuSources {
  unsigned long own, server;
  double hz;
};

// The CPU that this process and wineserver use while `work` runs.
template <typename Work>
CpuShare CpuDuring(const CpuSources& from, Work work) {
  double own0 = UnixProcessCpuSeconds(from.own, from.hz);
  double server0 = UnixProcessCpuSeconds(from.server, from.hz);
  std::int64_t start = NowTicks();
  work();
  double wall = TicksToMs(NowTicks() - start) / 1000.0;
  double own = UnixProcessCpuSeconds(from.own, from.hz) - own0;
  double server = UnixProcessCpuSeconds(from.server, from.hz) - server0;
  return {100 * (own + server) / wall, 100 * own / wall, 100 * server / wall};
}

void ReportShares(const std::string& key, const std::vector<CpuShare>& runs) {
  std::vector<double> total, own, server;
  for (const CpuShare& r : runs) {
    total.push_back(r.total);
    own.push_back(r.own);
    server.push_back(r.server);
  }
  ReportSamples(key, total);
  Report(key + ".own_pct", Median(own));
  Report(key + ".server_pct", Median(server));
}

// Rounds of three runs of the same silent child: through RunConsoleCommand, through a blocking
// reader (the floor: what starting and ending the child costs whoever waits), and through the
// loop with its wait taken out (polling flat out). Each goes first in every third round, so that
// none always follows the polling run's heat or always comes first.
int Idle(const CpuSources& cpu, int rounds, int childMs) {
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
  std::vector<CpuShare> tool, floor, reference;
  for (int round = 0; round < rounds; ++round) {
    Note("idle: round " + std::to_string(round + 1) + " of " + std::to_string(rounds));
    for (int k = 0; k < 3; ++k) {
      switch ((k + round) % 3) {
        case 0: tool.push_back(runTool(console)); break;
        case 1: floor.push_back(CpuDuring(cpu, [&] { RunAndDrain(floorLine); })); break;
        default: reference.push_back(runTool(polling)); break;
      }
    }
  }
  Report("idle.child_ms", childMs);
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

// Rounds of three: RunConsoleCommand; the floor, the same child through cmd.exe waited for by a
// blocking reader; and the child without cmd.exe between, which shows how much of the floor is
// the interpreter's own exit. The order turns each round. A round in which any stamp is missing
// is left out whole, so that the series stay paired.
int Latency(int rounds) {
  Win32Console console(PumpPendingEvents);
  std::string floorLine = std::string(InterpreterFor(kPlatformNt).prefix) + Stamp();
  std::vector<double> tool, floor, direct;
  int incomplete = 0;
  for (int round = 0; round < rounds; ++round) {
    double ms[3] = {};
    for (int k = 0; k < 3; ++k) {
      switch ((k + round) % 3) {
        case 0: {
          RunResult run = RunConsoleCommand(Text(Stamp().c_str()), console);
          ms[0] = SinceStamp(run.output.view());
          break;
        }
        case 1: ms[1] = SinceStamp(RunAndDrain(floorLine).text); break;
        default: ms[2] = SinceStamp(RunAndDrain(Stamp()).text); break;
      }
    }
    if (ms[0] < 0 || ms[1] < 0 || ms[2] < 0) {
      ++incomplete;
      continue;
    }
    tool.push_back(ms[0]);
    floor.push_back(ms[1]);
    direct.push_back(ms[2]);
  }
  ReportSamples("latency.pairs.tool", tool);
  ReportSamples("latency.pairs.floor", floor);
  ReportSamples("latency.pairs.direct", direct);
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
  if (mode == "idle" && argc > 5) {
    CpuSources cpu{OwnUnixProcess(), std::strtoul(argv[2], nullptr, 10), std::atof(argv[3])};
    if (!cpu.own || UnixProcessCpuSeconds(cpu.server, cpu.hz) < 0) {
      return Note("idle: this process's or wineserver's CPU time cannot be read"), 1;
    }
    return Idle(cpu, std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (mode == "latency" && argc > 2) return Latency(std::atoi(argv[2]));
  if (mode == "capture" && argc > 3) return Capture(std::atoi(argv[2]), std::atoi(argv[3]));
  Note("usage: console_bench idle WINESERVER_PID CLK_TCK ROUNDS CHILD_MS | latency ROUNDS | "
       "capture ROUNDS_1MB ROUNDS_16MB");
  return 2;
}
