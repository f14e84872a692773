/*
 * Keeps a grid of one-character cells and writes plain or marked-up UTF-8 text into it. Text is
 * walked code point by code point, so columns count characters and not bytes. Marked text is first
 * split into runs of one style, and each run goes through the same writing path as plain text.
 * Cells are stored row after row in one vector, and writes outside the grid are dropped. Reading a
 * row joins its cells back into a string, which the text search builds on.
 */
#include "terminal/screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace terminal {
namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
    // The high bits of the lead byte give the length: 0xC5 masked with 0xE0 is 0xC0, so 2. A
    // continuation byte (0x80 to 0xBF) matches no pattern and counts as 1.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Calls fn(code point bytes) for each code point of `text`.
template <class Fn>
void EachCodePoint(std::string_view text, Fn&& fn) {
    size_t i = 0;
    while (i < text.size()) {
        // The minimum keeps a sequence cut off by the end of the text from reading past it. The
        // length is at least 1, so the walk always advances.
        size_t n = std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        // A sequence cut short by a stray byte is taken as that one byte.
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                n = 1;
                break;
            }
        // The callback returns false to stop early.
        if (!fn(text.substr(i, n))) return;
        i += n;
    }
}

// At() returns a reference, so the blank for positions outside the grid has to outlive the call.
const Cell kBlank{};

}  // namespace

size_t CodePoints(std::string_view text) {
    size_t n = 0;
    EachCodePoint(text, [&](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

std::string Clip(std::string_view text, size_t cells) {
    std::string out;
    size_t n = 0;
    EachCodePoint(text, [&](std::string_view cp) {
        // Tested before appending, so a limit of 0 gives an empty string.
        if (n == cells) return false;
        out += cp;
        ++n;
        return true;
    });
    return out;
}

namespace {

// The terminal colour nearest a markup colour name or #RRGGBB value.
Color MarkupColor(std::string_view value) {
    std::string v(value);
    // The cast matters: tolower is undefined for negative values, which bytes above 0x7F can be
    // where char is signed.
    for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!v.empty() && v.front() == '"') v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
    struct Named {
        const char* name;
        Color color;
    };
    static constexpr Named kNames[] = {
        {"black", Color::Black},   {"red", Color::Red},         {"green", Color::Green},   {"lime", Color::Green},
        {"yellow", Color::Yellow}, {"orange", Color::Yellow},   {"blue", Color::Blue},     {"navy", Color::Blue},
        {"magenta", Color::Magenta}, {"purple", Color::Magenta}, {"cyan", Color::Cyan},    {"aqua", Color::Cyan},
        {"white", Color::White},   {"grey", Color::White},      {"gray", Color::White},
    };
    for (const Named& n : kNames)
        if (v == n.name) return n.color;
    // Seven characters guarantee that all three channel pairs exist; anything after them is
    // ignored.
    if (v.size() >= 7 && v[0] == '#') {
        auto channel = [&](size_t at) { return std::strtol(v.substr(at, 2).c_str(), nullptr, 16) > 127; };
        const bool r = channel(1), g = channel(3), b = channel(5);
        static constexpr Color kMix[] = {Color::Black, Color::Blue,   Color::Green,  Color::Cyan,
                                         Color::Red,   Color::Magenta, Color::Yellow, Color::White};
        // Red, green and blue form a 3-bit index, each set when its channel is above 127. #FF8000
        // has red 255, green 128 and blue 0, so the index is 4 | 2 = 6, Yellow.
        return kMix[(r ? 4 : 0) | (g ? 2 : 0) | (b ? 1 : 0)];
    }
    return Color::Default;
}

// Splits marked text into runs of plain text and calls fn(run, style) for each.
template <class Fn>
void EachMarkedRun(std::string_view text, Style base, Fn&& fn) {
    // The bottom entry is the base style and stays there; each opening colour or bold tag pushes a
    // changed copy of the top. "a<color=red>b<b>c</b></color>" gives a in the base style, b in
    // red, c in bold red.
    std::vector<Style> stack{base};
    size_t i = 0;
    std::string run;
    while (i < text.size()) {
        if (text[i] == '<') {
            const size_t close = text.find('>', i);
            // Without a '>' the tag is empty and matches nothing, so the '<' is kept as text and
            // the npos in close is never used.
            const std::string_view tag = close == std::string_view::npos ? std::string_view() : text.substr(i + 1, close - i - 1);
            const bool known = tag.substr(0, 6) == "color=" || tag == "/color" || tag == "b" || tag == "/b" ||
                               tag == "i" || tag == "/i" || tag.substr(0, 5) == "size=" || tag == "/size";
            if (known) {
                // The text collected so far belongs to the style before this tag, so it is handed
                // out before the stack changes.
                if (!run.empty()) fn(run, stack.back());
                run.clear();
                if (tag.substr(0, 6) == "color=") {
                    Style s = stack.back();
                    s.fg = MarkupColor(tag.substr(6));
                    stack.push_back(s);
                } else if (tag == "b") {
                    Style s = stack.back();
                    s.bold = true;
                    stack.push_back(s);
                } else if (tag == "/color" || tag == "/b") {
                    // Surplus closing tags are ignored. Size and italic tags push nothing, so
                    // their closing tags must not pop anything either.
                    if (stack.size() > 1) stack.pop_back();
                }
                i = close + 1;
                continue;
            }
        }
        run += text[i++];
    }
    if (!run.empty()) fn(run, stack.back());
}

}  // namespace

std::string StripMarkup(std::string_view text) {
    std::string out;
    EachMarkedRun(text, Style{}, [&](const std::string& run, const Style&) { out += run; });
    return out;
}

int Screen::PutMarked(int x, int y, std::string_view text, Style style, int maxCells) {
    int written = 0;
    int column = x;
    EachMarkedRun(text, style, [&](const std::string& run, const Style& s) {
        if (maxCells >= 0 && column - x >= maxCells) return;
        // The budget is counted in columns from x. With maxCells 5, a run "ab" leaves 3, so a
        // following "cdef" is clipped to "cde".
        const std::string part =
            maxCells >= 0 ? Clip(run, static_cast<size_t>(maxCells - (column - x))) : run;
        written += Put(column, y, part, s);
        // Advances by the length of the run, not by the cells written: a run starting left of the
        // screen passes over columns that it does not write.
        column += static_cast<int>(CodePoints(part));
    });
    return written;
}

Screen::Screen(int width, int height) { Resize(width, height); }

void Screen::Resize(int w, int h) {
    // At least one cell always exists, even if the terminal reports a size of 0.
    width = std::max(1, w);
    height = std::max(1, h);
    cells.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Cell{});
}

void Screen::Clear() { std::fill(cells.begin(), cells.end(), Cell{}); }

int Screen::Put(int x, int y, std::string_view text, Style style) {
    if (y < 0 || y >= height) return 0;
    int written = 0;
    int column = x;
    EachCodePoint(text, [&](std::string_view cp) {
        if (cp == "\n" || column >= width) return false;
        // A negative x is allowed: the columns left of the screen are counted but not written, so
        // "abcd" at x = -2 shows "cd" from column 0.
        if (column >= 0) {
            Cell& c = cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(column)];
            // A tab takes one blank cell, which keeps one code point to a cell and control
            // characters out of the grid.
            c.glyph = (cp == "\t" || cp == "\r") ? std::string(" ") : std::string(cp);
            c.style = style;
            ++written;
        }
        ++column;
        return true;
    });
    return written;
}

void Screen::Set(int x, int y, std::string_view glyph, Style style) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    Cell& c = cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    // A cell must hold exactly one code point, because Find turns characters of a row into
    // columns.
    c.glyph = glyph.empty() ? std::string(" ") : Clip(glyph, 1);
    c.style = style;
}

void Screen::SetStyle(int x, int y, Style style) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)].style = style;
}

// The reference points into the grid and must not be kept across a Resize.
const Cell& Screen::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return kBlank;
    return cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

std::string Screen::Row(int y) const {
    if (y < 0 || y >= height) return {};
    std::string row;
    for (int x = 0; x < width; ++x) row += At(x, y).glyph;
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::string Screen::Text() const {
    std::string text;
    for (int y = 0; y < height; ++y) text += Row(y) + "\n";
    return text;
}

std::optional<std::pair<int, int>> Screen::Find(std::string_view text) const {
    // An empty text counts as not found, so Contains("") is false.
    if (text.empty()) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const std::string row = Row(y);
        const size_t at = row.find(text);
        // find gives a byte offset, and counting the code points before it gives the column. In "ş
        // HP" the match for "HP" is at byte 3 but in column 2.
        if (at != std::string::npos) return std::make_pair(static_cast<int>(CodePoints(row.substr(0, at))), y);
    }
    return std::nullopt;
}

}  // namespace terminal
