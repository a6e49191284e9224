// Builds the main window's controls from its description table, and lays them out again when
// the window's DPI changes.
#pragma once

#include <windows.h>

#include "app/fonts_win.h"
#include "app/layout.h"

// Creates the controls of kMainWindow at their places in `layout`, with their settings and
// initial contents, while the window itself is still hidden. Each is created already shown where
// the table says so, and in table order: a new child goes to the bottom of the stacking order, so
// the first entry ends on top.
void CreateControls(HWND window, const Layout& layout, const WindowFonts& fonts);

// Moves every control to its place in `layout` and gives it its font there.
void LayOutControls(HWND window, const Layout& layout, const WindowFonts& fonts);
