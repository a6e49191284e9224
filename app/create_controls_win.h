// Builds the main window's controls from its description table.
#pragma once

#include <windows.h>

#include "common/unique_handle_win.h"

// 按钮1's font: bold, 16 pixels high, the system's default face.
UniqueGdiObject MakeBoldFont();

// Creates the controls of kMainWindow with their settings and initial contents, while the window
// itself is still hidden. Each is created already shown where the table says so, and in table
// order: a new child goes to the bottom of the stacking order, so the first entry ends on top.
void CreateControls(HWND window, HFONT boldFont);
