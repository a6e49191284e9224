// The built dravelo.exe, out of process: which programs it runs, whose answer stays, and how it
// ends. Its lookups run the system's nslookup, which under Wine is the project's stand-in
// (nslookup-standin); no DNS server answers on 127.0.0.1 during these tests, so a lookup of a
// record type waits for the stand-in's time-outs (seconds), while an unknown record type is
// answered at once without any query.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/controls.h"
#include "app/main_window_win.h"
#include "common/unique_handle_win.h"
#include "lookup/lookup_request.h"
#include "tests/win/win_test_support.h"

namespace {

enum class Beside { Nothing, PlantedPrograms };

// A folder of its own holding a copy of the exe and, if asked, programs named cmd.exe and
// nslookup.exe and a DLL named oleacc.dll that mark when they run. `problem` names the first file that could not be copied.
std::string PrepareFolder(const char* name, Beside beside, std::string& problem) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "dravelo-" + name + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string tests = ExeFolder();
  std::vector<std::pair<std::string, const char*>> copies = {{"..\\app\\dravelo.exe", "dravelo.exe"}};
  if (beside == Beside::PlantedPrograms) {
    copies.insert(copies.end(), {{"planted\\cmd.exe", "cmd.exe"}, {"planted\\nslookup.exe", "nslookup.exe"},
                                 {"planted\\oleacc.dll", "oleacc.dll"}});
  }
  for (const auto& [from, to] : copies) {
    DeleteFileA((folder + to + ".ran").c_str());
    if (CopyFileA((tests + from).c_str(), (folder + to).c_str(), FALSE)) continue;
    problem = "copying " + from + " to " + folder + to + " failed, error " +
              std::to_string(GetLastError());
    break;
  }
  return folder;
}

// The main window of one process, and for a report every top-level window: a dialog of the
// process, or a crash report of another one, tells why the main window is missing.
struct FindByProcess {
  DWORD pid;
  HWND found;
  std::string seen;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<FindByProcess*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid && !IsWindowVisible(window)) return TRUE;
  char name[64] = {};
  char title[128] = {};
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, title, sizeof title);
  search->seen += std::string(" [") + (pid == search->pid ? "" : "other process: ") + name +
                  " \"" + title + "\"" + (IsWindowVisible(window) ? " visible]" : " hidden]");
  if (pid == search->pid && lstrcmpA(name, "DraveloMainWindow") == 0) search->found = window;
  return TRUE;
}

template <typename Condition>
bool WaitFor(Condition condition, DWORD ms) {
  for (DWORD began = GetTickCount(); !condition(); Sleep(20)) {
    if (GetTickCount() - began > ms) return false;
  }
  return true;
}

std::string TextOf(HWND control) {
  char text[4096] = {};
  SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// A slow machine may take a while to show a new process's first window.
constexpr DWORD kStartLimitMs = 20000;

// dravelo.exe copied into a folder of its own and started from C:\, with its main window found
// once it is visible. Where that fails, problem() says what happened.
class RunningExe {
 public:
  explicit RunningExe(const char* name, Beside beside = Beside::Nothing) {
    folder_ = PrepareFolder(name, beside, problem_);
    if (problem_.empty()) Start(folder_);
  }
  ~RunningExe() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 99);
    }
  }
  HWND window() const { return window_; }
  DWORD pid() const { return pid_; }
  const std::string& problem() const { return problem_; }
  const std::string& folder() const { return folder_; }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }
  int FocusedControl() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(thread_, &info);
    HWND focus = info.hwndFocus;
    while (focus && GetParent(focus) != window_) focus = GetParent(focus);
    return focus ? GetDlgCtrlID(focus) : 0;
  }
  // The exit code, or -1 when the process is still running after `ms`.
  long ExitCodeWithin(DWORD ms) const {
    if (WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<long>(code);
  }
  void Set(ControlId box, const char* text) const {
    SendMessageA(Control(box), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
  void Click() const { PostMessageA(Control(按钮1), BM_CLICK, 0, 0); }
  bool WaitForStatus(const char* status, DWORD ms) const {
    return WaitFor([&] { return TextOf(Control(标签4)) == status; }, ms);
  }

 private:
  void Start(const std::string& folder) {
    std::string line = "\"" + folder + "dravelo.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup,
                        &started)) {
      problem_ = "CreateProcess failed, error " + std::to_string(GetLastError());
      return;
    }
    process_.reset(started.hProcess);
    UniqueHandle thread(started.hThread);
    thread_ = started.dwThreadId;
    pid_ = started.dwProcessId;
    WaitForVisibleWindow(started.dwProcessId);
  }

  void WaitForVisibleWindow(DWORD pid) {
    DWORD began = GetTickCount();
    FindByProcess search{pid, nullptr, {}};
    while (!(search.found && IsWindowVisible(search.found))) {
      DWORD code = 0;
      if (GetExitCodeProcess(process_.get(), &code) && code != STILL_ACTIVE) {
        problem_ = "dravelo.exe ended with code " + std::to_string(code) + " before its window showed";
        return;
      }
      if (GetTickCount() - began > kStartLimitMs) {
        problem_ = "no visible main window after " + std::to_string(kStartLimitMs) +
                   " ms; top-level windows:" + (search.seen.empty() ? " none" : search.seen);
        return;
      }
      Sleep(25);
      search = {pid, nullptr, {}};
      EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    }
    window_ = search.found;
  }

  UniqueHandle process_;
  DWORD thread_ = 0, pid_ = 0;
  HWND window_ = nullptr;
  std::string folder_;
  std::string problem_;
};

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The full path of a DLL that process `pid` has loaded, or "" while it has none of that name.
std::string LoadedModule(DWORD pid, const char* name) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = snapshot && Module32First(snapshot.get(), &entry); more;
       more = Module32Next(snapshot.get(), &entry)) {
    if (_stricmp(entry.szModule, name) == 0) return entry.szExePath;
  }
  return "";
}

// Asked for oleacc.dll by its bare name, Wine loads its own even when a file of that name lies
// beside the exe, where Windows would load that file. Told to prefer the files it finds, Wine
// loads the planted one wherever Windows would.
class PreferFoundDlls {
 public:
  PreferFoundDlls() {
    char old[1024] = {};
    had_ = GetEnvironmentVariableA("WINEDLLOVERRIDES", old, sizeof old) > 0;
    old_ = old;
    SetEnvironmentVariableA("WINEDLLOVERRIDES", (old_ + (had_ ? ";" : "") + "oleacc=n,b").c_str());
  }
  ~PreferFoundDlls() { SetEnvironmentVariableA("WINEDLLOVERRIDES", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_;
  std::string old_;
};

TEST(DraveloExe, ProgramsPlantedBesideTheExeDoNotRun) {
  // A file that lands beside the exe in the Downloads folder, named as the system's interpreter,
  // its nslookup or a DLL that is not one of Windows' KnownDLLs, must never run instead of them.
  PreferFoundDlls preferFound;
  RunningExe exe("planted", Beside::PlantedPrograms);
  ASSERT_TRUE(exe.window()) << exe.problem();
  // Screen readers' names are given once the window shows, through oleacc.dll.
  std::string oleacc;
  WaitFor([&] { return !(oleacc = LoadedModule(exe.pid(), "oleacc.dll")).empty(); }, 5000);
  char system[MAX_PATH] = {};
  std::string systemFolder(system, GetSystemDirectoryA(system, MAX_PATH));
  EXPECT_EQ(_stricmp(oleacc.c_str(), (systemFolder + "\\oleacc.dll").c_str()), 0)
      << "oleacc.dll came from \"" << oleacc << "\", not from the system folder";
  exe.Set(组合框2, "FOO");  // answered by the system's nslookup at once, without a query
  exe.Set(组合框1, "127.0.0.1");
  exe.Click();
  ASSERT_TRUE(exe.WaitForStatus(kFinishedStatus, 10000)) << TextOf(exe.Control(编辑框2));
  std::string shown = TextOf(exe.Control(编辑框2));
  EXPECT_NE(shown.find("Unknown query type: FOO"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("PLANTED"), std::string::npos) << shown;
  EXPECT_FALSE(FileExists(exe.folder() + "cmd.exe.ran")) << "the planted cmd.exe ran";
  EXPECT_FALSE(FileExists(exe.folder() + "nslookup.exe.ran")) << "the planted nslookup.exe ran";
  EXPECT_FALSE(FileExists(exe.folder() + "oleacc.dll.ran")) << "the planted oleacc.dll was loaded";
}

TEST(DraveloExe, OperatorLabelFollowsAChosenListItemWithinHalfASecond) {
  RunningExe exe("label");
  ASSERT_TRUE(exe.window()) << exe.problem();
  for (int i = 0; i < 50 && TextOf(exe.Control(标签1)) != "国内公共DNS"; ++i) Sleep(20);
  ASSERT_EQ(TextOf(exe.Control(标签1)), "国内公共DNS");
  SendMessageA(exe.Control(组合框1), CB_SETCURSEL, 3, 0);  // "119.29.29.29"
  DWORD chosen = GetTickCount();
  while (TextOf(exe.Control(标签1)) != "腾讯DNS" && GetTickCount() - chosen < 2000) Sleep(5);
  EXPECT_EQ(TextOf(exe.Control(标签1)), "腾讯DNS");
  EXPECT_LE(GetTickCount() - chosen, 650u) << "the next tick";
  PostMessageA(exe.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(exe.ExitCodeWithin(3000), 0) << "and with the window, its timer is gone";
}

TEST(DraveloExe, EscFromTheOutputBoxEndsWithExitCodeZero) {
  RunningExe exe("esc");
  ASSERT_TRUE(exe.window()) << exe.problem();
  for (int i = 0; i < 3; ++i) PostMessageA(exe.Control(编辑框1), WM_KEYDOWN, VK_TAB, 1);
  for (int i = 0; i < 50 && exe.FocusedControl() != 编辑框2; ++i) Sleep(20);
  ASSERT_EQ(exe.FocusedControl(), 编辑框2);
  PostMessageA(exe.Control(编辑框2), WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(exe.ExitCodeWithin(3000), 0);
}

TEST(DraveloExe, CloseMessageEndsWithExitCodeZero) {
  RunningExe exe("close");
  ASSERT_TRUE(exe.window()) << exe.problem();
  PostMessageA(exe.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(exe.ExitCodeWithin(3000), 0);
}

// Whether a lookup's nslookup runs; "none" also needs a snapshot that worked.
bool NslookupRuns() { return CountProcessesNamed("nslookup.exe") > 0; }
bool NoNslookupRuns() { return CountProcessesNamed("nslookup.exe") == 0; }

// Clicks a lookup of example.com's MX records against 127.0.0.1, where no server answers, so it
// waits seconds for the stand-in's time-outs; true once its nslookup runs.
bool StartAWaitingLookup(const RunningExe& exe) {
  exe.Set(组合框1, "127.0.0.1");
  exe.Click();
  return WaitFor(NslookupRuns, 5000);
}

TEST(DraveloExe, ClosingDuringNestedLookupsEndsEverythingWithinASecond) {
  RunningExe exe("close-waiting");
  ASSERT_TRUE(exe.window()) << exe.problem();
  ASSERT_TRUE(StartAWaitingLookup(exe)) << "the lookup's nslookup never ran";
  exe.Click();  // a nested lookup too
  Sleep(300);
  PostMessageA(exe.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(exe.ExitCodeWithin(1000), 0);
  EXPECT_TRUE(WaitFor(NoNslookupRuns, 1000)) << "a lookup's nslookup outlived the window";
}

TEST(DraveloExe, TheLaterClicksAnswerStaysWhenAnEarlierLookupEndsAfterIt) {
  // The first lookup waits for answers that never come; the second, clicked meanwhile with an
  // unknown type, is answered at once. When the first ends seconds later, the second's answer
  // must still be what the box shows.
  RunningExe exe("newest");
  ASSERT_TRUE(exe.window()) << exe.problem();
  ASSERT_TRUE(StartAWaitingLookup(exe)) << "the first lookup's nslookup never ran";
  exe.Set(组合框2, "FOO");
  exe.Click();
  ASSERT_TRUE(exe.WaitForStatus(kFinishedStatus, 5000)) << "the second lookup never finished";
  ASSERT_TRUE(NslookupRuns()) << "the first lookup ended before the second one";
  std::string second = TextOf(exe.Control(编辑框2));
  EXPECT_NE(second.find("Unknown query type: FOO"), std::string::npos) << second;
  ASSERT_TRUE(WaitFor([] { return NoNslookupRuns() && CountProcessesNamed("cmd.exe") == 0; }, 20000))
      << "the first lookup's child never ended";
  // The first lookup's result would be written right after its child's end.
  bool replaced = WaitFor([&] { return TextOf(exe.Control(编辑框2)) != second; }, 1000);
  EXPECT_FALSE(replaced) << "the earlier lookup's output replaced the later one's:\n"
                         << TextOf(exe.Control(编辑框2));
  EXPECT_EQ(TextOf(exe.Control(标签4)), kFinishedStatus);
  PostMessageA(exe.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(exe.ExitCodeWithin(3000), 0);
}

}  // namespace
