#include <gtest/gtest.h>

#include "terminal/screen.h"

using terminal::Screen;
using terminal::Style;

TEST(Screen, PutClipsToTheGridOneCodePointACell) {
    struct Case {
        int x, y;
        std::string text;
        int written;
        std::string row;
    };
    const Case cases[] = {
        {0, 0, "hello", 5, "hello"},
        {3, 0, "hello", 3, "   hel"},        // cut at the right edge
        {-2, 0, "hello", 3, "llo"},           // starts left of the screen
        {0, 0, "Kale ağı", 6, "Kale a"},      // Turkish letters take one cell each
        {0, 5, "hello", 0, ""},               // below the screen
        {1, 0, "ab\ncd", 2, " ab"},           // a line break ends the writing
    };
    for (const Case& c : cases) {
        Screen s(6, 3);
        EXPECT_EQ(s.Put(c.x, c.y, c.text), c.written) << c.text;
        EXPECT_EQ(s.Row(c.y < 3 ? c.y : 0), c.y < 3 ? c.row : "") << c.text;
    }
}

TEST(Screen, FindGivesTheColumnInCellsAndStylesStay) {
    Screen s(20, 2);
    s.Put(0, 1, "ağa [1] Kale", Style{terminal::Color::Red, terminal::Color::Default, true});
    const auto at = s.Find("[1]");
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->first, 4);  // "ağa " is four cells, though five bytes
    EXPECT_EQ(at->second, 1);
    EXPECT_EQ(s.At(4, 1).glyph, "[");
    EXPECT_TRUE(s.At(4, 1).style.bold);
    EXPECT_EQ(s.At(30, 1).glyph, " ");  // outside: a blank
    EXPECT_FALSE(s.Contains("nowhere"));
    s.Clear();
    EXPECT_EQ(s.Text(), "\n\n");
    // A stray byte is a cell of its own rather than swallowing the next ones.
    s.Put(0, 0, std::string("a\xC3") + "bc");
    EXPECT_EQ(s.At(2, 0).glyph, "b");
}

TEST(Screen, MarkupColoursItsSpanAndTakesNoCells) {
    Screen s(30, 1);
    const Style base{terminal::Color::Yellow};
    EXPECT_EQ(s.PutMarked(0, 0, "<color=lime>Zav7</color> won <b>big</b> <size=20>now</size> <x>", base), 20);
    EXPECT_EQ(s.Row(0), "Zav7 won big now <x>");  // an unknown tag is text
    EXPECT_EQ(s.At(0, 0).style.fg, terminal::Color::Green);
    EXPECT_EQ(s.At(5, 0).style.fg, terminal::Color::Yellow);  // back to the base after </color>
    EXPECT_TRUE(s.At(9, 0).style.bold);
    EXPECT_FALSE(s.At(13, 0).style.bold);
    EXPECT_EQ(terminal::StripMarkup("<color=#FF0000>red</color> <color=lime>x"), "red x");
    s.Clear();
    EXPECT_EQ(s.PutMarked(2, 0, "<color=red>abc</color>def", {}, 4), 4);
    EXPECT_EQ(s.Row(0), "  abcd");
    EXPECT_EQ(s.At(2, 0).style.fg, terminal::Color::Red);
}
