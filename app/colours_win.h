// The description's colours as the system draws them.
#pragma once

#include <windows.h>

#include "app/window_description.h"

inline COLORREF ResolveColour(Colour colour) {
  return (colour & kSystemColour) ? GetSysColor(static_cast<int>(colour & 0xFF)) : colour;
}
