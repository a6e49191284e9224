#include "app/colours_win.h"

namespace {

bool SystemHighContrast() {
  HIGHCONTRASTW setting{};
  setting.cbSize = sizeof setting;
  // FALSE where the system cannot tell; then there is no High Contrast to follow.
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) &&
         (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

HighContrastQuery g_highContrast = SystemHighContrast;

}  // namespace

void SetHighContrastQuery(HighContrastQuery query) {
  g_highContrast = query ? query : SystemHighContrast;
}

ColourScheme CurrentScheme() {
  return {g_highContrast(), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT),
          GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)};
}
