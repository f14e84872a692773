// The screen the game is shown on: its size in pixels. Headless runs and tests
// set it; cameras take their aspect from it and canvases their scale.
#pragma once

namespace platform::Screen {

int Width();   // px, default 1920
int Height();  // px, default 1080
// Both must be positive; anything else is logged and the size stays as it was.
void SetResolution(int width, int height);

}  // namespace platform::Screen
