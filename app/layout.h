// The window at a display's DPI. The description is in pixels at 96 DPI; everything the window
// measures is scaled by dpi / 96 here, in one place, rounded as MulDiv rounds (to the nearest,
// halves away from zero). At 96 DPI every number is the description's own.
#pragma once

#include <vector>

#include "app/window_description.h"

inline constexpr int kBaseDpi = 96;

// `value` pixels at 96 DPI, at `dpi`.
int ScaleForDpi(int value, int dpi);

struct PlacedControl {
  ControlId id;
  PixelRect rect;  // in client pixels; a combo box's height is its height with the list open
};

struct Layout {
  int dpi;
  int outerWidth, outerHeight;
  std::vector<PlacedControl> controls;  // in the description's order
  int boldFontHeight;                   // 按钮1's font, in LOGFONT terms (negative: character height)
  int raisedOffset;                     // how far the raised caption's white copy stands off

  // Null for a control the layout does not place.
  const PixelRect* PlaceOf(int id) const;
};

Layout LayoutFor(const WindowDescription& window, int dpi);

// Where a window of the layout's outer size stands centred on a screen of that size, each
// division rounding toward zero.
int CentredStart(int screenSize, int windowSize);
