/*
 * Holds the process-wide screen size; SetResolution changes both numbers or neither, so both stay
 * positive and a width-to-height ratio never divides by zero.
 */
#include "platform/presentation/screen.h"

#include <string>

#include "platform/engine/log.h"

namespace platform::Screen {
namespace {
int width = 1920;
int height = 1080;
}  // namespace

int Width() { return width; }
int Height() { return height; }

void SetResolution(int w, int h) {
    if (w <= 0 || h <= 0) {
        Log::Warning("screen size " + std::to_string(w) + "x" + std::to_string(h) +
                     " is not positive; the screen stays " + std::to_string(width) + "x" + std::to_string(height));
        return;
    }
    width = w;
    height = h;
}

}  // namespace platform::Screen
