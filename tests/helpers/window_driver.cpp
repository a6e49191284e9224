// Drives the running main window from outside, as the scripts need it:
//   window_driver                      prints "name=text" for each input box and the output
//   window_driver set NAME=TEXT ...    types TEXT into a box (domain, resolver)
//   window_driver pick type=ITEM       chooses ITEM from the record type's list
//   window_driver lookup               clicks 按钮1, waits for the finished status, prints the output
//                                      (and on stderr the time from the click to the output shown)
//   window_driver close                closes the window as its close button does
// Texts go to and come from the window as UTF-16 and are printed as UTF-8, and the arguments are
// read as UTF-16, so the scripts see the same bytes whatever the locale's code pages are.
// Exit code 1 when there is no window, 2 when a lookup does not finish within 20 s (stderr then
// says what the status reads).
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/controls.h"
#include "lookup/lookup_request.h"

namespace {

constexpr DWORD kLookupLimitMs = 20000;

struct Box {
  ControlId id;
  const wchar_t* name;
};
constexpr Box kBoxes[] = {
    {编辑框1, L"domain"}, {组合框1, L"resolver"}, {组合框2, L"type"}, {编辑框2, L"output"}};

std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// The status the app shows when a lookup is done; the app keeps it as code page 936 bytes.
std::wstring FinishedStatus() {
  const int size = MultiByteToWideChar(936, 0, kFinishedStatus, -1, nullptr, 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(936, 0, kFinishedStatus, -1, text.data(), size);
  text.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));  // without the terminating zero
  return text;
}

HWND BoxNamed(HWND window, const std::wstring& name) {
  for (const Box& box : kBoxes) {
    if (name == box.name) return GetDlgItem(window, box.id);
  }
  return nullptr;
}

int Lookup(HWND window) {
  const std::wstring finished = FinishedStatus();
  HWND status = GetDlgItem(window, 标签4);
  SendMessageW(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  LARGE_INTEGER frequency, clicked, shown;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&clicked);
  const DWORD start = GetTickCount();
  PostMessageW(GetDlgItem(window, 按钮1), BM_CLICK, 0, 0);
  while (TextOf(status) != finished && GetTickCount() - start < kLookupLimitMs) Sleep(1);
  QueryPerformanceCounter(&shown);
  if (TextOf(status) != finished) {
    std::fprintf(stderr, "window_driver: no finished status within %lu ms; it reads \"%s\"\n",
                 static_cast<unsigned long>(kLookupLimitMs), Utf8(TextOf(status)).c_str());
    return 2;
  }
  std::fprintf(stderr, "lookup_ms=%.1f\n",
               1000.0 * static_cast<double>(shown.QuadPart - clicked.QuadPart) /
                   static_cast<double>(frequency.QuadPart));
  const std::string output = Utf8(TextOf(GetDlgItem(window, 编辑框2)));
  std::fwrite(output.data(), 1, output.size(), stdout);
  return 0;
}

// set NAME=TEXT and pick NAME=ITEM, for each pair given.
int SetBoxes(HWND window, const std::wstring& mode, int argc, wchar_t** argv) {
  for (int i = 2; i < argc; ++i) {
    const std::wstring pair = argv[i];
    const size_t eq = pair.find(L'=');
    HWND box = BoxNamed(window, pair.substr(0, eq));
    if (eq == std::wstring::npos || !box) return 1;
    const std::wstring text = pair.substr(eq + 1);
    const auto param = reinterpret_cast<LPARAM>(text.c_str());
    if (mode == L"pick") {
      SendMessageW(box, CB_SELECTSTRING, static_cast<WPARAM>(-1), param);
    } else {
      SendMessageW(box, WM_SETTEXT, 0, param);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HWND window = FindWindowW(L"DraveloMainWindow", nullptr);
  if (!window) {
    std::fputs("window_driver: no window of the class DraveloMainWindow\n", stderr);
    return 1;
  }
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"lookup") return Lookup(window);
  if (mode == L"close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (!mode.empty()) return SetBoxes(window, mode, argc, argv);
  for (const Box& box : kBoxes) {
    const std::string line =
        Utf8(box.name) + "=" + Utf8(TextOf(GetDlgItem(window, box.id))) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
