#include "services/screen_frame.h"

#include <gtest/gtest.h>

#include "support/console_fixture.h"

namespace vortan {
namespace {

// The high half of an attribute is the background and the low half the foreground: 0x1B is blue
// (1) under light cyan (11).
constexpr std::uint8_t kStanding = 0x1B;  // light cyan on blue
constexpr std::uint8_t kValue = 0x1E;     // yellow on blue
constexpr std::uint8_t kBottom = 0x4F;    // white on red

using Frame = testing::ConsoleTest;

TEST_F(Frame, HeaderPanelDrawsBoxLabelsAndValues) {
  DrawHeaderPanel("PORT1", "P-12", "FR-A");
  const TextScreen& s = console.Screen();
  EXPECT_EQ(s.At(1, 1).ch, 201);
  EXPECT_EQ(s.At(80, 1).ch, 187);
  EXPECT_EQ(s.At(1, 3).ch, 204);
  EXPECT_EQ(s.At(80, 3).ch, 185);
  EXPECT_EQ(s.At(1, 24).ch, 200);
  EXPECT_EQ(s.At(80, 24).ch, 188);
  for (int column = 2; column <= 79; ++column)
    for (int row : {1, 3, 24}) ASSERT_EQ(s.At(column, row).ch, 205) << column << "," << row;
  for (int row = 4; row <= 23; ++row) {
    EXPECT_EQ(s.At(1, row).ch, 186);
    EXPECT_EQ(s.At(80, row).ch, 186);
    EXPECT_EQ(Text(2, row, 78), std::string(78, ' '));
  }
  EXPECT_EQ(Attr(1, 1), kStanding);

  const std::string dots10(10, static_cast<char>(250));
  EXPECT_EQ(Text(23, 2, 8), "ARQUIVO:");
  EXPECT_EQ(Text(41, 2, 1), "|");
  EXPECT_EQ(Text(47, 2, 8), "PORTICO:");
  EXPECT_EQ(Text(66, 2, 1), ":");
  EXPECT_EQ(Text(67, 2, 6), "PROJ.:");
  EXPECT_EQ(Text(2, 2, 21), std::string(21, ' '));
  EXPECT_EQ(Text(42, 2, 5), std::string(5, ' '));
  EXPECT_EQ(Attr(23, 2), kStanding);

  // Quotes end in column 40; codes end in columns 65 and 78.
  EXPECT_EQ(Text(34, 2, 7), "\"PORT1\"");
  // The quoted name takes 7 columns and ends at 40, so it starts at 34 and leaves dots in 31 to
  // 33.
  EXPECT_EQ(Text(31, 2, 3), std::string(3, static_cast<char>(250)));
  EXPECT_EQ(Text(62, 2, 4), "FR-A");
  EXPECT_EQ(Text(75, 2, 4), "P-12");
  for (int column : {34, 40, 62, 65, 75, 78}) EXPECT_EQ(Attr(column, 2), kValue) << column;
  EXPECT_EQ(Attr(61, 2), kStanding);

  EXPECT_EQ(Text(1, 25, 80), std::string(80, ' '));
  // Only the background half is compared; the row is blank, so its foreground does not show.
  EXPECT_EQ(Attr(1, 25) >> 4, kBlue);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.TextAttr(), kStanding);
}

TEST_F(Frame, HeaderPanelValuePlacementByLength) {
  struct Case {
    // With its quotes a name of n letters takes n + 2 columns ending at 40: 3 letters start at 36,
    // and 8 fill the field from 31. The project ends at 78, so 7 characters start at 72.
    std::string file, project;
    int quoteColumn, projectColumn;
  } cases[] = {{"", "", 39, 79}, {"ABC", "1234567", 36, 72}, {"ABCDEFGH", "12345678", 31, 71}};
  for (const Case& c : cases) {
    DrawHeaderPanel(c.file, c.project, "");
    EXPECT_EQ(Text(c.quoteColumn, 2, 1), "\"") << c.file;
    EXPECT_EQ(Text(40, 2, 1), "\"") << c.file;
    if (!c.project.empty()) {
      EXPECT_EQ(Text(c.projectColumn, 2, 8).substr(0, c.project.size()), c.project);
    }
  }
  // A three-letter name leaves five dots visible between the label and its quote.
  DrawHeaderPanel("ABC", "", "");
  EXPECT_EQ(Text(31, 2, 5), std::string(5, static_cast<char>(250)));
  EXPECT_EQ(Text(36, 2, 1), "\"");
}

TEST_F(Frame, OverlongFileNameIsCoveredByTheBox) {
  // With quotes this is 41 characters, too many to end at column 40 within the row, yet the right
  // border and the whole third row must come out intact.
  DrawHeaderPanel(std::string(39, 'N'), "", "");
  EXPECT_EQ(console.Screen().At(80, 2).ch, 186);
  EXPECT_EQ(console.Screen().At(1, 3).ch, 204);
  for (int column = 2; column <= 79; ++column) ASSERT_EQ(console.Screen().At(column, 3).ch, 205);
}

TEST_F(Frame, TitleIsCentredOnARedBottomLine) {
  DrawHeaderPanel("", " ", " ");
  ShowTitle(" LENDO ");
  EXPECT_EQ(Text(36, 25, 7), " LENDO ");
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(Attr(column, 25), kBottom) << column;
  // The 7 characters occupy columns 36 to 42, so the cursor rests just after them.
  EXPECT_EQ(console.Screen().CursorColumn(), 43);
  EXPECT_EQ(console.Screen().TextAttr(), kStanding);
  EXPECT_EQ(console.Screen().WindowTop(), 1);
  EXPECT_EQ(console.Screen().WindowBottom(), 25);
}

TEST_F(Frame, MessageOverwritesTheTitleForOneSecondThenTheLineIsBlank) {
  ShowTitle(" TECLE APENAS <ENTER> PARA CANCELAR ");
  const std::string message = " O ARQUIVO XY.DAT NAO E ";  // 24 characters
  ASSERT_EQ(message.size(), 24u);
  // The title covers columns 21 to 56 and the message only 28 to 51, so both ends of the title
  // remain visible.
  ShowMessage(message);
  ASSERT_EQ(frontend.sleeps, std::vector<int>{1000});
  const TextScreen& during = frontend.pauses.at(0);
  EXPECT_EQ(during.RowText(25).substr(27, 24), message);
  EXPECT_EQ(during.At(28, 25).attr, kBottom);
  EXPECT_EQ(during.RowText(25).substr(20, 6), " TECLE");  // the title stays around it
  EXPECT_FALSE(during.CursorVisible());
  EXPECT_EQ(console.Screen().RowText(25), std::string(80, ' '));
  EXPECT_EQ(console.Screen().At(1, 25).attr, kStanding);
  EXPECT_TRUE(console.Screen().CursorVisible());
  EXPECT_EQ(console.Screen().CursorShape(), kCursorNormal);
}

TEST_F(Frame, WaitKeyReturnsTheKeyAndClearsTheBottomLine) {
  frontend.Type("s").PressExtended(scan::F1);
  EXPECT_EQ(WaitKey(" DADOS OK ? <S/N> "), 's');
  EXPECT_EQ(Text(1, 25, 80), std::string(80, ' '));
  EXPECT_EQ(Attr(1, 25), kStanding);
  EXPECT_EQ(console.Screen().CursorShape(), kCursorNormal);
  // The second key is F1, which has no character, so the result is 0.
  EXPECT_EQ(WaitKey(" DADOS OK ? <S/N> "), 0);
  // The prompt was on the bottom line while the key was awaited.
  ASSERT_EQ(frontend.snapshots.size(), 2u);
  EXPECT_EQ(frontend.snapshots[0].RowText(25).substr(29, 18), " DADOS OK ? <S/N> ");
  EXPECT_EQ(frontend.snapshots[0].At(1, 25).attr, kBottom);
  EXPECT_FALSE(frontend.snapshots[0].CursorVisible());
}

}  // namespace
}  // namespace vortan
