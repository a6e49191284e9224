// The window's two fonts at one DPI: the system's default GUI font and 按钮1's bold one.
#pragma once

#include <windows.h>

#include "app/layout.h"
#include "common/unique_handle_win.h"

class WindowFonts {
 public:
  WindowFonts() = default;
  explicit WindowFonts(const Layout& layout);

  HFONT Gui() const;
  HFONT Bold() const { return static_cast<HFONT>(bold_.get()); }
  HFONT For(FontChoice choice) const { return choice == FontChoice::Bold ? Bold() : Gui(); }

 private:
  UniqueGdiObject scaledGui_;  // none where the stock font is made for this DPI
  UniqueGdiObject bold_;
};
