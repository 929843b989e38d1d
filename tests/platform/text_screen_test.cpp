#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace vortan {
namespace {

std::string Trimmed(const TextScreen& s, int row) {
  std::string text = s.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A screen whose every cell holds 'X', to show what a window operation leaves alone.
TextScreen FilledScreen() {
  TextScreen s;
  s.SetTextAttr(0x07);
  for (int i = 0; i < kScreenColumns * (kScreenRows - 1); ++i) s.WriteChar('X');
  return s;
}

TEST(TextScreen, WriteWrapsAndScrollsInsideTheWindowOnly) {
  TextScreen s = FilledScreen();
  s.Window(10, 5, 14, 7);  // 5 columns, 3 rows
  s.TextBackground(1);
  s.ClrScr();
  s.Write("abcdefghijklmnopq");  // 17 characters: the window scrolls once
  EXPECT_EQ(s.RowText(5).substr(8, 7), "XfghijX");
  EXPECT_EQ(s.RowText(6).substr(8, 7), "XklmnoX");
  EXPECT_EQ(s.RowText(7).substr(8, 7), "Xpq   X");
  EXPECT_EQ(s.RowText(4).substr(8, 7), "XXXXXXX");
  EXPECT_EQ(s.RowText(8).substr(8, 7), "XXXXXXX");
  EXPECT_EQ(s.At(13, 7).attr, 0x17);  // the line that scrolled in has the current colours
  EXPECT_EQ(s.At(9, 7).attr, 0x07);
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 3);
  EXPECT_EQ(s.CursorColumn(), 12);
  EXPECT_EQ(s.CursorRow(), 7);
}

TEST(TextScreen, WritingTheLastColumnMovesTheCursorOnAndTheBottomRightCornerScrolls) {
  TextScreen s;
  s.GotoXY(80, 24);
  s.Write("A");
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.At(80, 24).ch, 'A');
  s.GotoXY(80, 25);
  s.Write("B");
  EXPECT_EQ(s.At(80, 23).ch, 'A');
  EXPECT_EQ(s.At(80, 24).ch, 'B');
  EXPECT_EQ(Trimmed(s, 25), "");
  EXPECT_EQ(s.CursorRow(), 25);
}

TEST(TextScreen, ControlCharacters) {
  TextScreen s;
  s.Window(5, 2, 20, 4);
  s.Write("ab\b");
  EXPECT_EQ(s.WhereX(), 2);
  s.Write("\r\b\b");  // BS at the window's first column stays there
  EXPECT_EQ(s.WhereX(), 1);
  s.Write("xy\n");  // LF: down a line, column unchanged
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 2);
  const unsigned bells = s.BellCount();
  s.Write("\a");
  EXPECT_EQ(s.BellCount(), bells + 1);
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(Trimmed(s, 2), "    xy");
  // Every other control code is drawn as its glyph.
  s.Write(std::string("\x01\x1b\x1a\x00\x0c", 5));
  EXPECT_EQ(s.RowText(3).substr(6, 5), std::string("\x01\x1b\x1a\x00\x0c", 5));
  // LF at the window's bottom scrolls it.
  s.GotoXY(1, 3);
  s.Write("\n");
  EXPECT_EQ(s.WhereY(), 3);
  EXPECT_EQ(s.RowText(2).substr(6, 5), std::string("\x01\x1b\x1a\x00\x0c", 5));
}

TEST(TextScreen, DelLineAndInsLineStayInsideTheWindow) {
  TextScreen s;
  for (char c : std::string("12345")) {
    s.Write(std::string(80, c));
  }
  s.Window(3, 2, 6, 5);
  s.TextBackground(4);
  s.GotoXY(2, 2);  // screen row 3
  s.DelLine();
  EXPECT_EQ(s.RowText(2).substr(0, 8), "22222222");
  EXPECT_EQ(s.RowText(3).substr(0, 8), "33444433");
  EXPECT_EQ(s.RowText(4).substr(0, 8), "44555544");
  EXPECT_EQ(s.RowText(5).substr(0, 8), "55    55");
  EXPECT_EQ(s.At(3, 5).attr, 0x47);
  EXPECT_EQ(s.At(2, 5).attr, 0x07);
  EXPECT_EQ(s.WhereX(), 2);  // the cursor does not move
  EXPECT_EQ(s.WhereY(), 2);
  s.InsLine();
  EXPECT_EQ(s.RowText(3).substr(0, 8), "33    33");
  EXPECT_EQ(s.RowText(4).substr(0, 8), "44444444");
  EXPECT_EQ(s.RowText(5).substr(0, 8), "55555555");
  // On the last row of a one-row window, DelLine blanks the row (the bottom line's rule).
  s.Window(1, 25, 80, 25);
  s.Write("title");
  s.TextBackground(1);
  s.DelLine();
  EXPECT_EQ(Trimmed(s, 25), "");
  EXPECT_EQ(s.At(1, 25).attr, 0x17);
}

TEST(TextScreen, GotoXYOutsideTheWindowAndInvalidWindowsAreIgnored) {
  TextScreen s;
  s.Window(11, 6, 30, 10);
  EXPECT_EQ(s.CursorColumn(), 11);
  EXPECT_EQ(s.CursorRow(), 6);
  s.GotoXY(5, 3);
  EXPECT_EQ(s.CursorColumn(), 15);
  EXPECT_EQ(s.CursorRow(), 8);
  for (auto [x, y] : {std::pair{21, 1}, {1, 6}, {0, 1}, {1, 0}, {-3, 2}}) {
    s.GotoXY(x, y);
    EXPECT_EQ(s.WhereX(), 5) << x << "," << y;
    EXPECT_EQ(s.WhereY(), 3) << x << "," << y;
  }
  s.GotoXY(20, 5);
  EXPECT_EQ(s.CursorColumn(), 30);
  EXPECT_EQ(s.CursorRow(), 10);
  struct Box { int x1, y1, x2, y2; };
  for (Box b : {Box{0, 1, 80, 25}, Box{1, 1, 81, 25}, Box{1, 1, 80, 26}, Box{10, 1, 9, 25},
                Box{1, 5, 80, 4}}) {
    s.Window(b.x1, b.y1, b.x2, b.y2);
    EXPECT_EQ(s.WindowLeft(), 11);
    EXPECT_EQ(s.WindowBottom(), 10);
    EXPECT_EQ(s.CursorColumn(), 30);
  }
  s.Window(1, 25, 80, 25);  // a window of one row is valid
  EXPECT_EQ(s.WindowTop(), 25);
  EXPECT_EQ(s.CursorRow(), 25);
}

TEST(TextScreen, ColoursMakeTheAttribute) {
  TextScreen s;
  EXPECT_EQ(s.TextAttr(), 0x07);
  s.TextBackground(1);
  s.TextColor(11);
  EXPECT_EQ(s.TextAttr(), 0x1B);
  s.TextColor(14 + 128);  // blinking yellow
  EXPECT_EQ(s.TextAttr(), 0x9E);
  s.TextColor(15);
  EXPECT_EQ(s.TextAttr(), 0x1F);
  s.TextColor(16 + 4);  // beyond 15: red, blinking
  EXPECT_EQ(s.TextAttr(), 0x94);
  s.TextBackground(12);  // only 8 backgrounds; the blink bit stays
  EXPECT_EQ(s.TextAttr(), 0xC4);
  s.TextColor(15);
  s.TextBackground(4);
  s.Write("A");
  EXPECT_EQ(s.At(1, 1), (Cell{'A', 0x4F}));
  s.ClrScr();
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x4F}));
  EXPECT_EQ(s.At(80, 25), (Cell{' ', 0x4F}));
}

TEST(TextScreen, VersionChangesWithEveryVisibleChange) {
  TextScreen s;
  auto changes = [&s](auto op) {
    const std::uint64_t before = s.Version();
    op();
    return s.Version() != before;
  };
  EXPECT_TRUE(changes([&] { s.Write("a"); }));
  EXPECT_TRUE(changes([&] { s.GotoXY(5, 5); }));
  EXPECT_TRUE(changes([&] { s.SetCursorShape(0x2000); }));
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_TRUE(changes([&] { s.ClrScr(); }));
  EXPECT_TRUE(changes([&] { s.DelLine(); }));
  EXPECT_TRUE(changes([&] { s.Window(2, 2, 10, 10); }));
}

}  // namespace
}  // namespace vortan
