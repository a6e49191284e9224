// The user's colour scheme as the system gives it now.
#pragma once

#include <windows.h>

#include "app/colours.h"

// Read afresh whenever a control is drawn, so a changed scheme shows at the next paint and
// nothing made for the old colours outlives it.
ColourScheme CurrentScheme();

// Whether the user turned High Contrast on: SPI_GETHIGHCONTRAST's HCF_HIGHCONTRASTON. A test
// answers the question itself, because Wine keeps no High Contrast flag; null gives it back to
// the system.
using HighContrastQuery = bool (*)();
void SetHighContrastQuery(HighContrastQuery query);
