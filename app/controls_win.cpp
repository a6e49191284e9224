/*
 * Reads and writes the main window's controls by id, turning their UTF-16 texts into Text and back
 * with kTextCodePage. Captions reuse WriteText, and a timer's period goes to it as
 * kTimerSetPeriodMessage. NameOf answers from the description table alone, and an unknown id gives
 * an empty Text.
 */
#include "app/controls_win.h"

#include <string>

#include "app/timer_win.h"
#include "app/window_description.h"
#include "common/system_win.h"
#include "common/text_win.h"

Text Win32Controls::ReadText(ControlId box) {
  HWND control = Find(box);
  return control ? TextFromWide(WindowText(control)) : Text();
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

Text Win32Controls::NameOf(ControlId box) {
  const ControlDescription* entry = Describe(box);
  return entry ? Text(entry->spokenName) : Text();
}
