// The real main window in this process, built by CreateMainWindow as dravelo.exe builds it:
//   window_bench display PAIRS                    time to put 1 MB into 编辑框2, and into a bare
//                                                 edit box of the same styles
//   window_bench click WORKDIR FAST_PAIRS LARGE_PAIRS
//                                                 from a click on 按钮1 to 编辑框2 holding the
//                                                 answer, against a blocking reader of the same
//                                                 command plus one SetWindowTextW
//   window_bench profile                          where CreateMainWindow spends its time
//   window_bench soak WORKDIR LOOKUPS NESTED      lookups in a row, then nested ones, counting
//                                                 handles, private bytes and leftover children
// WORKDIR is the working folder of the soak and the clicks, as dravelo.exe's own folder is its;
// the lookups run the bench stand-in, which is the bench prefix's system nslookup.exe.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/event_pump_win.h"
#include "app/main_window_win.h"
#include "bench/bench_support.h"
#include "lookup/command_runner.h"
#include "lookup/console.h"
#include "lookup/lookup_request.h"

namespace {

void PumpFor(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    PumpPendingEvents();
    Sleep(5);
  } while (GetTickCount() - start < ms);
}

HWND OpenWindow() {
  ForgetQuitRequest();
  HWND window = CreateMainWindow(GetModuleHandleA(nullptr));
  if (window) PumpFor(200);
  return window;
}

void SetBox(HWND window, ControlId id, const char* text) {
  SendMessageA(GetDlgItem(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void DropWindow(HWND window) {
  if (IsWindow(window)) DestroyWindow(window);
  PumpPendingEvents();
  ForgetQuitRequest();
}

// ---- display

// About 1 MB of lines shaped like nslookup's answers.
Text LargeResult() {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += "example.com\tMX preference = " + std::to_string(i % 50) +
            ", mail exchanger = mx" + std::to_string(i) + ".example.com\r\n";
  }
  text.resize(1u << 20);
  return Text(text);
}

// A top-level window holding nothing but a system edit box styled as 编辑框2, with its font and
// no length limit: the reference for what putting text into 编辑框2 costs.
HWND BareEdit(HWND& holder) {
  holder = CreateWindowExW(0, L"STATIC", L"bare", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 502,
                           421, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  DWORD style = WS_CHILD | WS_VISIBLE | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                ES_WANTRETURN | WS_HSCROLL | WS_VSCROLL;
  HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, 16, 96, 464, 288, holder,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
  return box;
}

// Pairs, the order turning each pair: WriteText of 1 MB into the real 编辑框2, then its paint;
// and SetWindowTextA of the same bytes into the bare edit box. Each box is emptied and left to
// settle first.
int Display(int pairs) {
  HWND window = OpenWindow();
  if (!window) return Note("display: no window"), 1;
  HWND box = GetDlgItem(window, 编辑框2), holder = nullptr;
  HWND bare = BareEdit(holder);
  Text large = LargeResult();
  std::vector<double> write, paint, bareWrite;
  for (int i = 0; i < 2 * pairs; ++i) {
    if ((i + i / 2) % 2 == 0) {
      ControlsOf(window).WriteText(编辑框2, Text(""));
      PumpFor(100);
      std::int64_t start = NowTicks();
      ControlsOf(window).WriteText(编辑框2, large);
      std::int64_t written = NowTicks();
      UpdateWindow(box);
      PumpPendingEvents();
      paint.push_back(TicksToMs(NowTicks() - written));
      write.push_back(TicksToMs(written - start));
      if (static_cast<std::size_t>(GetWindowTextLengthA(box)) != large.size()) {
        Note("display: the box holds a different length");
      }
    } else {
      SetWindowTextA(bare, "");
      PumpFor(100);
      std::int64_t start = NowTicks();
      SetWindowTextA(bare, large.c_str());
      bareWrite.push_back(TicksToMs(NowTicks() - start));
    }
  }
  ReportSamples("display.pairs.tool", write);
  ReportSamples("display.pairs.bare", bareWrite);
  Report("display.paint_ms", Median(paint));
  Report("display.bytes", static_cast<double>(large.size()));
  DestroyWindow(holder);
  DropWindow(window);
  return 0;
}

// ---- click to answer

// When 编辑框2 last took a non-empty text; its window procedure is wrapped to see it.
std::int64_t g_answeredAt = 0;
WNDPROC g_outputBoxProc = nullptr;

LRESULT CALLBACK NoteAnswer(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallWindowProcW(g_outputBoxProc, box, message, wParam, lParam);
  if (message == WM_SETTEXT && lParam && *reinterpret_cast<const wchar_t*>(lParam)) {
    g_answeredAt = NowTicks();
  }
  return result;
}

struct ClickTimes {
  double answered = -1, done = -1;  // 编辑框2 holds the answer; the click's handler has returned
};

// A click posted to 按钮1 as a user's click arrives, dispatched by the same pump as the tool's
// own event loop. The lookup runs inside that dispatch, so the pump returns once it has ended
// and the status line says so.
ClickTimes ClickOnce(HWND window, std::size_t answerChars) {
  ClickTimes times;
  g_answeredAt = 0;
  std::int64_t start = NowTicks();
  PostMessageW(GetDlgItem(window, 按钮1), BM_CLICK, 0, 0);
  DWORD began = GetTickCount();
  while (!g_answeredAt && GetTickCount() - began < 60000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    PumpPendingEvents();
  }
  std::int64_t done = NowTicks();
  HWND box = GetDlgItem(window, 编辑框2);
  if (!g_answeredAt || static_cast<std::size_t>(GetWindowTextLengthW(box)) != answerChars) {
    Note("click: 编辑框2 did not get the whole answer");
    return times;
  }
  times.answered = TicksToMs(g_answeredAt - start);
  times.done = TicksToMs(done - start);
  return times;
}

struct ReaderTimes {
  double ms = -1;
  std::size_t chars = 0;
};

// The reference: the same command line started as the tool starts it (the interpreter by its
// full path, in the system folder, no window), read by blocking ReadFile until the pipe breaks,
// decoded from the OEM code page as the tool decodes it, and put into an edit box of 编辑框2's
// styles with one SetWindowTextW. The child's exit is waited for after the clock stops.
ReaderTimes ReaderOnce(HWND bare, const std::string& line) {
  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, MAX_PATH);
  std::string folder(system, length), program = folder + "\\" + InterpreterFor(kPlatformNt).program;
  DrainOptions options;
  options.program = program.c_str();
  options.folder = folder.c_str();
  options.keepAll = true;
  options.waitForExit = false;
  std::int64_t start = NowTicks();
  DrainResult drained = RunAndDrain(line, options);
  int size = static_cast<int>(drained.text.size());
  int chars = MultiByteToWideChar(CP_OEMCP, 0, drained.text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(chars), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, drained.text.data(), size, wide.data(), chars);
  SetWindowTextW(bare, wide.c_str());
  std::int64_t end = NowTicks();
  if (drained.process) WaitForSingleObject(drained.process.get(), 10000);
  return {TicksToMs(end - start), wide.size()};
}

// Pairs for one domain, the order turning each pair. First, not counted, one reader run (which
// tells how long the answer is) and one click: the first text into each box, and the file cache.
bool ClickPairs(HWND window, HWND bare, const char* domain, int pairs, const std::string& key) {
  SetBox(window, 编辑框1, domain);
  std::string line = std::string(InterpreterFor(kPlatformNt).prefix) +
                     std::string(BuildLookupCommand(Text("A"), Text(domain), Text("127.0.0.1")).view());
  std::size_t answer = ReaderOnce(bare, line).chars;
  PumpFor(50);
  if (answer == 0 || ClickOnce(window, answer).answered < 0) return false;
  std::vector<double> tool, done, reader;
  for (int i = 0; i < 2 * pairs; ++i) {
    PumpFor(50);
    if ((i + i / 2) % 2 == 0) {
      ClickTimes t = ClickOnce(window, answer);
      if (t.answered < 0) return false;
      tool.push_back(t.answered);
      done.push_back(t.done);
    } else {
      ReaderTimes r = ReaderOnce(bare, line);
      if (r.chars != answer) return Note("click: the reader got a different answer"), false;
      reader.push_back(r.ms);
    }
  }
  ReportSamples(key + ".pairs.tool", tool);
  ReportSamples(key + ".pairs.reader", reader);
  ReportSamples(key + ".tool_done", done);
  Report(key + ".answer_chars", std::to_string(answer));
  return true;
}

// The real window of this process, its lookups against 127.0.0.1 only, and beside it the bare
// edit box. A fast child (exit.bench) and a 1 MB answer (large.bench).
int Click(const char* workFolder, int fastPairs, int largePairs) {
  if (!SetCurrentDirectoryA(workFolder)) return Note("click: no work folder"), 1;
  HWND window = OpenWindow();
  if (!window) return Note("click: no window"), 1;
  HWND holder = nullptr;
  HWND bare = BareEdit(holder);
  g_outputBoxProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      GetDlgItem(window, 编辑框2), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NoteAnswer)));
  SetBox(window, 组合框1, "127.0.0.1");
  SetBox(window, 组合框2, "A");
  bool ok = TextEquals(ControlsOf(window).ReadText(组合框1), "127.0.0.1");
  if (!ok) Note("click: the resolver box does not read 127.0.0.1");
  Note("click: fast answer, " + std::to_string(fastPairs) + " pairs");
  ok = ok && ClickPairs(window, bare, "exit.bench", fastPairs, "click.fast");
  Note("click: 1 MB answer, " + std::to_string(largePairs) + " pairs");
  ok = ok && ClickPairs(window, bare, "large.bench", largePairs, "click.large");
  DestroyWindow(holder);
  DropWindow(window);
  return ok ? 0 : 1;
}

// ---- where start-up goes

// One step of start-up: the id of a child window being created, or one of these.
enum Step : int { kTopLevel = 0, kMainShown = 1, kMainPainted = 2 };
struct Moment {
  std::int64_t at;
  int step;
};
std::vector<Moment> g_moments;

bool IsMain(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return lstrcmpW(name, kMainWindowClass) == 0;
}

// Notes the moment each window of this thread is about to be created.
LRESULT CALLBACK NoteCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA& cs = *reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    auto id = reinterpret_cast<INT_PTR>(cs.hMenu);
    // A combo box makes its own edit field and list: those show up with ids of their own.
    g_moments.push_back({NowTicks(), cs.hwndParent == nullptr ? kTopLevel : static_cast<int>(id)});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Notes when the main window is told it is shown, and when it first paints.
LRESULT CALLBACK NoteMessage(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT& sent = *reinterpret_cast<CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && IsMain(sent.hwnd)) {
    if (sent.message == WM_SHOWWINDOW && sent.wParam) g_moments.push_back({NowTicks(), kMainShown});
    if (sent.message == WM_PAINT) g_moments.push_back({NowTicks(), kMainPainted});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The time from the start of CreateMainWindow to each of our windows' creation, and to its end:
// the gap before a control's creation is what the previous control's creation and set-up took.
int Profile() {
  HHOOK creations = SetWindowsHookExA(WH_CBT, NoteCreation, nullptr, GetCurrentThreadId());
  HHOOK messages = SetWindowsHookExA(WH_CALLWNDPROC, NoteMessage, nullptr, GetCurrentThreadId());
  std::int64_t start = NowTicks();
  HWND window = CreateMainWindow(GetModuleHandleA(nullptr));
  std::int64_t end = NowTicks();
  UnhookWindowsHookEx(messages);
  UnhookWindowsHookEx(creations);
  if (!window) return Note("profile: no window"), 1;
  std::string timeline;
  for (const Moment& m : g_moments) {
    char entry[48];
    std::snprintf(entry, sizeof entry, "%s%d@%.1f", timeline.empty() ? "" : ",", m.step,
                  TicksToMs(m.at - start));
    timeline += entry;
  }
  Report("profile.create_ms", TicksToMs(end - start));
  Report("profile.timeline", timeline);
  DropWindow(window);
  return 0;
}

// ---- soak

WNDPROC g_windowProc = nullptr;
int g_depth = 0, g_deepest = 0, g_clicks = 0;

// Watches the clicks on their way to the window, to see how deep the lookups nest.
LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool click = message == WM_COMMAND && LOWORD(wParam) == 按钮1 && HIWORD(wParam) == BN_CLICKED;
  if (click && ++g_depth > g_deepest) g_deepest = g_depth;
  LRESULT result = CallWindowProcA(g_windowProc, window, message, wParam, lParam);
  if (click) --g_depth, ++g_clicks;
  return result;
}

WPARAM ClickParam() { return MAKEWPARAM(按钮1, BN_CLICKED); }
LPARAM ButtonOf(HWND window) { return reinterpret_cast<LPARAM>(GetDlgItem(window, 按钮1)); }

// One lookup, run to its end: in this thread SendMessage calls the window procedure directly.
bool Lookup(HWND window) {
  SendMessageA(window, WM_COMMAND, ClickParam(), ButtonOf(window));
  Text shown = ControlsOf(window).ReadText(编辑框2);
  return shown.view().find("Name:    exit.bench") != std::string_view::npos;
}

void ReportState(const std::string& key) {
  Report(key + ".handles", CountOpenHandles());
  Report(key + ".private_kb", static_cast<double>(PrivateBytes()) / 1024.0);
}

// The kinds of the handles open now that were not open in `before`: what a leak would be made of.
std::string HandlesAddedSince(const std::vector<ULONG_PTR>& before) {
  std::string added;
  for (ULONG_PTR value : OpenHandleValues()) {
    if (std::find(before.begin(), before.end(), value) != before.end()) continue;
    added += (added.empty() ? "" : ",") + HandleTypeName(value);
  }
  return added.empty() ? "none" : added;
}

// Children end with their lookup; give the last one a moment to be gone from the process list.
int LeftoverChildren() {
  int left = 0;
  for (int i = 0; i < 50; ++i) {
    left = CountProcessesNamed("nslookup.exe") + CountProcessesNamed("cmd.exe");
    if (left == 0) break;
    Sleep(20);
  }
  return left;
}

int Soak(const char* workFolder, int lookups, int nested) {
  if (!SetCurrentDirectoryA(workFolder)) return Note("soak: no work folder"), 1;
  HWND window = OpenWindow();
  if (!window) return Note("soak: no window"), 1;
  g_windowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watch)));
  // The resolver first: no click may ever name a real resolver.
  SetBox(window, 组合框1, "127.0.0.1");
  SetBox(window, 组合框2, "A");
  SetBox(window, 编辑框1, "exit.bench");
  if (!TextEquals(ControlsOf(window).ReadText(组合框1), "127.0.0.1")) return Note("soak: resolver"), 1;
  int wrong = 0;
  for (int i = 0; i < 10; ++i) wrong += !Lookup(window);  // what is made once is made now
  ReportState("soak.start");
  std::vector<ULONG_PTR> startHandles = OpenHandleValues();
  Note("soak: " + std::to_string(lookups) + " lookups in a row");
  std::int64_t start = NowTicks(), probing = 0;
  std::string curve = std::to_string(CountOpenHandles());  // a leak shows as a steady climb
  for (int i = 1; i <= lookups; ++i) {
    wrong += !Lookup(window);
    if (i == lookups / 2) ReportState("soak.half");
    if (lookups >= 10 && i % (lookups / 10) == 0) {
      std::int64_t probe = NowTicks();
      curve += "," + std::to_string(CountOpenHandles());
      probing += NowTicks() - probe;
    }
  }
  Report("soak.lookup_ms", TicksToMs(NowTicks() - start - probing) / lookups);
  Report("soak.handle_curve", curve);
  ReportState("soak.after_row");

  Note("soak: " + std::to_string(nested) + " nested lookups");
  g_deepest = 0;
  for (int i = 0; i < nested; ++i) PostMessageA(window, WM_COMMAND, ClickParam(), ButtonOf(window));
  wrong += !Lookup(window);
  PumpFor(200);
  Report("soak.nested_depth", g_deepest);
  ReportState("soak.after_nested");
  Report("soak.handles_added", HandlesAddedSince(startHandles));
  Report("soak.clicks", g_clicks);
  Report("soak.wrong_results", wrong);
  Report("soak.children_left", LeftoverChildren());
  DropWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "display" && argc > 2) return Display(std::atoi(argv[2]));
  if (mode == "click" && argc > 4) return Click(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "profile") return Profile();
  if (mode == "soak" && argc > 4) return Soak(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  Note("usage: window_bench display PAIRS | click WORKDIR FAST_PAIRS LARGE_PAIRS | profile | "
       "soak WORKDIR LOOKUPS NESTED");
  return 2;
}
