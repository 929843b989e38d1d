/*
 * Tests the opening screen at two levels. The picture tests draw it straight into a Framebuffer
 * and measure where the ink of palette entry 1 lies, while the OpeningScreen tests run
 * ShowOpeningScreen on a Console over a scripted front end. That front end records pauses, prompt
 * states and the end of graphics, and decides when a key arrives, which is what ends the blinking.
 * ClockAt pins the date and time throughout, since both are part of the picture.
 */
#include "services/opening_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/framebuffer.h"
#include "support/png_writer.h"
#include "platform/scripted_frontend.h"
#include "services/configuration.h"
#include "support/console_fixture.h"
#include "support/ink_box.h"

namespace vortan {
namespace {

constexpr std::string_view kModule = "MODULO DE COMBINACOES";
constexpr std::string_view kVersion = "VERSAO 3.0";
constexpr Rgb kCyan{0, 170, 170}, kDarkGrey{85, 85, 85};

using testing::Box;

// Every text is drawn in palette entry 1.
Box InkBox(const Framebuffer& fb, int x1, int y1, int x2, int y2) {
  return testing::InkBox(fb, 1, x1, y1, x2, y2);
}

// Inside the frame's inner edge.
constexpr int kInnerLeft = 5, kInnerTop = 5, kInnerRight = 634, kInnerBottom = 474;

// Pins the clock for the lifetime of the object and then hands back an empty function, so that the
// next test does not inherit the time. Two of these must not overlap: the first one destroyed
// would release the clock for both.
class ClockAt {
 public:
  explicit ClockAt(DateTime t) {
    SetClockForTesting([t] { return t; });
  }
  ~ClockAt() { SetClockForTesting({}); }
};

// The clock is pinned by the member initializer, before the constructor body draws, so each test
// starts from the same finished picture without the prompt.
class OpeningPicture : public ::testing::Test {
 protected:
  OpeningPicture() : clock_(DateTime{2024, 3, 1, 9, 5, 3}) {
    DrawOpeningScreen(fb, kModule, kVersion);
  }
  ClockAt clock_;
  Framebuffer fb;
};

TEST_F(OpeningPicture, ThickFrameOnItsLinesInDarkGreyOnCyan) {
  // Across each edge at several places, corners included: three pixels centred on the line,
  // background on both sides.
  struct Across {
    int x, y, dx, dy;  // a point on the line, and the step across it
  };
  std::vector<Across> points;
  for (int x : {3, 4, 100, 319, 600, 636}) {
    points.push_back({x, 3, 0, 1});
    points.push_back({x, 476, 0, 1});
  }
  for (int y : {3, 5, 240, 470, 476}) {
    points.push_back({3, y, 1, 0});
    points.push_back({636, y, 1, 0});
  }
  // Tells whether a point must be background. Near a corner, two pixels across one edge can land
  // on the other edge: from (3,3) a step of 2 downwards gives (3,5), which belongs to the left
  // side, so it is neither outside nor inside and is not checked.
  auto offFrame = [](int x, int y) {
    const bool outside = x < 2 || y < 2 || x > 637 || y > 477;
    const bool inside = x >= kInnerLeft && x <= kInnerRight && y >= kInnerTop && y <= kInnerBottom;
    return outside || inside;
  };
  for (const Across& p : points) {
    for (int d = -1; d <= 1; ++d)
      EXPECT_EQ(fb.Pixel(p.x + d * p.dx, p.y + d * p.dy), 1) << p.x << "," << p.y << " " << d;
    for (int d : {-2, 2}) {
      const int x = p.x + d * p.dx, y = p.y + d * p.dy;
      if (offFrame(x, y)) {
        EXPECT_EQ(fb.Pixel(x, y), 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(fb.Pixel(2, 2), 1);  // closed corners
  EXPECT_EQ(fb.Pixel(637, 477), 1);
  EXPECT_EQ(fb.Pixel(1, 1), 0);
  EXPECT_EQ(fb.Pixel(638, 478), 0);

  // Pixel gives the palette entry and PixelRgb the colour behind it, so the palette needs checks
  // of its own.
  EXPECT_EQ(fb.PixelRgb(3, 3), kDarkGrey);
  EXPECT_EQ(fb.PixelRgb(0, 0), kCyan);
  EXPECT_EQ(fb.PixelRgb(320, 400), kCyan);
  // Only entry 1 is drawn, on the background.
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) ASSERT_LE(fb.Pixel(x, y), 1) << x << "," << y;
}

TEST_F(OpeningPicture, EachTextSitsOnItsPoint) {
  // Says which part of the ink must fall on x: its middle, its left edge or its right edge.
  enum Placement { Centred, Starts, Ends };
  struct Expected {
    const char* what;
    int x, y;
    Placement placement;
    // The date and the time share row 100, so each is searched for only in its own half, split
    // between 319 and 320.
    int x1, x2;  // where to look for its ink
  };
  const Expected texts[] = {
      {"institution", 319, 20, Centred, kInnerLeft, kInnerRight},
      {"department", 319, 60, Centred, kInnerLeft, kInnerRight},
      {"title 1", 319, 140, Centred, kInnerLeft, kInnerRight},
      {"title 2", 319, 160, Centred, kInnerLeft, kInnerRight},
      {"title 3", 319, 180, Centred, kInnerLeft, kInnerRight},
      {"module", 319, 220, Centred, kInnerLeft, kInnerRight},
      {"version", 319, 260, Centred, kInnerLeft, kInnerRight},
      {"date", 35, 100, Starts, kInnerLeft, 319},
      {"time", 604, 100, Ends, 320, kInnerRight},
      {"author", 319, 300, Centred, kInnerLeft, kInnerRight},
  };
  for (const Expected& t : texts) {
    // The band is 19 rows high. For the title line at 140 it covers 131 to 149, and the next
    // line's band starts at 151, so row 150 between them has to be blank.
    const Box ink = InkBox(fb, t.x1, t.y - 9, t.x2, t.y + 9);
    // An empty box has no meaningful edges, so the test stops here before measuring it.
    ASSERT_FALSE(ink.Empty()) << t.what;
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, t.y, 2) << t.what;
    const double reference = t.placement == Centred  ? (ink.left + ink.right) / 2.0
                             : t.placement == Starts ? ink.left
                                                     : ink.right;
    EXPECT_NEAR(reference, t.x, 2) << t.what;
    // Nothing of it lies outside its band: the texts, the title's lines too, stay apart.
    for (int y : {t.y - 10, t.y + 10})
      EXPECT_TRUE(InkBox(fb, t.x1, y, t.x2, y).Empty()) << t.what << " at row " << y;
  }
  // The prompt's band is empty until it blinks.
  EXPECT_TRUE(InkBox(fb, kInnerLeft, 455, kInnerRight, kInnerBottom).Empty());
  // Everything inside the frame: nothing between the frame and the screen's edge.
  EXPECT_TRUE(InkBox(fb, 0, 0, 639, 1).Empty());
  EXPECT_TRUE(InkBox(fb, 0, 478, 639, 479).Empty());
}

TEST_F(OpeningPicture, PromptFitsInsideTheFrameAndItsWipeLeavesNoTrace) {
  DrawEnterPrompt(fb, 1);
  const Box prompt = InkBox(fb, kInnerLeft, 440, kInnerRight, kInnerBottom);
  ASSERT_FALSE(prompt.Empty());
  EXPECT_NEAR((prompt.left + prompt.right) / 2.0, 319, 2);
  EXPECT_NEAR((prompt.top + prompt.bottom) / 2.0, 469, 2);
  EXPECT_LT(prompt.bottom, 475);  // the frame's inner edge
  // Row 474 is the last one inside the frame, which starts at 475, so this keeps one clear row
  // below the prompt.
  EXPECT_TRUE(InkBox(fb, kInnerLeft, 474, kInnerRight, 474).Empty());
  // The same call with 3 in place of 1 wipes the prompt. The loop below compares colours, not
  // entries, because the wiped pixels need only look like the background.
  DrawEnterPrompt(fb, 3);
  EXPECT_TRUE(InkBox(fb, kInnerLeft, 440, kInnerRight, kInnerBottom).Empty());
  for (int y = 440; y <= kInnerBottom; ++y)
    for (int x = kInnerLeft; x <= kInnerRight; ++x) ASSERT_EQ(fb.PixelRgb(x, y), kCyan);
}

TEST(OpeningPictureClock, DateAndTimeComeFromTheClockAndOnlyTheirBoxesChange) {
  // The clock is pinned only during the call and released on return, so the two draws do not
  // disturb each other.
  auto draw = [](DateTime t, Framebuffer& fb) {
    ClockAt clock(t);
    DrawOpeningScreen(fb, kModule, kVersion);
  };
  Framebuffer before, after;
  draw({1989, 9, 5, 9, 5, 3}, before);    // 05/09/89, 09:05:03
  draw({2000, 3, 1, 23, 59, 58}, after);  // 01/03/100, 23:59:58
  // Rows 91 to 109 are the band around the date's row, 100. "05/09/89" has 8 characters and
  // "01/03/100" has 9, so the right edges should lie 20 * 5 / 12, about 8.3 pixels, apart while
  // the left edges agree.
  const Box date89 = InkBox(before, kInnerLeft, 91, 319, 109);
  const Box date100 = InkBox(after, kInnerLeft, 91, 319, 109);
  // One digit more from 2000 on: the date grows to the right by a digit's advance.
  EXPECT_NEAR(date100.right - date89.right, 20 * 5 / 12.0, 2);
  EXPECT_NEAR(date100.left, date89.left, 1);
  bool timeChanged = false;
  for (int y = 0; y < kGraphicsHeight; ++y)
    for (int x = 0; x < kGraphicsWidth; ++x) {
      if (before.Pixel(x, y) == after.Pixel(x, y)) continue;
      ASSERT_TRUE(y >= 91 && y <= 109) << x << "," << y;
      // Without this, a time that never changed would pass, because the date alone makes pixels
      // differ.
      timeChanged |= x > 319;
    }
  EXPECT_TRUE(timeChanged);
}

TEST(OpeningPictureFiles, FontsInTheHomeDirectoryAreUsedFirst) {
  testing::ScratchDirectory home;
  // A triplex font whose every glyph is a full-height bar: the institution's line changes.
  std::string font;
  // Supplies one glyph line for each of the 96 characters from 32 to 127. Coordinates are letters,
  // so the bar from F (70) to [ (91) is 21 units high, which the check below expects as 21 * 3 / 6
  // = 10.5 pixels.
  for (int c = 32; c <= 127; ++c) font += "12345  3JZRFR[\n";
  home.Write("ROWMANT.JHF", font);
  ClockAt clock({2024, 3, 1, 9, 5, 3});
  // Only the first framebuffer is given the scratch directory; the second gets its fonts without
  // it, and the same clock serves both, so the font alone can make them differ.
  Framebuffer own(home.Path().string()), system;
  DrawOpeningScreen(own, kModule, kVersion);
  DrawOpeningScreen(system, kModule, kVersion);
  const Box bars = InkBox(own, kInnerLeft, 8, kInnerRight, 32);
  EXPECT_NEAR(bars.bottom - bars.top, 21 * 3 / 6.0, 1);
  int differ = 0;
  for (int x = kInnerLeft; x <= kInnerRight; ++x)
    for (int y = 8; y <= 32; ++y) differ += own.Pixel(x, y) != system.Pixel(x, y);
  EXPECT_GT(differ, 100);
}

// Writes docs/opening-screen.png when VORTAN_WRITE_DOCS=1 (with VORTAN_SOURCE_DIR, as ctest
// sets it).
TEST(OpeningPictureFiles, WritesTheDocumentationPicture) {
  const char* write = std::getenv("VORTAN_WRITE_DOCS");
  const char* source = std::getenv("VORTAN_SOURCE_DIR");
  // The null test must come before the std::string is built, which may not be done from a null
  // pointer. An ordinary run skips here and writes no picture.
  if (write == nullptr || std::string(write) != "1" || source == nullptr)
    GTEST_SKIP() << "set VORTAN_WRITE_DOCS=1 and VORTAN_SOURCE_DIR to write the picture";
  ClockAt clock({2024, 3, 1, 9, 5, 3});
  Framebuffer fb;
  DrawOpeningScreen(fb, kModule, kVersion);
  DrawEnterPrompt(fb, 1);
  EXPECT_TRUE(SavePng(fb, std::string(source) + "/docs/opening-screen.png"));
}

// A front end that can show pixels (or not), with a key that arrives after some pauses, and
// a record of the prompt as each graphics frame showed it.
class OpeningFrontend : public ScriptedFrontend {
 public:
  void Sleep(int milliseconds) override {
    ScriptedFrontend::Sleep(milliseconds);
    // Stores a copy, so what is drawn later does not alter the record of this pause. Nothing is
    // recorded until a screen has been set.
    if (screen) pauses.push_back(*screen);
  }
  bool SupportsGraphics() override { return graphics; }
  void PresentGraphics(const Framebuffer& fb) override {
    // These rows are blank in the picture without the prompt, so any ink here means that the
    // prompt is on.
    promptShown.push_back(!InkBox(fb, kInnerLeft, 455, kInnerRight, kInnerBottom).Empty());
    frameDrawn = fb.Pixel(3, 3) == 1 && fb.PixelRgb(320, 400) == kCyan;
  }
  void EndGraphics() override { ++graphicsEnded; }
  // Like a terminal, keys arrive through polls, unless the test says they are typed ahead.
  bool KeyTypedAhead() override { return typedAhead; }
  std::optional<Key> WaitForKey(int timeoutMs) override {
    // The late key is given only to a wait with a time limit, and only once enough sleeps have
    // passed. Resetting it delivers it a single time and lets ExpectKeyDropped see that it was
    // taken. Every other wait goes to the scripted keys.
    if (timeoutMs >= 0 && lateKey && sleeps.size() >= lateKeyAfterSleeps) {
      const Key key = *lateKey;
      lateKey.reset();
      return key;
    }
    return ScriptedFrontend::WaitForKey(timeoutMs);
  }

  const TextScreen* screen = nullptr;
  std::vector<TextScreen> pauses;  // the text screen at every pause
  bool graphics = false;
  bool typedAhead = false;
  std::optional<Key> lateKey;
  std::size_t lateKeyAfterSleeps = 0;
  std::vector<bool> promptShown;
  bool frameDrawn = false;
  int graphicsEnded = 0;
};

// The front end is declared before the console, whose constructor takes it. The pointer back to
// the console's screen can therefore be set only in the body. The destructor uninstalls the
// console before the members are destroyed.
class OpeningScreen : public ::testing::Test {
 protected:
  OpeningScreen() : clock_(DateTime{2000, 3, 1, 9, 5, 3}), console(front) {
    front.screen = &console.Screen();
    InstallConsole(&console);
  }
  ~OpeningScreen() override { InstallConsole(nullptr); }

  void KeyAfterPeriods(Key key, std::size_t periods) {
    front.lateKey = key;
    // A period is two pauses, one with the prompt on and one with it off, so 3 periods mean 6
    // sleeps.
    front.lateKeyAfterSleeps = 2 * periods;
  }
  // After the screen: the key is gone and nothing else is waiting.
  void ExpectKeyDropped() {
    // A key could linger in three places: not yet delivered, still in the script, or held by the
    // console.
    EXPECT_FALSE(front.lateKey);
    EXPECT_EQ(front.KeysLeft(), 0u);
    EXPECT_FALSE(console.KeyPressed());
  }
  void ExpectTextScreenCleared() {
    const TextScreen& s = console.Screen();
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        ASSERT_EQ(s.At(column, row), (Cell{' ', 0x07})) << column << "," << row;
    EXPECT_EQ(s.CursorColumn(), 1);
    EXPECT_EQ(s.CursorRow(), 1);
    EXPECT_EQ(s.TextAttr(), 0x07);
  }

  ClockAt clock_;
  OpeningFrontend front;
  Console console;
};

TEST_F(OpeningScreen, GraphicPromptBlinksEvery200MsUntilAKeyWhichIsDropped) {
  front.graphics = true;
  KeyAfterPeriods(Key{'\r', 0}, 3);
  ShowOpeningScreen(kModule, kVersion);
  // The key is due after the sixth sleep, so three full periods pass and the frames alternate,
  // starting with the prompt on.
  EXPECT_EQ(front.sleeps, (std::vector<int>(6, 200)));
  EXPECT_EQ(front.promptShown, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_TRUE(front.frameDrawn);
  EXPECT_EQ(front.graphicsEnded, 1);
  ExpectKeyDropped();
  ExpectTextScreenCleared();
}

TEST_F(OpeningScreen, AnyKeyEndsItAtTheEndOfTheFirstPeriodWhenTypedAhead) {
  for (bool graphics : {true, false}) {
    for (Key key : {Key{'x', 0}, Key{0, scan::F1}, Key{0, scan::Up}, Key{27, 0}}) {
      front.graphics = graphics;
      // The front end serves all eight runs, so the sleeps of the previous run have to go.
      front.sleeps.clear();
      front.TypeDuringWork(key);
      ShowOpeningScreen(kModule, kVersion);
      // The key is waiting from the start, yet one whole period is still shown before it is taken.
      EXPECT_EQ(front.sleeps, (std::vector<int>{200, 200})) << graphics << " " << int(key.scan);
      ExpectKeyDropped();
      ExpectTextScreenCleared();
    }
  }
  // Four keys were tried with graphics on; the four text runs must add nothing.
  EXPECT_EQ(front.graphicsEnded, 4);

  // Keys typed ahead of a batch run: the first one ends the screen, the next one stays.
  front.typedAhead = true;
  // Graphics is still off from the loop's last pass, so this run uses the text screen.
  front.sleeps.clear();
  front.Type("\rS");
  ShowOpeningScreen(kModule, kVersion);
  EXPECT_EQ(front.sleeps, (std::vector<int>{200, 200}));
  EXPECT_EQ(front.KeysLeft(), 1u);
  EXPECT_EQ(console.ReadKey(), 'S');
}

TEST_F(OpeningScreen, BreakDuringTheGraphicScreenStillLeavesGraphics) {
  front.graphics = true;
  KeyAfterPeriods(Key{kBreakKey, 0}, 2);
  // The break key leaves by an exception, and the front end must still be told once that graphics
  // are over.
  EXPECT_THROW(ShowOpeningScreen(kModule, kVersion), RunEnd);
  EXPECT_EQ(front.graphicsEnded, 1);
}

TEST_F(OpeningScreen, TextStandInShowsTheTextsInADoubleBoxAndBlinksThePrompt) {
  // Sets a known shape to compare with at the end, since the cursor is hidden while the screen is
  // up.
  console.SetCursorShape(0x0607);
  KeyAfterPeriods(Key{'\r', 0}, 2);
  ShowOpeningScreen(kModule, kVersion);
  EXPECT_EQ(front.sleeps, (std::vector<int>(4, 200)));
  ASSERT_EQ(front.pauses.size(), 4u);
  const TextScreen& shown = front.pauses[0];
  auto row = [&](const TextScreen& s, int r) { return s.RowText(r); };
  // True when the text stands alone and centred in the row. Indexes count from 0 and the borders
  // are at 0 and 79, so both searches skip them. An odd length cannot be centred exactly, hence
  // the margin of 1: "<ENTER>" at 36 ends at 42, leaving 36 on the left and 37 on the right.
  auto centredAt = [&](const TextScreen& s, int r, std::string_view text) {
    const std::string line = row(s, r);
    const std::size_t at = line.find(text);
    if (at == std::string::npos) return false;
    const int left = static_cast<int>(at), right = 79 - static_cast<int>(at + text.size() - 1);
    return std::abs(left - right) <= 1 && line.find_first_not_of(' ', 1) == at &&
           line.find_last_not_of(' ', 78) == at + text.size() - 1;
  };
  EXPECT_EQ(shown.At(1, 1).ch, 0xC9);
  EXPECT_EQ(shown.At(80, 1).ch, 0xBB);
  EXPECT_EQ(shown.At(1, 24).ch, 0xC8);
  EXPECT_EQ(shown.At(80, 24).ch, 0xBC);
  for (int r = 2; r <= 23; ++r) {
    EXPECT_EQ(shown.At(1, r).ch, 0xBA) << r;
    EXPECT_EQ(shown.At(80, r).ch, 0xBA) << r;
  }
  for (int c = 2; c <= 79; ++c) {
    EXPECT_EQ(shown.At(c, 1).ch, 0xCD) << c;
    EXPECT_EQ(shown.At(c, 24).ch, 0xCD) << c;
  }
  EXPECT_EQ(shown.At(40, 12).attr, 0x38);  // dark grey on cyan, as the graphic screen
  // Top to bottom as on the graphic screen.
  const std::vector<std::string_view> order = {"Escritorio de Calculo Estrutural",
                                               "Departamento de Estruturas",
                                               "V O R T A N",
                                               "Sistema de Analise",
                                               "de Porticos Planos",
                                               kModule,
                                               kVersion,
                                               "Autor: Ravindel"};
  int previous = 0;
  for (std::string_view text : order) {
    // A text that is not found leaves this at 0, which cannot exceed previous, so a missing text
    // fails just like one out of order.
    int found = 0;
    for (int r = 2; r <= 23 && found == 0; ++r)
      if (centredAt(shown, r, text)) found = r;
    EXPECT_GT(found, previous) << text;
    previous = found;
  }
  // Date from column 5, time ending at column 76, on one row above the title.
  const std::string dateRow = row(shown, 7);
  // Column 5 is index 4. The time starts at index 68 and its 8 characters end at 75, which is
  // column 76.
  EXPECT_EQ(dateRow.substr(4, 9), "01/03/100");
  EXPECT_EQ(dateRow.substr(68, 8), "09:05:03");
  EXPECT_EQ(dateRow.find_last_not_of(' ', 78), 75u);
  // The prompt on, off, on, off at the four pauses.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(centredAt(front.pauses[i], 22, "<ENTER>"), i % 2 == 0) << i;
  EXPECT_FALSE(front.pauses[0].CursorVisible());
  EXPECT_EQ(console.Screen().CursorShape(), 0x0607);
  EXPECT_EQ(front.graphicsEnded, 0);
  ExpectKeyDropped();
  ExpectTextScreenCleared();
}

}  // namespace
}  // namespace vortan
