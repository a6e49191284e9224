#include "app/fonts_win.h"

#include "app/dpi_win.h"

namespace {

HFONT StockGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// The system makes DEFAULT_GUI_FONT for its own DPI. At that DPI the stock font itself serves;
// at any other (a window on a second monitor) a copy of it with the height scaled to match.
UniqueGdiObject GuiFontFor(int dpi) {
  int systemDpi = SystemDpi();
  if (dpi == systemDpi) return UniqueGdiObject();
  LOGFONTW font{};
  if (!GetObjectW(StockGuiFont(), sizeof font, &font)) return UniqueGdiObject();
  font.lfHeight = MulDiv(font.lfHeight, dpi, systemDpi);
  return UniqueGdiObject(CreateFontIndirectW(&font));
}

// Bold, the system's default face, PROOF_QUALITY.
UniqueGdiObject BoldFont(int height) {
  return UniqueGdiObject(CreateFontW(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L""));
}

}  // namespace

WindowFonts::WindowFonts(const Layout& layout)
    : scaledGui_(GuiFontFor(layout.dpi)), bold_(BoldFont(layout.boldFontHeight)) {}

HFONT WindowFonts::Gui() const {
  return scaledGui_ ? static_cast<HFONT>(scaledGui_.get()) : StockGuiFont();
}
