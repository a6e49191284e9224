/*
 * Helpers for the tests that run under Wine. They find the test exe's folder and the
 * console_helper.exe beside it, and count or end processes by file name through one Toolhelp
 * snapshot walk. A watchdog thread acts once its time is up unless it is disarmed first. Other
 * helpers read a window's pixels back and save them as a BMP, count open handles by probing each
 * value, and turn a RunResult into a readable failure message. CapturePixels gives Pixels top row
 * first; SaveBitmap writes them back bottom-up.
 */
#include "tests/win/win_test_support.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "common/unique_handle_win.h"
#include "lookup/command_runner.h"

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  // Keeps the trailing backslash: "C:\t\a.exe" gives "C:\t\". With no backslash, rfind gives npos,
  // which wraps to 0 after the +1, so the result is empty.
  return folder.substr(0, folder.rfind('\\') + 1);
}

// Quoted so that a folder with spaces stays one argument on a command line.
std::string Helper() { return "\"" + ExeFolder() + "console_helper.exe\""; }

namespace {

// Calls `visit` with the id of every process of that file name; false when no snapshot could be
// taken (CreateToolhelp32Snapshot reports that as INVALID_HANDLE_VALUE).
template <typename Visit>
bool ForEachProcessNamed(const char* exeName, Visit visit) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32 entry{};
  // Process32First needs dwSize set to the structure's size before the first call.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    // A case-insensitive match against the bare file name that the snapshot records, not the full
    // path.
    if (_stricmp(entry.szExeFile, exeName) == 0) visit(entry.th32ProcessID);
  }
  return true;
}

}  // namespace

int CountProcessesNamed(const char* exeName) {
  int count = 0;
  if (ForEachProcessNamed(exeName, [&](DWORD) { ++count; })) return count;
  // A non-fatal failure, so the caller's own check still runs, and it runs against -1 rather than
  // 0.
  ADD_FAILURE() << "no process snapshot: error " << GetLastError();
  return -1;
}

void EndProcessesNamed(const char* exeName) {
  ForEachProcessNamed(exeName, [](DWORD pid) {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    // A process that cannot be opened with terminate rights is passed over, and so is one that has
    // already gone.
    if (process) TerminateProcess(process.get(), 99);
  });
}

Watchdog::Watchdog(DWORD ms, std::function<void()> onExpiry)
    : ms_(ms),
      owner_(GetCurrentThreadId()),
      onExpiry_(std::move(onExpiry)),
      disarmed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  // The thread is started in the body, after every member Guard reads (ms_, owner_, onExpiry_,
  // disarmed_) is set.
  thread_.reset(CreateThread(nullptr, 0, Guard, this, 0, nullptr));
}

Watchdog::~Watchdog() {
  // Setting the manual-reset event ends Guard's wait early. Waiting on the thread keeps `this`
  // alive until Guard returns, including while onExpiry_ is still running.
  SetEvent(disarmed_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI Watchdog::Guard(void* self) {
  auto* dog = static_cast<Watchdog*>(self);
  // Only a timeout counts as expiry; a set event or a failed wait returns without marking
  // anything.
  if (WaitForSingleObject(dog->disarmed_.get(), dog->ms_) != WAIT_TIMEOUT) return 0;
  // Marked before onExpiry_ runs, so Expired() already reads true when the woken owner thread
  // checks it.
  InterlockedExchange(&dog->expired_, 1);
  if (dog->onExpiry_) {
    dog->onExpiry_();
  } else {
    EndProcessesNamed("console_helper.exe");
    // WM_NULL carries nothing; it only wakes the owner thread's message wait.
    PostThreadMessageA(dog->owner_, WM_NULL, 0, 0);
  }
  return 0;
}

Pixels CapturePixels(HWND window, bool frame) {
  RECT r;
  if (frame) {
    GetWindowRect(window, &r);
    // Moves the window rect to the origin so that right and bottom are the width and height:
    // (100,50)-(602,471) becomes (0,0)-(502,421).
    OffsetRect(&r, -r.left, -r.top);
  } else {
    GetClientRect(window, &r);
  }
  Pixels pixels;
  pixels.width = r.right;
  pixels.height = r.bottom;
  BITMAPINFO info{};
  // A negative height makes a top-down DIB, so row 0 is the top row, as Pixels expects.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC source = frame ? GetWindowDC(window) : GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  void* bits = nullptr;
  UniqueGdiObject bitmap(CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HGDIOBJ old = SelectObject(memory, bitmap.get());
  BitBlt(memory, 0, 0, r.right, r.bottom, source, 0, 0, SRCCOPY);
  // Completes the BitBlt before the DIB bits are read directly.
  GdiFlush();
  const auto* p = static_cast<const DWORD*>(bits);
  for (int i = 0; p && i < r.right * r.bottom; ++i) {  // DIB pixels are 0x00RRGGBB
    // RGB repacks the channels into COLORREF's 0x00BBGGRR order.
    pixels.colours.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
  }
  // The old bitmap is put back before the DC is deleted; UniqueGdiObject frees the DIB section
  // afterwards.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return pixels;
}

int IconWidth(HWND window, WPARAM which) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  // GetIconInfo hands back its own copies of the colour and mask bitmaps; the width comes from the
  // colour one, and both are then deleted.
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

bool SaveBitmap(const Pixels& pixels, const std::string& path) {
  std::vector<DWORD> rows;
  for (int y = pixels.height - 1; y >= 0; --y) {  // bottom-up, as a BMP file holds them
    for (int x = 0; x < pixels.width; ++x) {
      COLORREF c = pixels.At(x, y);
      // Repacked from COLORREF into the file's 0x00RRGGBB order.
      rows.push_back(static_cast<DWORD>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c));
    }
  }
  DWORD imageSize = static_cast<DWORD>(rows.size() * sizeof(DWORD));
  // A positive height tells readers the rows are stored bottom-up, matching the loop above.
  BITMAPINFOHEADER info{sizeof info, pixels.width, pixels.height, 1, 32, BI_RGB, imageSize, 0, 0, 0, 0};
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // No palette for 32 bits per pixel, so the pixels start right after the two headers.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + imageSize;
  UniqueFile out(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  // Stops at the first write that fails; UniqueFile closes the file either way.
  return out && WriteFile(out.get(), &file, sizeof file, &written, nullptr) &&
         WriteFile(out.get(), &info, sizeof info, &written, nullptr) &&
         WriteFile(out.get(), rows.data(), imageSize, &written, nullptr);
}

int CountOpenHandles() {
  int count = 0;
  // Handle values are multiples of 4, so each one from 4 up to 0x1FFFC is probed; a handle with a
  // higher value is not counted.
  for (ULONG_PTR value = 4; value < 0x20000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

namespace {

std::string Escaped(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      // "\xNN" plus its terminator needs 5 bytes, well within 8.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

const char* StatusName(RunStatus status) {
  switch (status) {
    case RunStatus::Finished: return "Finished";
    case RunStatus::StartFailed: return "StartFailed";
    case RunStatus::WaitFailed: return "WaitFailed";
    case RunStatus::Abandoned: return "Abandoned";
    case RunStatus::TooLong: return "TooLong";
  }
  // Reached only for a value that matches none of the named enumerators.
  return "?";
}

// What the run's status and the interpreter's exit code say about where a short output came from.
std::string Cause(const RunResult& run) {
  if (run.status == RunStatus::StartFailed) return " (nothing was started: no output to lose)";
  // cmd.exe's code for a program it could not start; Wine's cmd.exe also gives it when the
  // program's CreateProcess fails. The output is then cmd.exe's own message.
  if (run.exitCode == 9009u) return " (cmd.exe could not start the program: its own message)";
  return "";
}

}  // namespace

std::string DescribeRun(const RunResult& run) {
  constexpr std::size_t kEnds = 120;
  std::string_view out = run.output.view();
  std::string text = "run: " + std::string(StatusName(run.status)) + ", error " +
                     std::to_string(run.error) + ", child's exit code " +
                     (run.exitCode ? std::to_string(*run.exitCode) : std::string("unknown")) +
                     Cause(run) + "; " + std::to_string(out.size()) + " bytes of output";
  // Output of up to 240 bytes is shown whole. A 300-byte output instead shows bytes 0–119 and
  // 180–299.
  if (out.size() <= 2 * kEnds) return text + ": \"" + Escaped(out) + "\"";
  return text + "; first " + std::to_string(kEnds) + ": \"" + Escaped(out.substr(0, kEnds)) +
         "\"; last " + std::to_string(kEnds) + ": \"" + Escaped(out.substr(out.size() - kEnds)) +
         "\"";
}
