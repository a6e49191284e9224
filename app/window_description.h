// The main window as data: its own settings and one entry per control, in stacking order (the
// first entry on top), with places and sizes in pixels at 96 DPI (app/layout.h scales them for
// the display). An entry holds every fact of its control: its place and look, its place in the
// tab order, and the name it goes by for screen readers and in messages. Creation is one loop
// over this table; the keys, the annotations, the messages (through Controls::NameOf) and the
// tests read the same table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/controls.h"

enum class ControlKind { Timer, ComboBox, Label, OneLineEdit, ManyLineEdit, Button };
enum class FontChoice { DefaultGui, Bold };
enum class TextEffect { None, Raised };  // raised: a white copy 1 pixel up and to the left

// A colour laid out as Windows lays out a COLORREF (0x00BBGGRR), or one of the system's colours:
// kSystemColour with its COLOR_ index, looked up whenever the control is drawn.
using Colour = std::uint32_t;
constexpr Colour Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red | green << 8 | blue << 16;
}
inline constexpr Colour kSystemColour = 0x80000000u;
inline constexpr Colour kButtonFace = kSystemColour | 15;  // COLOR_BTNFACE
inline constexpr Colour kButtonText = kSystemColour | 18;  // COLOR_BTNTEXT
inline constexpr Colour kWindowColour = kSystemColour | 5;  // COLOR_WINDOW
inline constexpr Colour kWindowText = kSystemColour | 8;   // COLOR_WINDOWTEXT
inline constexpr Colour kBlack = Rgb(0, 0, 0), kWhite = Rgb(255, 255, 255);
inline constexpr Colour kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255);

// In client pixels at 96 DPI; right and bottom are exclusive.
struct PixelRect {
  int left, top, right, bottom;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

struct ControlDescription {
  ControlId id;
  const char* name;
  ControlKind kind;
  PixelRect rect;
  bool visible;
  int tabPlace;  // its place in the tab order, from 1; 0: not a tab stop
  const char* text;  // initial text or caption, code page 936
  std::span<const char* const> items;  // combo box list, in order
  FontChoice font;
  Colour textColour;
  Colour background;
  TextEffect effect;
  // What the user knows a box by: the name screen readers announce, and the one messages call it
  // by; code page 936. Null where the system names it well (按钮1 by its caption), where its
  // caption is its name (a label), and for the timer, which is never shown.
  const char* spokenName;
};

struct WindowDescription {
  const char* title;
  int outerWidth, outerHeight;  // frame and title bar included
  Colour background;
  const char* icon;  // icon group resource
  std::span<const ControlDescription> controls;
};

extern const WindowDescription kMainWindow;

// The entry of control `id`; null for an id the window does not have (0, or any other window's).
const ControlDescription* Describe(int id);

// What a screen reader is told about a control, where the system would say nothing or the wrong
// thing: an Active Accessibility name and role. The system names an edit box after the static
// control stacked just before it, which this window does not have; and it knows nothing of the
// tool's own labels, which are static text named by what they show.
inline constexpr int kRoleStaticText = 0x29;  // ROLE_SYSTEM_STATICTEXT
struct AccessibleDescription {
  const char* name;  // code page 936; null: the control's caption, whatever it shows at the time
  int role;          // an Active Accessibility role; 0: the one the system gives the control
};
// None for a control that the system names rightly itself, or that is never shown.
std::optional<AccessibleDescription> AccessibleFor(const ControlDescription& control);

// A combo box is created taller than its stored height: that is its height with the list open.
inline constexpr int kComboDroppedHeight = 160;
// 按钮1's bold font: a character height of 16 pixels.
inline constexpr int kBoldFontHeight = -16;
