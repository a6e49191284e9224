#include "app/colours.h"

#include <algorithm>
#include <cmath>

namespace {

// One 8-bit sRGB channel as linear light.
double Linear(std::uint32_t channel) {
  double value = channel / 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The raised caption's white copy is a highlight that reads as an edge only on the light face
// it was made for, beside text darker than itself. Where the text gave way, the face is dark and
// the text now light: a white copy one pixel off would thicken and blur every stroke of it, not
// edge it, so it goes, as it does in High Contrast.
ControlColours LabelColours(const ControlDescription& label, const ColourScheme& scheme) {
  if (scheme.highContrast) return {true, scheme.faceText, scheme.face, false};
  Colour background = Resolve(label.background, scheme);
  Colour text = Resolve(label.textColour, scheme);
  bool readable = ContrastRatio(text, background) >= kLeastContrast;
  return {true, readable ? text : scheme.faceText, background,
          readable && label.effect == TextEffect::Raised};
}

}  // namespace

double RelativeLuminance(Colour colour) {
  return 0.2126 * Linear(colour & 0xFF) + 0.7152 * Linear(colour >> 8 & 0xFF) +
         0.0722 * Linear(colour >> 16 & 0xFF);
}

double ContrastRatio(Colour one, Colour other) {
  double a = RelativeLuminance(one), b = RelativeLuminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

Colour Resolve(Colour colour, const ColourScheme& scheme) {
  switch (colour) {
    case kButtonFace: return scheme.face;
    case kButtonText: return scheme.faceText;
    case kWindowColour: return scheme.window;
    case kWindowText: return scheme.windowText;
  }
  return colour;
}

ControlColours ColoursFor(const ControlDescription& control, const ColourScheme& scheme) {
  switch (control.kind) {
    case ControlKind::Label:
      return LabelColours(control, scheme);
    case ControlKind::OneLineEdit:
    case ControlKind::ManyLineEdit:
    case ControlKind::ComboBox:
      // The described black on white reads at 21:1 in any scheme; only High Contrast, where the
      // user's window colours are what the user can read, leaves the boxes to the system.
      if (scheme.highContrast) return {false, scheme.windowText, scheme.window, false};
      return {true, Resolve(control.textColour, scheme), Resolve(control.background, scheme), false};
    case ControlKind::Button:
    case ControlKind::Timer:
      break;
  }
  return {false, scheme.faceText, scheme.face, false};
}
