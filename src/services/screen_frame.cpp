/*
 * Draws the double-lined frame with its header panel and handles the bottom line, row 25, below
 * it. Positions count from the top left of the whole screen, so the drawing functions open the
 * full window before placing text. A title stays until something replaces it, while a message is
 * removed after one second. WaitKey shows its prompt as a title and removes the line once a key
 * has come.
 */
#include "services/screen_frame.h"

#include <string>

#include "platform/console.h"

namespace vortan {

namespace {

constexpr char kDot = static_cast<char>(250);
const std::string kHorizontal(1, static_cast<char>(205));
const std::string kVertical(1, static_cast<char>(186));

std::string Dots(int n) { return std::string(static_cast<std::size_t>(n), kDot); }

void StandingColours(Console& c) {
  c.TextBackground(kBlue);
  c.TextColor(kLightCyan);
}

}  // namespace

void FullScreenWindow() { TheConsole().Window(1, 1, 80, 25); }

void SetCursorShape(std::uint16_t shape) { TheConsole().SetCursorShape(shape); }

void DrawHeaderPanel(std::string_view fileName, std::string_view projectCode,
                     std::string_view frameCode) {
  Console& c = TheConsole();
  FullScreenWindow();
  c.TextBackground(kBlue);
  c.ClrScr();

  c.TextColor(kLightCyan);
  c.GotoXY(23, 2);
  c.Write("ARQUIVO:" + Dots(10) + "|");
  c.GotoXY(47, 2);
  c.Write("PORTICO:" + Dots(11) + ":");
  c.GotoXY(67, 2);
  c.Write("PROJ.:" + Dots(6) + ":");

  // Values are placed by their length, so a long one runs left over its own label; a
  // position outside the screen is ignored and the text goes on from the cursor.
  c.TextColor(kYellow);
  // The opening quote moves with the length so that the closing one lands in column 40, on the
  // last dot: "REP" starts at 39 - 3 = 36. The two codes below likewise end just before their
  // colons, in columns 65 and 78.
  c.GotoXY(39 - static_cast<int>(fileName.size()), 2);
  c.Write("\"" + std::string(fileName) + "\"");
  c.GotoXY(66 - static_cast<int>(frameCode.size()), 2);
  c.Write(frameCode);
  c.GotoXY(79 - static_cast<int>(projectCode.size()), 2);
  c.Write(projectCode);

  c.TextColor(kLightCyan);
  std::string line;
  // 79 characters from column 2 reach column 80. The order matters: the sides then overwrite the
  // ends of rows 3 and 24, and the corner and joint characters go last, over both.
  for (int i = 0; i < 79; ++i) line += kHorizontal;
  for (int row : {1, 3, 24}) {
    c.GotoXY(2, row);
    c.Write(line);
  }
  for (int row = 2; row <= 24; ++row) {
    c.GotoXY(1, row);
    c.Write(kVertical);
    c.GotoXY(80, row);
    c.Write(kVertical);
  }
  const struct {
    int column, row;
    unsigned char ch;
  } corners[] = {{1, 1, 201}, {1, 3, 204}, {1, 24, 200}, {80, 1, 187}, {80, 3, 185}, {80, 24, 188}};
  for (const auto& corner : corners) {
    c.GotoXY(corner.column, corner.row);
    c.Write(std::string(1, static_cast<char>(corner.ch)));
  }
}

void ShowTitle(std::string_view text) {
  Console& c = TheConsole();
  c.TextBackground(kRed);
  c.TextColor(kWhite);
  // The window is narrowed to row 25 so that ClrScr paints only that row red and leaves the frame
  // alone.
  c.Window(1, 25, 80, 25);
  c.ClrScr();
  FullScreenWindow();
  c.GotoXY(39 - static_cast<int>(text.size() / 2), 25);
  c.Write(text);
  StandingColours(c);
}

void ShowMessage(std::string_view text) {
  Console& c = TheConsole();
  FullScreenWindow();
  c.TextColor(kWhite);
  c.TextBackground(kRed);
  c.GotoXY(40 - static_cast<int>(text.size() / 2), 25);
  SetCursorShape(kCursorHidden);
  c.Write(text);
  StandingColours(c);
  c.Delay(1000);
  // DelLine removes the line the cursor is on, which is still row 25 after the text was written.
  // Moving the cursor before this call would take out a row of the frame instead.
  c.DelLine();
  FullScreenWindow();
  SetCursorShape(kCursorNormal);
}

std::uint8_t WaitKey(std::string_view prompt) {
  Console& c = TheConsole();
  // The cursor is hidden before the prompt appears and comes back only after the key, so it does
  // not show during the wait.
  SetCursorShape(kCursorHidden);
  ShowTitle(prompt);
  std::uint8_t key = c.ReadKey();
  c.DelLine();
  SetCursorShape(kCursorNormal);
  return key;
}

}  // namespace vortan
