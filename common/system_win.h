// What the tool asks the system about where it runs: its own folder, and what a window shows.
#pragma once

#include <windows.h>

#include <string>

// The system's own folder (GetSystemDirectory; in a 32-bit process on 64-bit Windows the file
// system shows it the 32-bit programs there), without a trailing backslash; empty if unknown.
std::wstring SystemFolder();

// What a window shows now (a control's text, a label's caption), as UTF-16.
std::wstring WindowText(HWND window);
