/*
 * Checks the exact bytes sent to a terminal for a given text screen. RenderFrame compares the
 * screen with the TerminalPicture of what the terminal already shows, returns the difference and
 * brings that picture up to date, so a repeated call gives an empty string. The tests therefore
 * pass the same picture from call to call. Others cover small terminals, character sets and the
 * lines left in the shell at the end.
 */
#include "terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace vortan {
namespace {

// An xterm-like terminal, written out so that the expected bytes can be read in the test.
TerminalCaps Xterm256() {
  TerminalCaps caps;
  // The %i adds one to both parameters, so they count from 0: row 11 and column 29 give
  // "\x1b[12;30H".
  caps.cup = "\x1b[%i%p1%d;%p2%dH";
  caps.clear = "\x1b[H\x1b[2J";
  caps.sgr0 = "\x1b[m";
  caps.bold = "\x1b[1m";
  caps.blink = "\x1b[5m";
  caps.reverse = "\x1b[7m";
  caps.setaf = "\x1b[38;5;%p1%dm";
  caps.setab = "\x1b[48;5;%p1%dm";
  caps.smacs = "\x1b(0";
  caps.rmacs = "\x1b(B";
  // Pairs of a line-drawing character's VT100 name and the byte to send for it, here the same.
  caps.acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  caps.civis = "\x1b[?25l";
  caps.cnorm = "\x1b[?25h";
  caps.colours = 256;
  // Writing the last column leaves the cursor there until another character comes, and only then
  // wraps.
  caps.autoMargin = caps.lateWrap = true;
  return caps;
}

TEST(TerminalRenderer, AKeyAfterAFullFrameCostsAMoveAndItsCharacter) {
  const TerminalCaps caps = Xterm256();
  TextScreen screen;
  screen.TextColor(11);
  screen.TextBackground(1);
  screen.ClrScr();
  screen.GotoXY(20, 10);
  screen.Write("numero:");
  TerminalPicture shown;
  const std::string first = RenderFrame(caps, 80, 25, shown, screen);
  // The attributes are reset before the clear because xterm clears with the current background
  // colour.
  EXPECT_EQ(first.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << "a first frame clears";
  EXPECT_NE(first.find("numero:"), std::string::npos);
  EXPECT_EQ(RenderFrame(caps, 80, 25, shown, screen), "") << "nothing changed, nothing sent";

  screen.Write("1");  // the key's echo, where the cursor already is
  EXPECT_EQ(RenderFrame(caps, 80, 25, shown, screen), "1");
  screen.GotoXY(30, 12);
  screen.TextColor(14);
  screen.Write("2");
  // GotoXY takes the column first, the terminal the row. In the 256-colour cube, 227 = 16 + 5 * 36
  // + 5 * 6 + 1 is light yellow, and 19 = 16 + 3 is dark blue.
  EXPECT_EQ(RenderFrame(caps, 80, 25, shown, screen),
            "\x1b[12;30H\x1b[m\x1b[38;5;227m\x1b[48;5;19m2");
  screen.SetCursorShape(0x2000);
  EXPECT_EQ(RenderFrame(caps, 80, 25, shown, screen), "\x1b[?25l");

  shown.valid = false;  // a resize: the whole screen again, once
  const std::string again = RenderFrame(caps, 80, 25, shown, screen);
  EXPECT_GE(again.size(), first.size());
  EXPECT_EQ(RenderFrame(caps, 80, 25, shown, screen), "");
}

TEST(TerminalRenderer, TwentyFourRowsLeaveOutTheBoxBottom) {
  // A result of 0 means the row is not shown: with 24 rows, screen row 24 gives way and row 25
  // takes its place.
  const struct { int row, rows, shown; } cases[] = {
      {1, 25, 1}, {23, 25, 23}, {24, 25, 24}, {25, 25, 25}, {25, 40, 25},
      {1, 24, 1}, {23, 24, 23}, {24, 24, 0},  {25, 24, 24},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalRowOf(c.row, c.rows), c.shown) << c.row << " of " << c.rows;
  EXPECT_TRUE(TerminalLargeEnough(80, 24));
  EXPECT_FALSE(TerminalLargeEnough(80, 23));
  EXPECT_FALSE(TerminalLargeEnough(79, 25));

  const TerminalCaps caps = Xterm256();
  TextScreen screen;
  screen.GotoXY(1, 24);
  screen.Write("BORDER");
  screen.GotoXY(1, 25);
  screen.Write("BOTTOM");
  TerminalPicture shown;
  const std::string frame = RenderFrame(caps, 80, 24, shown, screen);
  EXPECT_EQ(frame.find("BORDER"), std::string::npos);
  EXPECT_NE(frame.find("\x1b[24;1HBOTTOM"), std::string::npos) << "row 25 on the terminal's row 24";
}

TEST(TerminalRenderer, WithoutUtf8BoxesAreLineDrawingAndEveryColumnStays) {
  TerminalCaps caps = Xterm256();
  caps.utf8 = false;
  TextScreen screen;
  // The x appears twice in the expected bytes: inside the line-drawing set it is the vertical bar
  // 0xB3, after the return to the normal set it is the letter.
  screen.Write("\xC9\xCD\xCD\xBB\xFA\xB3x");
  TerminalPicture shown;
  const std::string frame = RenderFrame(caps, 80, 25, shown, screen);
  EXPECT_NE(frame.find("\x1b(0lqqk~x\x1b(Bx"), std::string::npos) << frame;
  // The line-drawing set is left at the end of every frame.
  EXPECT_LT(frame.rfind("\x1b(0"), frame.rfind("\x1b(B"));

  caps.smacs.clear();  // no line-drawing set: plain stand-ins, one column each
  EXPECT_EQ(CharacterText(caps, 0xC9), "+");
  EXPECT_EQ(CharacterText(caps, 0xCD), "-");
  EXPECT_EQ(CharacterText(caps, 'A'), "A");
}

TEST(TerminalRenderer, ShellLinesAfterTheEnd) {
  const TerminalCaps caps = Xterm256();
  // The closing banner: no blank rows after it.
  TextScreen closing;
  closing.Write("VORTAN - Versao 3.0\r\n\r\n");
  closing.GotoXY(1, 20);
  closing.Write(" \r\n");
  // Row 0 stands for no message, so the text is taken from the top, and the lone space on row 20
  // does not count as text.
  EXPECT_EQ(ShellLines(caps, closing, 0), "VORTAN - Versao 3.0\n");

  // An error inside the box: the message's rows, the border blanked, nothing else.
  TextScreen box;
  box.Write("\xC9" + std::string(78, '\xCD') + "\xBB");
  for (int row = 2; row <= 23; ++row) {
    box.GotoXY(1, row);
    box.Write("\xBA");
    box.GotoXY(80, row);
    box.Write("\xBA");
  }
  // Positions now count from screen row 3: GotoXY(20, 8) is screen row 10, and the message after
  // the line break starts on row 11.
  box.Window(1, 3, 80, 24);
  box.GotoXY(20, 8);
  box.Write("numero de combinacoes..: x1\r\n");
  const std::string message = "Runtime error 106 at 0007:0021.";
  box.Write(message + "\r\n");
  const int row = RowOfTextBeforeCursor(box, message);
  EXPECT_EQ(row, 11);
  EXPECT_EQ(ShellLines(caps, box, row), message + "\n");

  // A message that began at the end of a row and wrapped: both rows.
  box.GotoXY(60, 15);
  // Row 15 of the window is screen row 17. "answer" fills columns 60 to 65, which leaves 15
  // columns for "Runtime error 1"; the rest goes to row 18. The 59 spaces expected below include
  // the blanked border in column 1.
  box.Write("answer" + message + "\r\n");
  const int wrapped = RowOfTextBeforeCursor(box, message);
  EXPECT_EQ(wrapped, 17);
  EXPECT_EQ(ShellLines(caps, box, wrapped),
            std::string(59, ' ') + "answerRuntime error 1\n" + "06 at 0007:0021.\n");
  EXPECT_EQ(RowOfTextBeforeCursor(box, "not there"), 0);
}

TEST(TerminalRenderer, SmallTerminalNoticeSaysBothSizes) {
  const TerminalCaps caps = Xterm256();
  TerminalPicture shown;
  const std::string notice = RenderSmallNotice(caps, 60, 20, shown);
  EXPECT_NE(notice.find("60x20"), std::string::npos);
  EXPECT_NE(notice.find("80x24"), std::string::npos);
  // The notice has replaced the screen's text on the terminal, so the next frame must clear and
  // draw everything.
  EXPECT_TRUE(shown.notice);
  TextScreen screen;
  const std::string frame = RenderFrame(caps, 80, 25, shown, screen);
  EXPECT_EQ(frame.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << "the screen comes back whole";
}

}  // namespace
}  // namespace vortan
