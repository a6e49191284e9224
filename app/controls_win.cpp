#include "app/controls_win.h"

#include <string>

#include "app/timer_win.h"

Text Win32Controls::ReadText(ControlId box) {
  HWND control = Find(box);
  if (!control) return Text();
  std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
  return Text(text);
}

void Win32Controls::WriteText(ControlId box, const Text& text) {
  if (HWND control = Find(box)) SetWindowTextA(control, text.c_str());
}

void Win32Controls::WritePeriod(ControlId timer, int milliseconds) {
  if (HWND control = Find(timer)) {
    SendMessageA(control, kTimerSetPeriodMessage, static_cast<WPARAM>(milliseconds), 0);
  }
}
