/*
 * Changes the cells, cursor and colours of the text screen model within its current window.
 * Window, cursor and cell coordinates count from 1 across the whole screen, while the array counts
 * from 0, hence the - 1 in each index. Text goes through Write, which stores plain runs itself and
 * leaves control codes and the window's last column to WriteChar, and that calls NewLine and, on
 * the bottom row, ScrollUp. The cursor never leaves the window, and the line and scroll loops rely
 * on this.
 */
#include "platform/text_screen.h"

namespace vortan {

TextScreen::TextScreen() = default;

void TextScreen::Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  left_ = x1;
  top_ = y1;
  right_ = x2;
  bottom_ = y2;
  cursorX_ = left_;
  cursorY_ = top_;
  ++version_;
}

void TextScreen::ClrScr() {
  for (int y = top_; y <= bottom_; ++y)
    for (int x = left_; x <= right_; ++x) cells_[y - 1][x - 1] = Cell{' ', attr_};
  cursorX_ = left_;
  cursorY_ = top_;
  ++version_;
}

void TextScreen::DelLine() {
  // Top to bottom, so each row is read before it is overwritten; cells_[y] is the row below screen
  // row y.
  for (int y = cursorY_; y < bottom_; ++y)
    for (int x = left_; x <= right_; ++x) cells_[y - 1][x - 1] = cells_[y][x - 1];
  for (int x = left_; x <= right_; ++x) cells_[bottom_ - 1][x - 1] = Cell{' ', attr_};
  ++version_;
}

void TextScreen::InsLine() {
  // Bottom to top: the other way round, the cursor's row would be copied into every row below it.
  for (int y = bottom_; y > cursorY_; --y)
    for (int x = left_; x <= right_; ++x) cells_[y - 1][x - 1] = cells_[y - 2][x - 1];
  for (int x = left_; x <= right_; ++x) cells_[cursorY_ - 1][x - 1] = Cell{' ', attr_};
  ++version_;
}

void TextScreen::RestoreWindow(const TextScreen& earlier) {
  for (int y = top_; y <= bottom_; ++y)
    for (int x = left_; x <= right_; ++x) cells_[y - 1][x - 1] = earlier.cells_[y - 1][x - 1];
  ++version_;
}

void TextScreen::ClearCells(int x, int y, std::size_t count) {
  int column = left_ + x - 1;
  int row = top_ + y - 1;
  if (x < 1 || y < 1 || column > right_ || row > bottom_) return;
  for (; count > 0 && row <= bottom_; --count) {
    cells_[row - 1][column - 1] = Cell{' ', attr_};
    // In a window of columns 1 to 80, x = 79 and count = 4 blank columns 79 and 80, then 1 and 2
    // of the next row.
    if (++column > right_) {
      column = left_;
      ++row;
    }
  }
  ++version_;
}

void TextScreen::GotoXY(int x, int y) {
  const int column = left_ + x - 1;
  const int row = top_ + y - 1;
  if (x < 1 || y < 1 || column > right_ || row > bottom_) return;
  cursorX_ = column;
  cursorY_ = row;
  ++version_;
}

void TextScreen::TextColor(int colour) {
  // Bits 0-3 are the foreground; any higher value blinks.
  const int blink = (colour & ~0x0F) != 0 ? 0x80 : 0;
  // Keeps the background bits: attribute 0x17 with colour 0x8E gives 0x10 | 0x0E | 0x80 = 0x9E.
  // The version stays, since no cell changes yet.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x0F) | blink);
}

void TextScreen::TextBackground(int colour) {
  // 0x8F keeps blink and foreground; a colour above 7 loses its higher bits, so 9 acts as 1.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextScreen::Write(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of characters that are not control codes and stay left of the window's right
    // edge: the common case, with nothing to wrap or scroll. (Kept in locals: the cells are
    // bytes, which the compiler would otherwise take to overlap the cursor.)
    const int row = cursorY_ - 1;
    const std::uint8_t attr = attr_;
    int x = cursorX_;
    const int right = right_;
    Cell* cells = cells_[static_cast<std::size_t>(row)].data();
    for (; i < text.size() && x < right; ++i, ++x) {
      const auto ch = static_cast<std::uint8_t>(text[i]);
      if (ch == 7 || ch == 8 || ch == 10 || ch == 13) break;
      cells[x - 1] = Cell{ch, attr};
    }
    // WriteChar works from the member cursor, so the local column must be stored first.
    cursorX_ = x;
    if (i < text.size()) WriteChar(static_cast<std::uint8_t>(text[i++]));
  }
  ++version_;
}

void TextScreen::WriteChar(std::uint8_t ch) {
  switch (ch) {
    case 7:
      ++bells_;
      break;
    case 8:
      if (cursorX_ > left_) --cursorX_;
      break;
    case 10:
      NewLine();
      break;
    case 13:
      cursorX_ = left_;
      break;
    default:
      cells_[cursorY_ - 1][cursorX_ - 1] = Cell{ch, attr_};
      // The wrap comes at once, not with the next character: filling the window's bottom right
      // cell already scrolls it.
      if (++cursorX_ > right_) {
        cursorX_ = left_;
        NewLine();
      }
      break;
  }
  ++version_;
}

std::string TextScreen::RowText(int row) const {
  std::string text(kScreenColumns, ' ');
  for (int x = 0; x < kScreenColumns; ++x) text[x] = static_cast<char>(cells_[row - 1][x].ch);
  return text;
}

// Leaves the version alone; WriteChar, which gets here through NewLine, bumps it.
void TextScreen::ScrollUp() {
  for (int y = top_; y < bottom_; ++y)
    for (int x = left_; x <= right_; ++x) cells_[y - 1][x - 1] = cells_[y][x - 1];
  for (int x = left_; x <= right_; ++x) cells_[bottom_ - 1][x - 1] = Cell{' ', attr_};
}

void TextScreen::NewLine() {
  if (cursorY_ < bottom_)
    ++cursorY_;
  else
    ScrollUp();
}

}  // namespace vortan
