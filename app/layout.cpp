#include "app/layout.h"

#include <cstdint>

int ScaleForDpi(int value, int dpi) {
  std::int64_t product = static_cast<std::int64_t>(value) * dpi;
  std::int64_t half = kBaseDpi / 2;
  std::int64_t rounded = product >= 0 ? (product + half) / kBaseDpi : (product - half) / kBaseDpi;
  return static_cast<int>(rounded);
}

namespace {

// The edges are scaled, not the sizes, so controls that meet at 96 DPI still meet.
PixelRect Scaled(const PixelRect& r, int dpi) {
  return {ScaleForDpi(r.left, dpi), ScaleForDpi(r.top, dpi), ScaleForDpi(r.right, dpi),
          ScaleForDpi(r.bottom, dpi)};
}

PixelRect PlaceAt(const ControlDescription& c, int dpi) {
  PixelRect r = Scaled(c.rect, dpi);
  if (c.kind == ControlKind::ComboBox) r.bottom = r.top + ScaleForDpi(kComboDroppedHeight, dpi);
  return r;
}

}  // namespace

const PixelRect* Layout::PlaceOf(int id) const {
  for (const PlacedControl& c : controls) {
    if (c.id == id) return &c.rect;
  }
  return nullptr;
}

Layout LayoutFor(const WindowDescription& window, int dpi) {
  Layout layout{dpi, ScaleForDpi(window.outerWidth, dpi), ScaleForDpi(window.outerHeight, dpi),
                {}, ScaleForDpi(kBoldFontHeight, dpi), ScaleForDpi(1, dpi)};
  layout.controls.reserve(window.controls.size());
  for (const ControlDescription& c : window.controls) layout.controls.push_back({c.id, PlaceAt(c, dpi)});
  return layout;
}

int CentredStart(int screenSize, int windowSize) { return (screenSize - windowSize) / 2; }
