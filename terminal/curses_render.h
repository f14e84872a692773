// Copies a Screen model to the current ncurses screen (colour pairs 1..8 are
// the colours of Color, set up by the caller) and refreshes it.
#pragma once

#include "terminal/screen.h"

namespace terminal {

// Pairs 1..8: Black..White (Color - 1) on the terminal's default background.
void SetUpColours();
void RenderScreen(const Screen& screen);

}  // namespace terminal
