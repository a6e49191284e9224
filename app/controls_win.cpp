#include "app/controls_win.h"

#include <string>

#include "app/timer_win.h"
#include "common/text_win.h"

Text Win32Controls::ReadText(ControlId box) {
  HWND control = Find(box);
  if (!control) return Text();
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return TextFromWide(text);
}

void Win32Controls::WriteText(ControlId box, const Text& text) {
  WriteOutput(box, text, kTextCodePage);
}

void Win32Controls::WriteOutput(ControlId box, const Text& bytes, std::uint32_t codePage) {
  if (HWND control = Find(box)) SetWindowTextW(control, WideFrom(bytes.view(), codePage).c_str());
}

void Win32Controls::WritePeriod(ControlId timer, int milliseconds) {
  if (HWND control = Find(timer)) {
    SendMessageW(control, kTimerSetPeriodMessage, static_cast<WPARAM>(milliseconds), 0);
  }
}
