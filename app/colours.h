// Which colours each control shows under the user's colour scheme. The window description says
// which colours the tool wants; the user's scheme may overrule them. In High Contrast the tool
// draws with the system's colours only, as every program is expected to there. In any other
// scheme a described text colour that would be hard to read on the face it stands on gives way
// to the system's text colour for that face, which is the case in a user's own dark scheme.
// With the default colours every control shows exactly the described ones.
#pragma once

#include "app/window_description.h"

// The user's colours as the system gives them now (concrete colours, never kSystemColour).
struct ColourScheme {
  bool highContrast;  // the user turned High Contrast on
  Colour face;        // COLOR_BTNFACE
  Colour faceText;    // COLOR_BTNTEXT
  Colour window;      // COLOR_WINDOW
  Colour windowText;  // COLOR_WINDOWTEXT
};

// WCAG 2's relative luminance of an sRGB colour: 0 for black, 1 for white.
double RelativeLuminance(Colour colour);
// WCAG 2's contrast ratio of two colours, from 1 to 21, in either order.
double ContrastRatio(Colour one, Colour other);
// A described text colour that reads at less than this on its background gives way: WCAG's
// least contrast for large text and for the parts of a control a user must see. Red on the
// default face reads at 3.5, so it stays.
inline constexpr double kLeastContrast = 3.0;

struct ControlColours {
  bool own;                 // the tool sets them; false: the control draws with the system's own
  Colour text, background;  // what shows
  bool raisedCopy;          // a raised caption's white copy is drawn
};

// A description colour in the scheme: a system colour becomes the scheme's.
Colour Resolve(Colour colour, const ColourScheme& scheme);

ControlColours ColoursFor(const ControlDescription& control, const ColourScheme& scheme);
