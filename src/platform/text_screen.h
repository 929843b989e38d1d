#pragma once
// The 80x25 colour text screen as a model: every position, colour, window and scroll rule
// lives here, and front ends only present it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortan {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';     // code page 437
  std::uint8_t attr = 0x07;  // background << 4 | foreground
  bool operator==(const Cell&) const = default;
};

class TextScreen {
 public:
  TextScreen();

  // The text window, in screen columns and rows counted from 1. An invalid window is ignored.
  void Window(int x1, int y1, int x2, int y2);
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }

  void ClrScr();   // window to blanks in the current colours, cursor to its top left
  void DelLine();  // delete the cursor's line in the window; a blank line enters at the bottom
  void InsLine();
  /// The window's cells as they stand in earlier (the same window of an earlier copy of the
  /// screen); the cursor, colours and everything outside the window stay as they are.
  void RestoreWindow(const TextScreen& earlier);
  /// Blanks count cells in the current colours from window position (x, y) on, row after
  /// row as text wraps, up to the window's last cell: nothing scrolls, the cursor stays.
  void ClearCells(int x, int y, std::size_t count);
  /// Cursor in window-relative coordinates from 1; a position outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const { return cursorX_ - left_ + 1; }
  int WhereY() const { return cursorY_ - top_ + 1; }
  int CursorColumn() const { return cursorX_; }  // screen coordinates
  int CursorRow() const { return cursorY_; }

  void TextColor(int colour);       // 0..15 (a value with bit 7 set blinks)
  void TextBackground(int colour);  // 0..7
  std::uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(std::uint8_t attr) { attr_ = attr; }

  /// Writes code page 437 text at the cursor: BEL rings, BS moves back one column within the
  /// window, CR goes to the window's first column, LF goes down a line; writing past the
  /// window's right edge wraps, and going past its bottom scrolls the window up.
  void Write(std::string_view text);
  void WriteChar(std::uint8_t ch);
  /// GotoXY(x, y), then Write(text); short texts of plain characters that fit on the row
  /// take a shortcut.
  void WriteAt(int x, int y, std::string_view text) {
    const int column = left_ + x - 1;
    const int row = top_ + y - 1;
    const auto count = static_cast<int>(text.size());
    // Left of the window's right edge nothing wraps; control codes take the long way.
    if (x >= 1 && y >= 1 && row <= bottom_ && count <= kScreenColumns &&
        column + count <= right_ && Plain(text)) {
      Cell* cells = cells_[static_cast<std::size_t>(row - 1)].data() + (column - 1);
      const std::uint8_t attr = attr_;
      for (const char c : text) *cells++ = Cell{static_cast<std::uint8_t>(c), attr};
      cursorX_ = column + count;
      cursorY_ = row;
      ++version_;
      return;
    }
    GotoXY(x, y);
    Write(text);
  }

  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }
  /// Row's characters as code page 437 bytes (80 of them).
  std::string RowText(int row) const;
  unsigned BellCount() const { return bells_; }

  /// Cursor shape: 0x2000 hides it, 0x0607 is the normal underline.
  void SetCursorShape(std::uint16_t shape) {
    cursorShape_ = shape;
    ++version_;
  }
  std::uint16_t CursorShape() const { return cursorShape_; }
  bool CursorVisible() const { return (cursorShape_ & 0x2000) == 0; }

  /// Bumped on every change, so a front end can tell whether there is anything to present.
  std::uint64_t Version() const { return version_; }

  /// No BEL, BS, LF or CR in text.
  static bool Plain(std::string_view text) {
    constexpr std::uint32_t kControls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
    bool plain = true;
    for (const char c : text) {
      const auto ch = static_cast<std::uint8_t>(c);
      plain = plain && (ch > 13 || ((kControls >> ch) & 1u) == 0);
    }
    return plain;
  }

 private:
  void ScrollUp();
  void NewLine();
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  int cursorX_ = 1, cursorY_ = 1;
  std::uint8_t attr_ = 0x07;
  std::uint16_t cursorShape_ = 0x0607;
  unsigned bells_ = 0;
  std::uint64_t version_ = 0;
};

}  // namespace vortan
