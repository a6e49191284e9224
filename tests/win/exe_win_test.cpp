// The built dravelo.exe, out of process: where it runs its children and how it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/controls.h"
#include "app/main_window_win.h"
#include "common/unique_handle_win.h"
#include "lookup/lookup_request.h"
#include "tests/win/win_test_support.h"

namespace {

// A folder of its own holding a copy of the exe, a stand-in nslookup.exe and the console helper.
// `problem` names the first file that could not be copied.
std::string PrepareFolder(const char* name, const char* standIn, std::string& problem) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "dravelo-" + name + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string tests = ExeFolder();
  const std::pair<std::string, const char*> copies[] = {
      {"..\\app\\dravelo.exe", "dravelo.exe"}, {standIn, "nslookup.exe"},
      {"console_helper.exe", "console_helper.exe"}};
  for (const auto& [from, to] : copies) {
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
  if (pid == search->pid && lstrcmpA(name, kMainWindowClass) == 0) search->found = window;
  return TRUE;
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
  RunningExe(const char* name, const char* standIn) {
    std::string folder = PrepareFolder(name, standIn, problem_);
    if (problem_.empty()) Start(folder);
  }
  ~RunningExe() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 99);
    }
  }
  HWND window() const { return window_; }
  const std::string& problem() const { return problem_; }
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
  void Click() const { PostMessageA(Control(按钮1), BM_CLICK, 0, 0); }
  bool WaitForStatus(const char* status, DWORD ms) const {
    for (DWORD waited = 0; waited < ms; waited += 20) {
      if (TextOf(Control(标签4)) == status) return true;
      Sleep(20);
    }
    return false;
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
  DWORD thread_ = 0;
  HWND window_ = nullptr;
  std::string problem_;
};

TEST(DraveloExe, RunsItsChildrenInTheExeFolder) {
  RunningExe exe("folder", "echo\\nslookup.exe");
  ASSERT_TRUE(exe.window()) << exe.problem();
  SendMessageA(exe.Control(组合框1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("127.0.0.1"));
  exe.Click();
  ASSERT_TRUE(exe.WaitForStatus(kFinishedStatus, 5000));
  EXPECT_EQ(TextOf(exe.Control(编辑框2)), "[-type=MX example.com 127.0.0.1]")
      << "the stand-in beside the exe ran, not one from C:\\";
}

TEST(DraveloExe, OperatorLabelFollowsAChosenListItemWithinHalfASecond) {
  RunningExe exe("label", "echo\\nslookup.exe");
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
  RunningExe exe("esc", "echo\\nslookup.exe");
  ASSERT_TRUE(exe.window()) << exe.problem();
  for (int i = 0; i < 3; ++i) PostMessageA(exe.Control(编辑框1), WM_KEYDOWN, VK_TAB, 1);
  for (int i = 0; i < 50 && exe.FocusedControl() != 编辑框2; ++i) Sleep(20);
  ASSERT_EQ(exe.FocusedControl(), 编辑框2);
  PostMessageA(exe.Control(编辑框2), WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(exe.ExitCodeWithin(3000), 0);
}

TEST(DraveloExe, CloseMessageEndsWithExitCodeZero) {
  RunningExe exe("close", "echo\\nslookup.exe");
  ASSERT_TRUE(exe.window()) << exe.problem();
  PostMessageA(exe.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(exe.ExitCodeWithin(3000), 0);
}

TEST(DraveloExe, ClosingDuringALookupThatNeverEndsEndsEverythingWithinASecond) {
  RunningExe exe("hang", "hang\\nslookup.exe");
  ASSERT_TRUE(exe.window()) << exe.problem();
  SendMessageA(exe.Control(组合框1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("127.0.0.1"));
  exe.Click();
  for (int i = 0; i < 250 && CountHelperProcesses() == 0; ++i) Sleep(20);
  ASSERT_EQ(CountHelperProcesses(), 1) << "the stand-in's own child is running";
  exe.Click();  // a nested lookup too
  Sleep(300);
  PostMessageA(exe.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(exe.ExitCodeWithin(1000), 0);
  for (int i = 0; i < 50 && CountHelperProcesses() > 0; ++i) Sleep(20);
  EXPECT_EQ(CountHelperProcesses(), 0) << "no grandchild survives";
}

}  // namespace
