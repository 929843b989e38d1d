/*
 * Turns a change in the text screen model into the escape sequences that make the terminal match
 * it. RenderFrame compares the visible model cells with the TerminalPicture, writes those that
 * differ and updates the picture while it appends bytes, so its helpers can leave out a cursor
 * move, attribute change or character set switch already in effect. The picture is therefore right
 * only if the returned bytes all reach the terminal, in order. RenderSmallNotice clears the
 * picture and marks it, which makes the next RenderFrame repaint everything. ShellLines and
 * RowOfTextBeforeCursor read the model and leave the picture alone.
 */
#include "terminal/terminal_renderer.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/cp437.h"

// term.h defines macros named after terminfo capabilities.
#undef lines
#undef columns

namespace vortan {
namespace {

// The xterm 256-colour palette entries nearest the VGA text colours (the 6x6x6 cube and the
// grey ramp are the same in xterm, tmux and libvterm).
constexpr int kVga256[16] = {16, 19, 34, 37, 124, 127, 130, 248,
                             240, 63, 83, 87, 203, 207, 227, 231};
// Text-mode colour numbers (blue is 1, red 4) to ANSI colour numbers (red is 1, blue 4).
constexpr int kVgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Without the padding ("$<5>") of descriptions made for slow serial lines: terminals of
// today need none, and it is not for the terminal to read.
std::string WithoutPadding(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        // Stopping on the '>' is enough, as the loop's ++p steps past it: "ab$<5>c" gives "abc". A
        // "$<" with no '>' after it is copied as it stands.
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Terminfo(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr answers null for an absent capability and -1 for a name that is not a string
  // capability; both become the empty string that the rest of the code tests for.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

std::string Param(const std::string& cap, int a) {
  if (cap.empty()) return {};
  // tiparm returns a buffer that it reuses, so the text is copied into a string before another
  // call can overwrite it.
  const char* s = tiparm(cap.c_str(), a);
  return s == nullptr ? std::string() : WithoutPadding(s);
}

std::string Param(const std::string& cap, int a, int b) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s == nullptr ? std::string() : WithoutPadding(s);
}

// The line-drawing character (by its terminfo name) that stands for a code page 437
// character on a terminal without Unicode: double lines become single ones, dots bullets.
char AcsNameOf(std::uint8_t ch) {
  switch (ch) {
    case 0xC4: case 0xCD: return 'q';
    case 0xB3: case 0xBA: return 'x';
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return 'k';
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return 'm';
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return 'j';
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return 'n';
    case 0xB0: return 'h';
    case 0xB1: case 0xB2: return 'a';
    case 0xDB: return '0';
    case 0xF9: case 0xFA: case 0x07: return '~';
    case 0xF8: return 'f';
    case 0xF1: return 'g';
    case 0xF3: return 'y';
    case 0xF2: return 'z';
    case 0x04: return '`';
    default: return 0;
  }
}

// The character that draws a line-drawing name on this terminal; 0 when it has none.
char AcsCharacter(const TerminalCaps& caps, std::uint8_t ch) {
  if (caps.utf8 || caps.smacs.empty()) return 0;
  const char name = AcsNameOf(ch);
  if (name == 0) return 0;
  // The pairs are searched by their first character; with "qqxx", name 'x' is found at i = 2 and
  // answered by the character at 3. The bound i + 1 ignores an odd character at the end.
  for (std::size_t i = 0; i + 1 < caps.acsc.size(); i += 2)
    if (caps.acsc[i] == name) return caps.acsc[i + 1];
  return 0;
}

// A plain stand-in for a character the locale cannot show.
char Substitute(std::uint8_t ch) {
  // Goes through the line-drawing names so that both tables agree on what a character looks like:
  // 0xCD has the name 'q' and becomes '-', 0xDB has '0' and becomes '#'.
  switch (AcsNameOf(ch)) {
    case 'q': return '-';
    case 'x': return '|';
    case 'l': case 'k': case 'm': case 'j': case 't': case 'u': case 'w': case 'v': case 'n':
      return '+';
    case '~': return '.';
    case 'h': case 'a': case '0': return '#';
    default: return '?';
  }
}

// Starts from sgr0 so that the result does not depend on the attributes in effect before; blink,
// bold and colours must follow it or it would undo them. Attribute 0x1E is foreground 14 on
// background 1: palette entries 227 and 19 with 256 colours, 11 (3 + 8) and 4 with 16, bold with 3
// and 4 with 8.
std::string AttributeText(const TerminalCaps& caps, std::uint8_t attr) {
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  std::string out = caps.sgr0;
  if ((attr & 0x80) != 0) out += caps.blink;
  if (caps.colours >= 256) {
    out += Param(caps.setaf, kVga256[foreground]);
    out += Param(caps.setab, kVga256[background]);
  } else if (caps.colours >= 16) {
    out += Param(caps.setaf, kVgaToAnsi[foreground & 7] + (foreground & 8));
    out += Param(caps.setab, kVgaToAnsi[background]);
  } else if (caps.colours >= 8) {
    if (foreground >= 8) out += caps.bold;
    out += Param(caps.setaf, kVgaToAnsi[foreground & 7]);
    out += Param(caps.setab, kVgaToAnsi[background]);
  } else {
    if (foreground >= 8) out += caps.bold;
    // Without colours only black on a non-black background, such as 0x70, is shown reversed; other
    // backgrounds are dropped.
    if (background != 0 && foreground == 0) out += caps.reverse;
  }
  return out;
}

void MoveTo(const TerminalCaps& caps, TerminalPicture& shown, std::string& out, int column, int row) {
  if (shown.cursorColumn == column && shown.cursorRow == row) return;
  // The cup capability takes the row first and counts from 0, while the picture counts from 1:
  // column 5, row 2 is sent as (1, 4).
  out += Param(caps.cup, row - 1, column - 1);
  shown.cursorColumn = column;
  shown.cursorRow = row;
}

void ClearAll(const TerminalCaps& caps, TerminalPicture& shown, std::string& out) {
  // This must come before the picture is reset below, which forgets that the line-drawing set was
  // selected.
  if (shown.inAcs) out += caps.rmacs;
  // Attributes are reset before the clear because some terminals fill erased cells with the
  // current background colour.
  out += caps.sgr0;
  out += caps.clear;
  // The reset also drops valid and notice and makes attributes and cursor visibility unknown, so a
  // caller that needs one of the flags sets it afterwards.
  shown = TerminalPicture{};
  shown.cursorColumn = shown.cursorRow = 1;
}

void SetCursorVisibility(const TerminalCaps& caps, TerminalPicture& shown, std::string& out,
                         bool visible) {
  const int v = visible ? 1 : 0;
  // The unknown state -1 equals neither 0 nor 1, so the first call after a ClearAll sends its
  // sequence.
  if (shown.cursorVisible == v) return;
  out += visible ? caps.cnorm : caps.civis;
  shown.cursorVisible = v;
}

bool BoxCharacter(std::uint8_t ch) { return ch >= 0xB3 && ch <= 0xDA; }

}  // namespace

TerminalCaps CapabilitiesFromTerminfo(bool utf8) {
  TerminalCaps caps;
  caps.cup = Terminfo("cup");
  caps.clear = Terminfo("clear");
  caps.sgr0 = Terminfo("sgr0");
  caps.bold = Terminfo("bold");
  caps.blink = Terminfo("blink");
  caps.reverse = Terminfo("rev");
  caps.setaf = Terminfo("setaf");
  caps.setab = Terminfo("setab");
  caps.smacs = Terminfo("smacs");
  caps.rmacs = Terminfo("rmacs");
  caps.enacs = Terminfo("enacs");
  caps.acsc = Terminfo("acsc");
  caps.civis = Terminfo("civis");
  caps.cnorm = Terminfo("cnorm");
  caps.smcup = Terminfo("smcup");
  caps.rmcup = Terminfo("rmcup");
  const int colours = tigetnum("colors");
  // A negative answer from tigetnum also falls below 8. Fewer than 8 colours, or a missing setaf
  // or setab, selects the bold and reverse branch of AttributeText.
  caps.colours = caps.setaf.empty() || caps.setab.empty() || colours < 8 ? 0 : colours;
  // tigetflag gives -1 for a name that is not a boolean capability, hence the test for more than 0
  // and not for non-zero.
  caps.autoMargin = tigetflag("am") > 0;
  caps.lateWrap = tigetflag("xenl") > 0;
  caps.utf8 = utf8;
  return caps;
}

int TerminalRowOf(int row, int terminalRows) {
  if (terminalRows >= kScreenRows) return row;
  // Any count below 25 takes this path, so the mapping fits only a terminal that passes
  // TerminalLargeEnough.
  if (row < kScreenRows - 1) return row;
  return row == kScreenRows ? kScreenRows - 1 : 0;
}

bool TerminalLargeEnough(int columns, int rows) {
  return columns >= kScreenColumns && rows >= kScreenRows - 1;
}

std::string CharacterText(const TerminalCaps& caps, std::uint8_t ch) {
  char32_t glyph = kCp437ToUnicode[ch];
  if (glyph == 0) glyph = U' ';
  std::string out;
  if (caps.utf8) {
    AppendUtf8(out, glyph);
    return out;
  }
  if (glyph < 0x7F) return std::string(1, static_cast<char>(glyph));
  char buffer[MB_LEN_MAX];
  std::mbstate_t state{};
  // The conversion follows the process's current LC_CTYPE locale. It starts from a fresh state, so
  // no character depends on the one before it.
  const std::size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(glyph), &state);
  if (n == static_cast<std::size_t>(-1) || n == 0) return std::string(1, Substitute(ch));
  return std::string(buffer, n);
}

std::string RenderFrame(const TerminalCaps& caps, int terminalColumns, int terminalRows,
                        TerminalPicture& shown, const TextScreen& screen) {
  std::string out;
  out.reserve(shown.valid ? 256 : 16384);
  // Decided before ClearAll, which resets both flags.
  const bool repaint = !shown.valid || shown.notice;
  if (repaint) ClearAll(caps, shown, out);
  // On a terminal that wraps at once after the last column, the bottom right cell would
  // scroll the screen: it is left alone there.
  const bool skipLastCell = caps.autoMargin && !caps.lateWrap;
  for (int row = 1; row <= kScreenRows; ++row) {
    const int terminalRow = TerminalRowOf(row, terminalRows);
    if (terminalRow == 0) continue;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      Cell& was = shown.cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
      if (!repaint && was == cell) continue;
      // Recorded even when the cell is skipped just below, so that the skipped corner does not
      // count as changed again in each later frame.
      was = cell;
      if (skipLastCell && terminalRow == terminalRows && column == terminalColumns) continue;
      // Sends nothing within a run of changed neighbours, since each character written leaves the
      // picture's cursor on the next column.
      MoveTo(caps, shown, out, column, terminalRow);
      if (shown.attr != cell.attr) {
        out += AttributeText(caps, cell.attr);
        shown.attr = cell.attr;
        shown.inAcs = false;  // sgr0 may also leave the line-drawing set
      }
      if (const char acs = AcsCharacter(caps, cell.ch); acs != 0) {
        if (!shown.inAcs) out += caps.smacs;
        shown.inAcs = true;
        out += acs;
      } else {
        if (shown.inAcs) out += caps.rmacs;
        shown.inAcs = false;
        out += CharacterText(caps, cell.ch);
      }
      // Past the last column the terminal's cursor is wherever its wrap rule puts it.
      shown.cursorColumn = column < terminalColumns ? column + 1 : 0;
    }
  }
  // No frame ends with the line-drawing set selected, so ordinary text that follows is not drawn
  // as lines.
  if (shown.inAcs) out += caps.rmacs;
  shown.inAcs = false;
  shown.valid = true;
  // The colours the next text will be written in, so that a key's echo costs its character.
  if (!out.empty() && shown.attr != screen.TextAttr()) {
    out += AttributeText(caps, screen.TextAttr());
    shown.attr = screen.TextAttr();
  }
  int cursorRow = TerminalRowOf(screen.CursorRow(), terminalRows);
  // A cursor on the bottom border that a 24-row terminal leaves out is put on the terminal's last
  // row.
  if (cursorRow == 0) cursorRow = terminalRows;
  // The cursor is placed after all drawing, because writing cells has moved it.
  MoveTo(caps, shown, out, screen.CursorColumn(), cursorRow);
  SetCursorVisibility(caps, shown, out, screen.CursorVisible());
  return out;
}

std::string RenderSmallNotice(const TerminalCaps& caps, int terminalColumns, int terminalRows,
                              TerminalPicture& shown) {
  std::string out;
  ClearAll(caps, shown, out);
  // Set after ClearAll, which would reset it. It makes RenderFrame repaint once the terminal has
  // grown.
  shown.notice = true;
  const std::string lines[] = {
      "Terminal pequeno demais: " + std::to_string(terminalColumns) + "x" +
          std::to_string(terminalRows) + ".",
      "O programa precisa de 80x24 ou mais.",
      "Aumente a janela para continuar.",
  };
  int row = 1;
  for (const std::string& line : lines) {
    for (std::size_t at = 0; at < line.size() && row <= terminalRows; ++row) {
      // Each line is cut into pieces of the terminal's width: the 36 characters of the second line
      // take two rows at 20 columns, 20 and 16. A width of at least 1 keeps the loop advancing,
      // and the texts are plain ASCII, so bytes equal columns.
      const std::size_t width = static_cast<std::size_t>(terminalColumns > 0 ? terminalColumns : 1);
      MoveTo(caps, shown, out, 1, row);
      out += line.substr(at, width);
      shown.cursorColumn = 0;
      at += width;
    }
  }
  SetCursorVisibility(caps, shown, out, false);
  return out;
}

int RowOfTextBeforeCursor(const TextScreen& screen, std::string_view text) {
  const int end = screen.CursorRow() - 1;
  const int left = screen.WindowLeft(), right = screen.WindowRight();
  std::string joined;
  // Works upwards from the row above the cursor, over at most nine rows, putting each row in front
  // of those already joined, so that a text wrapped over several rows is found whole.
  for (int row = end; row >= 1 && row >= end - 8; --row) {
    std::string part;
    for (int column = left; column <= right; ++column) {
      const std::uint8_t ch = screen.At(column, row).ch;
      const bool border = (column == 1 || column == kScreenColumns) && BoxCharacter(ch);
      part += static_cast<char>(border ? ' ' : ch);
    }
    joined = part + joined;
    const std::string_view trimmed = TrimmedRow(joined);
    // The joined rows must end with text, and the match must begin within the row just added. With
    // an 80-column window a 100-character message filling one row and 20 columns of the next
    // matches at offset 0 when its first row is added, and that row is returned.
    if (trimmed.size() >= text.size() && trimmed.compare(trimmed.size() - text.size(), text.size(), text) == 0 &&
        trimmed.size() - text.size() < part.size())
      return row;
  }
  return 0;
}

std::string ShellLines(const TerminalCaps& caps, const TextScreen& screen, int messageRow) {
  int first = 1, last = kScreenRows;
  if (messageRow > 0) {
    first = messageRow;
    last = screen.CursorRow();
  }
  std::vector<std::string> lines;
  for (int row = first; row <= last; ++row) {
    std::string bytes = screen.RowText(row);
    // Borders are blanked before trimming, otherwise the right border would keep the blanks in
    // front of it. The last index needs a row that is not empty.
    for (const std::size_t edge : {std::size_t{0}, bytes.size() - 1})
      if (BoxCharacter(static_cast<std::uint8_t>(bytes[edge]))) bytes[edge] = ' ';
    bytes.resize(TrimmedRow(bytes).size());
    std::string line;
    for (const char c : bytes) {
      const auto ch = static_cast<std::uint8_t>(c);
      line += ch == 0 ? std::string(1, ' ') : CharacterText(caps, ch);
    }
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace vortan
