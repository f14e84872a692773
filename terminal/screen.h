// What the terminal shows, as a model: a grid of cells, each one character
// (a UTF-8 code point) with a colour and attributes. The front end builds it
// from the world every frame and a renderer copies it to the terminal; tests
// read it as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace terminal {

enum class Color : uint8_t { Default = 0, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

struct Style {
    Color fg = Color::Default;
    Color bg = Color::Default;
    bool bold = false;
    bool reverse = false;
    bool dim = false;
    bool operator==(const Style&) const = default;
};

struct Cell {
    std::string glyph = " ";  // one code point
    Style style;
};

class Screen {
public:
    Screen(int width = 80, int height = 24);

    int Width() const { return width; }
    int Height() const { return height; }
    // Sizes below 1 become 1; the cells are cleared.
    void Resize(int width, int height);
    void Clear();

    // Writes `text` from column x of row y, one code point a cell, clipped to
    // the screen; a line break ends the writing. Returns the cells written.
    int Put(int x, int y, std::string_view text, Style style = {});
    // The same, reading the inline markup a game text may carry: <color=NAME>
    // or <color=#RRGGBB> .. </color> colours its span, <b> .. </b> makes it
    // bold; other tags (<size=..>, <i>) are dropped. The markup takes no cells.
    // At most `maxCells` cells are written (negative: up to the right edge).
    int PutMarked(int x, int y, std::string_view text, Style style = {}, int maxCells = -1);
    // One cell; outside the screen: nothing.
    void Set(int x, int y, std::string_view glyph, Style style = {});
    // A cell's style only.
    void SetStyle(int x, int y, Style style);
    // The cell, or a blank one outside the screen.
    const Cell& At(int x, int y) const;

    // Row y as text, trailing blanks removed; empty outside the screen.
    std::string Row(int y) const;
    // Every row, each ended by a line break.
    std::string Text() const;
    bool Contains(std::string_view text) const { return Find(text).has_value(); }
    // The first cell (column, row) where a row holds `text`.
    std::optional<std::pair<int, int>> Find(std::string_view text) const;

private:
    int width = 0, height = 0;
    std::vector<Cell> cells;
};

// `text` without its inline markup (see PutMarked).
std::string StripMarkup(std::string_view text);
// The code points of a UTF-8 text.
size_t CodePoints(std::string_view text);
// `text` cut to at most `cells` code points.
std::string Clip(std::string_view text, size_t cells);

}  // namespace terminal
