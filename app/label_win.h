// Labels that paint themselves: a filled background and a one-line caption, optionally raised.
#pragma once

#include <windows.h>

#include "app/window_description.h"

inline constexpr wchar_t kLabelClass[] = L"DraveloLabel";
// Sent to the parent when a label's caption has really changed (not when the same one is
// written again), before screen readers are told: wParam is the label's id, lParam the label.
inline constexpr UINT kLabelCaptionChangedMessage = WM_APP + 3;

// What a label's drawing depends on at the window's DPI.
struct LabelStyle {
  HFONT font;
  int raise;  // how far the raised caption's white copy stands up and to the left, in pixels
};

bool RegisterLabelClass(HINSTANCE instance);

// Paints a label into any DC: the screen, or a bitmap in a test. Its colours are the user's
// scheme's at the time (app/colours.h).
void DrawLabel(HDC dc, const RECT& client, const wchar_t* caption, const ControlDescription& look,
               const LabelStyle& style);

// The window procedure reads the label's look from the entry it was created with.
HWND CreateLabel(HWND parent, const ControlDescription& entry, const RECT& place,
                 const LabelStyle& style, DWORD windowStyle);

// A new font and offset, after the window's DPI changed; the label repaints.
void RestyleLabel(HWND label, const LabelStyle& style);
