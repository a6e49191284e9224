// Drives the real dravelo.exe from outside, as a user's other programs would see it:
//   remote_bench startup WORKDIR ROUNDS KEY           launch to visible window, against the same
//                                                     controls made plainly and an empty window;
//                                                     KEY names the figures (startup, startup144)
//   remote_bench respond WORKDIR PAIRS SAMPLES CPU_MS SERVER_PID CLK_TCK
//                                                     message round trips with and without a
//                                                     lookup waiting, and the CPU it uses meanwhile
//   remote_bench close WORKDIR                        close during a nested lookup
// WORKDIR holds a copy of dravelo.exe; its lookups run the bench stand-in, the prefix's nslookup.exe.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/controls.h"
#include "bench/bench_support.h"
#include "common/unique_handle_win.h"

namespace {

constexpr char kAppClass[] = "DraveloMainWindow", kAppTitle[] = "Dravelo by:Tovric";
constexpr char kMinimalClass[] = "DraveloBenchMinimal", kMinimalTitle[] = "Minimal";
constexpr char kPlainClass[] = "DraveloBenchPlain", kPlainTitle[] = "Plain";
constexpr char kStandIn[] = "nslookup.exe";

struct Launched {
  UniqueHandle process;
  HWND window = nullptr;
  double msToCreated = 0;  // the window exists, maybe still hidden
  double msToVisible = 0;
};

// Starts the program and waits until its window is visible; no window when that took too long.
Launched Launch(const std::string& exe, const std::string& folder, const char* cls,
                const char* title) {
  Launched app;
  std::string line = Quoted(exe);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  std::int64_t start = NowTicks();
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &started)) {
    return app;
  }
  app.process.reset(started.hProcess);
  UniqueHandle thread(started.hThread);
  while (TicksToMs(NowTicks() - start) < 10000) {
    HWND window = FindWindowA(cls, title);
    if (window && app.msToCreated == 0) app.msToCreated = TicksToMs(NowTicks() - start);
    if (window && IsWindowVisible(window)) {
      app.msToVisible = TicksToMs(NowTicks() - start);
      app.window = window;
      break;
    }
    if (WaitForSingleObject(app.process.get(), 1) == WAIT_OBJECT_0) break;
  }
  return app;
}

// Asks the window to close and waits for the process; its exit code, or -1 when it did not end.
long long Close(Launched& app, DWORD timeoutMs) {
  PostMessageA(app.window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(app.process.get(), timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(app.process.get(), 99);
    WaitForSingleObject(app.process.get(), 5000);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(app.process.get(), &code);
  return code;
}

std::string AppExe(const std::string& folder) { return folder + "\\dravelo.exe"; }

// ---- start-up

// One launch to a visible window and its close; 0 when no window showed.
double TimeToVisible(const std::string& exe, const std::string& folder, const char* cls,
                     const char* title, double* created = nullptr) {
  Launched app = Launch(exe, folder, cls, title);
  if (!app.window) return 0;
  Close(app, 5000);
  if (created) *created = app.msToCreated;
  return app.msToVisible;
}

// Rounds in which the three programs take turns, each going first in every third round (a launch
// right after another's exit is often slower). Round -1 warms the file cache and is not counted.
int Startup(const std::string& folder, int rounds, const std::string& key) {
  std::string minimal = ExeFolder() + "minimal_window.exe", plain = ExeFolder() + "plain_controls.exe";
  std::vector<double> app, empty, plainControls, created;
  for (int i = -1; i < rounds; ++i) {
    double times[3] = {};
    double c = 0;
    for (int k = 0; k < 3; ++k) {
      int which = (k + i + 3) % 3;
      if (which == 0) times[0] = TimeToVisible(AppExe(folder), folder, kAppClass, kAppTitle, &c);
      if (which == 1) times[1] = TimeToVisible(minimal, folder, kMinimalClass, kMinimalTitle);
      if (which == 2) times[2] = TimeToVisible(plain, folder, kPlainClass, kPlainTitle);
    }
    if (times[0] == 0 || times[1] == 0 || times[2] == 0) {
      return Note("startup: a program showed no window"), 1;
    }
    if (i < 0) continue;
    app.push_back(times[0]);
    empty.push_back(times[1]);
    plainControls.push_back(times[2]);
    created.push_back(c);
  }
  ReportSamples(key + ".pairs.tool", app);
  ReportSamples(key + ".pairs.plain", plainControls);
  ReportSamples(key + ".pairs.empty", empty);
  Report(key + ".tool_created_ms", Median(created));
  HDC screen = GetDC(nullptr);
  Report(key + ".dpi", GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  return 0;
}

// ---- driving a lookup from outside

void SetBox(HWND window, ControlId id, const char* text) {
  SendMessageA(GetDlgItem(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

std::string BoxText(HWND window, ControlId id) {
  char text[256] = {};
  SendMessageA(GetDlgItem(window, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// Sets the lookup up against 127.0.0.1 only; false when the resolver box does not read back so.
bool PrepareLookup(HWND window, const char* domain) {
  SetBox(window, 组合框1, "127.0.0.1");
  SetBox(window, 组合框2, "A");
  SetBox(window, 编辑框1, domain);
  return BoxText(window, 组合框1) == "127.0.0.1" && BoxText(window, 编辑框1) == domain;
}

// Posted, not sent: the click runs the lookup inside the window's own thread and returns to
// its event loop only when the lookup ends.
void PostClick(HWND window) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(按钮1, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, 按钮1)));
}

bool WaitForStandIns(int count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (CountProcessesNamed(kStandIn) < count) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

int StandInsLeftAfter(DWORD ms) {
  Sleep(ms);
  return CountProcessesNamed(kStandIn);
}

// Ends the lookup that waits on the stand-in by ending the stand-in: cmd.exe then ends, and the
// lookup shows what it got. Waits until neither is left; false when that took too long.
bool EndLookupByEndingStandIns(DWORD timeoutMs) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = snapshot && Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (_stricmp(entry.szExeFile, kStandIn) != 0) continue;
    UniqueHandle standIn(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (standIn) TerminateProcess(standIn.get(), 1);
  }
  DWORD start = GetTickCount();
  while (CountProcessesNamed(kStandIn) + CountProcessesNamed("cmd.exe") > 0) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// ---- responsiveness

struct RoundTrips {
  std::vector<double> ms;
  int timeouts = 0;
};

void Sample(HWND window, int samples, RoundTrips& trips) {
  for (int i = 0; i < samples; ++i) {
    DWORD_PTR result = 0;
    std::int64_t start = NowTicks();
    if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result)) ++trips.timeouts;
    trips.ms.push_back(TicksToMs(NowTicks() - start));
    Sleep(static_cast<DWORD>(i % 7));  // spread the samples over the phases of the window's wait
  }
}

// Percent of one processor that the window's process plus wineserver use over `ms`.
double CpuOver(unsigned long appPid, unsigned long serverPid, double hz, DWORD ms) {
  double before = UnixProcessCpuSeconds(appPid, hz) + UnixProcessCpuSeconds(serverPid, hz);
  std::int64_t start = NowTicks();
  Sleep(ms);
  double after = UnixProcessCpuSeconds(appPid, hz) + UnixProcessCpuSeconds(serverPid, hz);
  return 100 * (after - before) / (TicksToMs(NowTicks() - start) / 1000.0);
}

struct RespondPlan {
  int pairs, samples;
  DWORD cpuMs;
  unsigned long serverPid;
  double hz;
};

// The two phases of every pair, the order turning each pair: the window with no lookup, and the
// window while a lookup waits on a stand-in that never ends (the stand-in is then ended, which
// ends the lookup). Each phase takes round trips, then reads the CPU of the window's process
// plus wineserver over a quiet while.
struct PhaseSeries {
  RoundTrips trips;
  std::vector<double> p50, cpu;
};

bool MeasurePhase(HWND window, unsigned long appPid, const RespondPlan& plan, bool lookup,
                  PhaseSeries& series) {
  if (lookup) {
    PostClick(window);
    if (!WaitForStandIns(1, 5000)) return Note("respond: the lookup did not start its stand-in"), false;
    Sleep(200);
  }
  RoundTrips trips;
  Sample(window, plan.samples, trips);
  series.p50.push_back(Percentile(trips.ms, 50));
  series.trips.ms.insert(series.trips.ms.end(), trips.ms.begin(), trips.ms.end());
  series.trips.timeouts += trips.timeouts;
  series.cpu.push_back(CpuOver(appPid, plan.serverPid, plan.hz, plan.cpuMs));
  if (lookup && !EndLookupByEndingStandIns(5000)) return Note("respond: the lookup did not end"), false;
  Sleep(300);  // the result is written and painted; the window is idle again
  return true;
}

void ReportPhase(const std::string& name, const PhaseSeries& series) {
  ReportSamples("respond.pairs." + name + "_p50", series.p50);
  ReportSamples("respond." + name + ".samples", series.trips.ms);
  Report("respond." + name + ".timeouts", series.trips.timeouts);
  ReportSamples("window_cpu.pairs." + name, series.cpu);
}

int Respond(const std::string& folder, const RespondPlan& plan) {
  Launched app = Launch(AppExe(folder), folder, kAppClass, kAppTitle);
  if (!app.window) return Note("respond: dravelo.exe showed no window"), 1;
  unsigned long appPid = FindUnixProcess("dravelo.exe");
  if (!PrepareLookup(app.window, "forever.bench") || !appPid) {
    Close(app, 5000);
    return Note("respond: the boxes did not take the lookup's texts, or no Unix process"), 1;
  }
  Sleep(300);
  PhaseSeries idle, lookup;
  for (int pair = 0; pair < plan.pairs; ++pair) {
    Note("respond: pair " + std::to_string(pair + 1) + " of " + std::to_string(plan.pairs));
    for (int k = 0; k < 2; ++k) {
      bool withLookup = (k + pair) % 2 == 1;
      if (!MeasurePhase(app.window, appPid, plan, withLookup, withLookup ? lookup : idle)) {
        Close(app, 5000);
        return 1;
      }
    }
  }
  ReportPhase("idle", idle);
  ReportPhase("lookup", lookup);
  Report("window_cpu.seconds", plan.cpuMs / 1000.0);
  PostClick(app.window);  // the window closes during a lookup
  WaitForStandIns(1, 5000);
  Report("respond.exit_code", static_cast<double>(Close(app, 2000)));
  Report("respond.standins_left", StandInsLeftAfter(500));
  return 0;
}

// ---- close during a nested lookup

int CloseNested(const std::string& folder) {
  Launched app = Launch(AppExe(folder), folder, kAppClass, kAppTitle);
  if (!app.window) return Note("close: dravelo.exe showed no window"), 1;
  if (!PrepareLookup(app.window, "forever.bench")) {
    Close(app, 5000);
    return Note("close: the boxes did not take the lookup's texts"), 1;
  }
  PostClick(app.window);
  bool first = WaitForStandIns(1, 5000);
  PostClick(app.window);  // dispatched by the first lookup's wait: a lookup inside a lookup
  bool second = first && WaitForStandIns(2, 5000);
  Report("close.standins_running", CountProcessesNamed(kStandIn));
  std::int64_t start = NowTicks();
  long long code = Close(app, 2000);
  Report("close.exit_ms", TicksToMs(NowTicks() - start));
  Report("close.exit_code", static_cast<double>(code));
  Report("close.nested", second ? 1 : 0);
  Report("close.standins_left_at_exit", CountProcessesNamed(kStandIn));
  Report("close.standins_left_500ms", StandInsLeftAfter(500));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "startup" && argc > 4) return Startup(argv[2], std::atoi(argv[3]), argv[4]);
  if (mode == "respond" && argc > 7) {
    RespondPlan plan{std::atoi(argv[3]), std::atoi(argv[4]),
                     static_cast<DWORD>(std::atoi(argv[5])), std::strtoul(argv[6], nullptr, 10),
                     std::atof(argv[7])};
    return Respond(argv[2], plan);
  }
  if (mode == "close" && argc > 2) return CloseNested(argv[2]);
  Note("usage: remote_bench startup WORKDIR ROUNDS KEY | respond WORKDIR PAIRS SAMPLES CPU_MS "
       "SERVER_PID CLK_TCK | close WORKDIR");
  return 2;
}
