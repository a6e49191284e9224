// MainWindow: the program's one window with its ten controls, built from kMainWindow.
#pragma once

#include <windows.h>

#include "common/controls.h"
#include "lookup/console.h"

inline constexpr wchar_t kMainWindowClass[] = L"DraveloMainWindow";

// Start-up steps 2 to 6: creates the window hidden at its place, its controls, shows them,
// raises the created event, then shows and activates the window. Null when the window cannot
// be created. Its lookups run on `console`, which must outlive the window and its lookups; by
// default on a console of its own on the real system.
HWND CreateMainWindow(HINSTANCE instance, ConsoleHost* console = nullptr);

// The property operations on the real controls of a main window.
Controls& ControlsOf(HWND window);
