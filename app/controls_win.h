// The property operations on the real controls of a main window, by control id, through the
// controls' UTF-16 texts. After the window is gone they do nothing.
#pragma once

#include <windows.h>

#include "common/controls.h"

class Win32Controls : public Controls {
 public:
  explicit Win32Controls(HWND window) : window_(window) {}
  Text ReadText(ControlId box) override;
  void WriteText(ControlId box, const Text& text) override;
  void WriteOutput(ControlId box, const Text& bytes, std::uint32_t codePage) override;
  void WriteCaption(ControlId label, const Text& caption) override { WriteText(label, caption); }
  void WritePeriod(ControlId timer, int milliseconds) override;
  Text NameOf(ControlId box) override;

 private:
  HWND Find(ControlId id) const { return IsWindow(window_) ? GetDlgItem(window_, id) : nullptr; }
  HWND window_;
};
