#pragma once
// The bytes that bring a terminal from one picture of the text screen model to the next: a
// pure function of the terminal's capabilities, its size, what it shows and the new model,
// so that every frame goes out in one write and a unit test can read the bytes back.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_screen.h"

namespace vortan {

/// What the renderer needs of a terminal, from its terminfo description. Empty strings are
/// capabilities the terminal lacks.
struct TerminalCaps {
  std::string cup;          // cursor to row, column (a tparm string)
  std::string clear;        // clear the screen, cursor home
  std::string sgr0, bold, blink, reverse;
  std::string setaf, setab;  // colours (tparm strings)
  std::string smacs, rmacs, enacs;  // the line-drawing set
  std::string acsc;          // pairs: line-drawing name, character that draws it
  std::string civis, cnorm;  // cursor hidden, shown
  std::string smcup, rmcup;  // alternate screen in, out
  int colours = 0;           // 0: none
  bool autoMargin = false;   // am: writing the last column wraps
  bool lateWrap = false;     // xenl: ... only at the next character
  bool utf8 = true;          // the locale's character set is UTF-8
};

/// Looks the capabilities up in the terminfo entry set up last (setupterm). utf8 is the
/// locale's character set.
TerminalCaps CapabilitiesFromTerminfo(bool utf8);

/// What the terminal shows, as the renderer last left it.
struct TerminalPicture {
  std::array<Cell, kScreenColumns * kScreenRows> cells{};
  bool valid = false;        // false: unknown (start, resize), the next frame repaints all
  int cursorColumn = 0;      // the terminal's cursor, 1-based; 0: unknown
  int cursorRow = 0;
  int cursorVisible = -1;    // -1 unknown
  std::uint8_t attr = 0xFF;  // the attributes in effect; 0xFF unknown
  bool inAcs = false;        // the line-drawing set is selected
  bool notice = false;       // the too-small notice is up instead of the screen
};

/// The terminal row that shows model row `row`, given the terminal's rows: every row at 25
/// rows or more; at 24 rows the box's bottom border (row 24) is left out and row 25 is shown
/// on row 24. 0: not shown.
int TerminalRowOf(int row, int terminalRows);
/// The terminal is large enough to show the screen (80x24 or more).
bool TerminalLargeEnough(int columns, int rows);

/// Brings the terminal of the given size from `shown` to `screen` (a full repaint when shown
/// is not valid) and updates shown. The result is one frame's bytes.
std::string RenderFrame(const TerminalCaps& caps, int terminalColumns, int terminalRows,
                        TerminalPicture& shown, const TextScreen& screen);
/// The notice shown while the terminal is smaller than 80x24, in place of the screen.
std::string RenderSmallNotice(const TerminalCaps& caps, int terminalColumns, int terminalRows,
                              TerminalPicture& shown);

/// The text of one code page 437 character as the terminal is to receive it outside the
/// line-drawing set: UTF-8, or the locale's multibyte form, or a plain substitute.
std::string CharacterText(const TerminalCaps& caps, std::uint8_t ch);

/// The lines that stay in the shell after the run (each ended by '\n'), from the last screen:
/// after a normal end or a cancel its rows down to the last that is not blank; after a
/// run-time error or a break (messageRow: the row where the message or "^C" began) the rows
/// from messageRow down to the cursor's. The box's border columns are blanked, trailing blanks
/// and blank rows at the end are left out. In the terminal's character set, no line-drawing.
std::string ShellLines(const TerminalCaps& caps, const TextScreen& screen, int messageRow);
/// The row where text (code page 437) written last, up to the cursor, began; 0 when the
/// screen above the cursor does not end with it.
int RowOfTextBeforeCursor(const TextScreen& screen, std::string_view text);

}  // namespace vortan
