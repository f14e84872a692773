/*
 * Walks the Screen model row by row and sends runs of equally styled cells to curses, so
 * attributes change only where the style does. Colour pair numbers come straight from the Color
 * value, so the pairs must be set up after curses starts and before the first render.
 */
#include "terminal/curses_render.h"

#include <curses.h>

#include <string>

namespace terminal {
namespace {

attr_t Attributes(const Style& style) {
    attr_t a = A_NORMAL;
    if (style.bold) a |= A_BOLD;
    if (style.reverse) a |= A_REVERSE;
    if (style.dim) a |= A_DIM;
    if (style.fg != Color::Default && has_colors()) a |= COLOR_PAIR(static_cast<int>(style.fg));
    return a;
}

}  // namespace

void SetUpColours() {
    if (!has_colors()) return;
    start_color();
    use_default_colors();
    for (short c = 1; c <= 8; ++c) init_pair(c, static_cast<short>(c - 1), -1);
}

void RenderScreen(const Screen& screen) {
    for (int y = 0; y < screen.Height(); ++y) {
        move(y, 0);
        Style current;
        attrset(A_NORMAL);
        std::string run;
        auto flush = [&] {
            if (!run.empty()) addstr(run.c_str());
            run.clear();
        };
        for (int x = 0; x < screen.Width(); ++x) {
            const Cell& c = screen.At(x, y);
            if (!(c.style == current)) {
                // The pending run goes out under the old attributes before they change.
                flush();
                current = c.style;
                attrset(Attributes(current));
            }
            run += c.glyph;
        }
        // The last column of the last row would scroll the screen: leave it out.
        if (y == screen.Height() - 1 && !run.empty()) {
            // Steps back over UTF-8 continuation bytes, so the whole last glyph goes and not just
            // its final byte.
            size_t n = run.size() - 1;
            while (n > 0 && (static_cast<unsigned char>(run[n]) & 0xC0) == 0x80) --n;
            run.erase(n);
        }
        flush();
    }
    attrset(A_NORMAL);
    refresh();
}

}  // namespace terminal
