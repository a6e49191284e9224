// Who frees a label's data when its creation fails: CreateLabel, when the failure comes before
// the label's WM_NCCREATE; the label itself, at WM_NCDESTROY, when it comes after. A CBT hook,
// which the system calls as it creates each window, makes the failures: it refuses the creation
// outright, or it subclasses the new label so that its WM_CREATE fails. This exe replaces
// operator new and delete to see that every block handed out while a label is made is freed
// exactly once.
#include "app/label_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "app/window_description.h"
#include "tests/win/win_test_support.h"

namespace {

// The blocks that operator new hands out while the ledger is open, and how often each was freed.
// Frees are held back until it closes, so that no address is handed out twice and a second free
// of a block shows as such instead of corrupting the heap.
struct Block {
  void* at;
  std::size_t size;
  int frees;
};
struct Ledger {
  bool open;
  int count;
  bool full;  // more blocks than it can note: the case says so
  Block blocks[256];
};
Ledger g_ledger;  // zero at start, before any operator new

Block* Noted(void* at) {
  for (int i = 0; i < g_ledger.count; ++i) {
    if (g_ledger.blocks[i].at == at) return &g_ledger.blocks[i];
  }
  return nullptr;
}

void OpenLedger() {
  g_ledger.count = 0;
  g_ledger.full = false;
  g_ledger.open = true;
}

// Closes the ledger and frees what it held back. What it found: every block freed exactly once,
// or which were not.
struct LedgerReport {
  int blocks;
  std::string wrong;  // empty when every block was freed exactly once
};
LedgerReport CloseLedger() {
  g_ledger.open = false;
  LedgerReport report{g_ledger.count, g_ledger.full ? "more blocks than the ledger notes; " : ""};
  for (int i = 0; i < g_ledger.count; ++i) {
    const Block& b = g_ledger.blocks[i];
    if (b.frees != 1) {
      report.wrong += "a block of " + std::to_string(b.size) + " bytes freed " +
                      std::to_string(b.frees) + " times; ";
    }
    if (b.frees > 0) std::free(b.at);
  }
  return report;
}

}  // namespace

void* operator new(std::size_t size) {
  void* at = std::malloc(size ? size : 1);
  if (!at) std::abort();  // this build has no exceptions to throw
  if (g_ledger.open) {
    if (g_ledger.count < static_cast<int>(std::size(g_ledger.blocks))) {
      g_ledger.blocks[g_ledger.count++] = {at, size, 0};
    } else {
      g_ledger.full = true;
    }
  }
  return at;
}

void operator delete(void* at) noexcept {
  if (!at) return;
  if (Block* block = g_ledger.open ? Noted(at) : nullptr) {
    ++block->frees;  // freed when the ledger closes
    return;
  }
  std::free(at);
}

void operator delete(void* at, std::size_t) noexcept { operator delete(at); }

namespace {

enum class Failure { None, Refused, AtCreate };

// What the hook was told to do, and what the label it watched went through.
struct Watch {
  Failure failure;
  WNDPROC labelProc;
  bool dataTaken;   // the label held its data after WM_NCCREATE
  bool ncDestroyed;
};
Watch g_watch;

bool IsLabel(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return lstrcmpW(name, kLabelClass) == 0;
}

LRESULT CALLBACK WatchedLabel(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE && g_watch.failure == Failure::AtCreate) return -1;
  LRESULT result = CallWindowProcW(g_watch.labelProc, label, message, wParam, lParam);
  if (message == WM_NCCREATE) g_watch.dataTaken = GetWindowLongPtrW(label, GWLP_USERDATA) != 0;
  if (message == WM_NCDESTROY) g_watch.ncDestroyed = true;
  return result;
}

LRESULT CALLBACK OnCreateWindow(int code, WPARAM wParam, LPARAM lParam) {
  auto window = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_CREATEWND && IsLabel(window)) {
    if (g_watch.failure == Failure::Refused) return 1;  // before WM_NCCREATE
    g_watch.labelProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchedLabel)));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(CreateLabel, ItsDataIsFreedExactlyOnceHoweverTheCreationEnds) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  ASSERT_TRUE(RegisterLabelClass(instance));
  UniqueWindow parent(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr,
                                      nullptr, instance, nullptr));
  ASSERT_TRUE(parent);
  const ControlDescription* entry = Describe(标签2);
  ASSERT_TRUE(entry);
  const LabelStyle style{static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), 1};
  struct Case {
    const char* what;
    Failure failure;
    bool created;
    bool labelOwnsData;  // the label took the data at WM_NCCREATE and freed it at WM_NCDESTROY
  };
  const Case cases[] = {
      {"nothing fails, and the label is destroyed", Failure::None, true, true},
      {"the creation is refused before WM_NCCREATE", Failure::Refused, false, false},
      {"WM_CREATE fails, after WM_NCCREATE", Failure::AtCreate, false, true},
  };
  for (const Case& c : cases) {
    g_watch = {c.failure, nullptr, false, false};
    HHOOK hook = SetWindowsHookExW(WH_CBT, OnCreateWindow, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    OpenLedger();
    HWND label = CreateLabel(parent.get(), *entry, {0, 0, 80, 32}, style, WS_CHILD);
    if (label) DestroyWindow(label);
    LedgerReport report = CloseLedger();
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(label != nullptr, c.created) << c.what;
    EXPECT_EQ(g_watch.dataTaken, c.labelOwnsData) << c.what;
    EXPECT_EQ(g_watch.ncDestroyed, c.labelOwnsData) << c.what;
    EXPECT_GT(report.blocks, 0) << c.what << ": the ledger saw no block, so it checked nothing";
    EXPECT_EQ(report.wrong, "") << c.what;
  }
}

}  // namespace
