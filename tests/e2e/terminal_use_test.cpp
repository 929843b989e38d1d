// The program in the terminals people have, read back through a terminal emulator: 24 rows,
// the lines left in the shell at every kind of end, with and without an alternate screen,
// unknown and dumb terminals, a resize, a late reply to a query, one write per frame, and a
// terminal whose locale is Latin-1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "e2e/pty_terminal.h"
#include "support/sixel_image.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class TerminalUse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : tag)
      if (c == '/') c = '-';
    tmp_ = std::make_unique<TempDir>(tag);
    CopyExample(tmp_->path() + "/examples");
    dir_ = fs::canonical(tmp_->path() + "/examples").string();
    options_.stderrPath = tmp_->path() + "/stderr.txt";
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "last screen:\n" << term_->ScreenText() << "stderr:\n" << Stderr();
  }

  void Start() {
    term_ = std::make_unique<PtyTerminal>(options_.rows, options_.cols);
    ASSERT_TRUE(term_->Start(VORTAN_COMB_PATH, {}, dir_, options_));
  }
  /// Waits for the opening screen and passes it with a blank.
  void PassOpeningScreen() {
    ASSERT_TRUE(term_->WaitForText("<ENTER>", 8000)) << "no opening screen";
    for (int attempt = 0; attempt < 3; ++attempt) {
      term_->Type(" ");
      if (term_->WaitForText("numero de arquivos a combinar", 2000)) return;
    }
    FAIL() << "the counts question did not come after the opening screen";
  }
  void Answer(const std::string& prompt, const std::string& text, bool enter = true) {
    if (HasFatalFailure()) return;
    ASSERT_TRUE(term_->WaitForText(prompt)) << "no \"" << prompt << "\" on the screen";
    term_->Type(text);
    if (enter) term_->Enter();
  }
  /// The example run of the README, from the counts question to the end.
  void AnswerTheExample() {
    Answer("numero de arquivos a combinar", "2");
    Answer("numero de combinacoes", "3");
    Answer(" DADOS OK ? <S/N> ", "S", false);
    Answer("Arquivo 1 (s/extensao)", "PORT1");
    Answer("Arquivo 2 (s/extensao)", "PORT2");
    const char* factors[3][5] = {{"1.4", "1.4", "0", "0", "0"},
                                 {"1.0", "0.7", "1.4", "0", "0"},
                                 {"1.2", "1.2", "0.6", "1.2", "1.0"}};
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(term_->WaitForText("combinacao:" + std::to_string(c + 1)));
      for (int f = 0; f < 5; ++f) {
        const int lastRow = term_->Cursor().second;
        term_->Type(factors[c][f]);
        term_->Enter();
        ASSERT_TRUE(term_->WaitUntil([&] { return term_->Cursor().second != lastRow; }));
      }
      Answer(" DADOS OK ? <S/N> ", "S", false);
    }
  }
  std::string Stderr() const {
    std::ifstream in(options_.stderrPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  int Exit(int timeoutMs = 10000) {
    const std::optional<int> rc = term_->WaitForExit(timeoutMs);
    EXPECT_TRUE(rc.has_value()) << "the program did not end";
    return rc.value_or(-1);
  }
  /// The terminal's rows after the end, down to the last that is not blank.
  std::vector<std::string> ShellRows() const {
    std::vector<std::string> rows;
    for (int r = 1; r <= term_->Rows(); ++r) rows.push_back(RightTrimmed(term_->RowText(r)));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  std::unique_ptr<TempDir> tmp_;
  std::string dir_;
  PtyOptions options_;
  std::unique_ptr<PtyTerminal> term_;
};

TEST_F(TerminalUse, TwentyFourRowsShowEveryRowButTheBoxBottomAndRunTheExample) {
  options_.rows = 24;
  Start();
  PassOpeningScreen();
  EXPECT_EQ(term_->RowText(1), "╔" + Repeat("═", 78) + "╗");
  EXPECT_EQ(term_->RowText(3), "╠" + Repeat("═", 78) + "╣");
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(term_->Cell(80, row).text, "║") << row;
  Answer("numero de arquivos a combinar", "2");
  Answer("numero de combinacoes", "3");
  // The bottom line (row 25) is the terminal's row 24.
  ASSERT_TRUE(term_->WaitForText(" DADOS OK ? <S/N> ", 5000, 24));
  EXPECT_EQ(term_->ScreenText().find("╚"), std::string::npos) << "the box's bottom border is not shown";
  term_->Type("S");
  Answer("Arquivo 1 (s/extensao)", "PORT1");
  Answer("Arquivo 2 (s/extensao)", "PORT2");
  for (int c = 1; c <= 3; ++c) {
    ASSERT_TRUE(term_->WaitForText("combinacao:" + std::to_string(c)));
    const std::vector<std::string> factors[] = {{"1.4", "1.4", "0", "0", "0"},
                                                {"1.0", "0.7", "1.4", "0", "0"},
                                                {"1.2", "1.2", "0.6", "1.2", "1.0"}};
    for (const std::string& f : factors[c - 1]) {
      const int lastRow = term_->Cursor().second;
      term_->Type(f);
      term_->Enter();
      ASSERT_TRUE(term_->WaitUntil([&] { return term_->Cursor().second != lastRow; }));
    }
    Answer(" DADOS OK ? <S/N> ", "S", false);
  }
  EXPECT_EQ(Exit(), 0);
  EXPECT_TRUE(fs::exists(dir_ + "/work/PORT1.CBN"));
  EXPECT_TRUE(fs::exists(dir_ + "/work/PORT1.CMB"));
  EXPECT_EQ(ShellRows(), std::vector<std::string>{"VORTAN - Versao 3.0"});
}

// At a terminal: a count out of range asked again shows only its new answer; a frame of
// other bars than frame 1's is refused with a message and its name asked again; results older
// than their data are shown and, after the end, warned of on standard error; a slip is asked
// again (keys typed at a terminal are not a script's).
TEST_F(TerminalUse, RefusesOtherBarsShowsTheNewCountAndWarnsOfOldResults) {
  WriteFileBytes(dir_ + "/work/SHORT4.DAT", DataFile(4, 1));
  WriteFileBytes(dir_ + "/work/SHORT4.F3F", ResultFile(4));
  fs::last_write_time(dir_ + "/work/PORT2.F3F",
                      fs::last_write_time(dir_ + "/work/PORT2.DAT") - std::chrono::hours(1));
  Start();
  PassOpeningScreen();
  Answer("numero de arquivos a combinar", "2");
  const std::string question = "║" + std::string(18, ' ') + "numero de combinacoes.................:";
  Answer("numero de combinacoes", "60", false);
  ASSERT_TRUE(term_->WaitForText(":60"));
  term_->Enter();
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->RowText(12) == question + std::string(21, ' ') + "║"; }))
      << "the field is not cleared: " << term_->RowText(12);
  term_->Type("3");
  term_->Enter();
  ASSERT_TRUE(term_->WaitForText(" DADOS OK ? <S/N> "));
  EXPECT_EQ(term_->RowText(12), question + "3" + std::string(20, ' ') + "║");
  term_->Type("S");
  Answer("Arquivo 1 (s/extensao)", "PORT1");
  Answer("Arquivo 2 (s/extensao)", "SHORT4");
  ASSERT_TRUE(term_->WaitForText(" O PORTICO SHORT4 TEM 4 BARRAS E O PRIMEIRO 5 ", 5000, 25));
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->RowText(25).find("PORTICO") == std::string::npos; }));
  Answer("Arquivo 2 (s/extensao)", "PORT2");
  ASSERT_TRUE(term_->WaitForText(" ATENCAO: PORT2.F3F MAIS ANTIGO QUE PORT2.DAT ", 5000, 25));
  ASSERT_TRUE(term_->WaitForText("combinacao:1"));
  term_->Type("1,5");
  term_->Enter();
  ASSERT_TRUE(term_->WaitForText("USE PONTO DECIMAL", 5000, 25)) << "a slip at a terminal is asked again";
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->RowText(25).find("PONTO") == std::string::npos; }));
  for (int c = 1; c <= 3; ++c) {
    ASSERT_TRUE(term_->WaitForText("combinacao:" + std::to_string(c)));
    for (int f = 0; f < 5; ++f) {
      const int lastRow = term_->Cursor().second;
      term_->Type("1");
      term_->Enter();
      ASSERT_TRUE(term_->WaitUntil([&] { return term_->Cursor().second != lastRow; }));
    }
    Answer(" DADOS OK ? <S/N> ", "S", false);
  }
  EXPECT_EQ(Exit(), 0);
  EXPECT_EQ(fs::file_size(dir_ + "/work/PORT1.CBN"), 6u * 1800) << "record 0, then bars 1 to 5";
  EXPECT_EQ(Stderr(), "vortan-comb: warning: PORT2.F3F is older than PORT2.DAT (re-run the analysis?)\n"
                      "vortan-comb: wrote " + dir_ + "/work/PORT1.CMB and " + dir_ + "/work/PORT1.CBN\n");
}

// What the shell keeps after each kind of end, on a terminal with an alternate screen
// (xterm-256color) and on one without (linux: the dialog is cleared first).
struct EndCase {
  const char* name;
  const char* term;
  enum { Normal, Cancel, Break, Error } end;
};

class ShellAfterTheEnd : public TerminalUse, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ShellAfterTheEnd, KeepsOnlyTheLastWords) {
  const EndCase& c = GetParam();
  options_.term = c.term;
  Start();
  PassOpeningScreen();
  std::vector<std::string> expected;
  std::string expectedStderr;
  int expectedExit = 0;
  switch (c.end) {
    case EndCase::Normal:
      AnswerTheExample();
      expected = {"VORTAN - Versao 3.0"};
      expectedStderr = "vortan-comb: wrote " + dir_ + "/work/PORT1.CMB and " + dir_ + "/work/PORT1.CBN\n";
      break;
    case EndCase::Cancel:
      Answer("numero de arquivos a combinar", "1");
      Answer("numero de combinacoes", "1");
      Answer(" DADOS OK ? <S/N> ", "S", false);
      Answer("Arquivo 1 (s/extensao)", "");
      expected = {"VORTAN - Versao 3.0"};
      expectedStderr = "vortan-comb: cancelled at the name of frame 1: nothing written\n";
      break;
    case EndCase::Break:
      Answer("numero de arquivos a combinar", "1", false);
      ASSERT_TRUE(term_->WaitForText(".:1"));
      term_->Ctrl('c');
      expected = {std::string(19, ' ') + "numero de arquivos a combinar.........:1^C"};
      expectedExit = 255;
      break;
    case EndCase::Error: {  // the listing to be replaced is read-only
      { std::ofstream(dir_ + "/work/PORT1.CMB") << "old"; }
      fs::permissions(dir_ + "/work/PORT1.CMB", fs::perms::owner_read | fs::perms::group_read);
      Answer("numero de arquivos a combinar", "1");
      Answer("numero de combinacoes", "1");
      Answer(" DADOS OK ? <S/N> ", "S", false);
      Answer("Arquivo 1 (s/extensao)", "PORT1");
      for (int f = 1; f <= 3; ++f) Answer("fator do carreg. " + std::to_string(f) + " = ", "1");
      Answer(" DADOS OK ? <S/N> ", "S", false);
      expectedExit = 5;
      expectedStderr = "vortan-comb: error 5: access denied: PORT1.CMB\n";
      break;
    }
  }
  EXPECT_EQ(Exit(), expectedExit);
  EXPECT_FALSE(term_->AltScreen());
  EXPECT_TRUE(term_->CursorVisible());
  const std::vector<std::string> rows = ShellRows();
  if (c.end == EndCase::Error) {
    ASSERT_EQ(rows.size(), 1u) << term_->ScreenText();
    EXPECT_TRUE(HasRunTimeErrorMessage(rows[0], 5)) << rows[0];
  } else {
    EXPECT_EQ(rows, expected) << term_->ScreenText();
  }
  // The next prompt comes right below the last line.
  EXPECT_EQ(term_->Cursor(), std::make_pair(1, static_cast<int>(rows.size()) + 1));
  EXPECT_EQ(Stderr(), expectedStderr);
}

const EndCase kEndCases[] = {
    {"NormalEnd", "xterm-256color", EndCase::Normal}, {"Cancel", "xterm-256color", EndCase::Cancel},
    {"Break", "xterm-256color", EndCase::Break},      {"Error", "xterm-256color", EndCase::Error},
    {"NormalEndNoAltScreen", "linux", EndCase::Normal}, {"CancelNoAltScreen", "linux", EndCase::Cancel},
    {"BreakNoAltScreen", "linux", EndCase::Break},      {"ErrorNoAltScreen", "linux", EndCase::Error},
};
INSTANTIATE_TEST_SUITE_P(Ends, ShellAfterTheEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

TEST_F(TerminalUse, UnknownTermsUseAStandInDescription) {
  const struct {
    std::optional<std::string> term;
    std::string line;
  } cases[] = {
      {std::nullopt, "vortan-comb: TERM is not set; using xterm-256color\n"},
      {"vortex-9000", "vortan-comb: no terminal description for TERM=vortex-9000; using xterm-256color\n"},
  };
  for (const auto& c : cases) {
    options_.term = c.term;
    Start();
    PassOpeningScreen();
    EXPECT_EQ(term_->RowText(1), "╔" + Repeat("═", 78) + "╗");
    term_->Ctrl('c');
    EXPECT_EQ(Exit(), 255);
    EXPECT_EQ(Stderr(), c.line);
  }
}

TEST_F(TerminalUse, DumbTerminalRunsInBatchAndSaysWhy) {
  options_.term = "dumb";
  Start();
  // The log of the opening screen, rows of plain text (its head has scrolled away).
  ASSERT_TRUE(term_->WaitUntil([&] { return RightTrimmed(term_->RowText(term_->Cursor().second - 1)) == "---"; }, 8000))
      << "no batch log";
  EXPECT_NE(term_->ScreenText().find("Autor: Ravindel"), std::string::npos);
  EXPECT_EQ(Stderr(), "vortan-comb: TERM=dumb cannot move the cursor; running in batch mode\n");
  // Keys typed at a terminal keep the dialog's rules in batch mode too: a slip is asked again.
  term_->Type(" x");
  term_->Enter();
  term_->Type("1");
  term_->Enter();
  EXPECT_TRUE(term_->WaitForText("numero de combinacoes", 5000)) << "the slip is not asked again";
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);
  EXPECT_EQ(Stderr(), "vortan-comb: TERM=dumb cannot move the cursor; running in batch mode\n");
}

// Ten keys typed at a question, each waited for on the screen: the bytes they cost.
std::size_t BytesOfTenKeys(PtyTerminal& term, int row, int column) {
  const std::size_t before = term.BytesRead();
  for (int k = 0; k < 10; ++k) {
    const std::string digit(1, static_cast<char>('0' + k));
    term.Type(digit);
    EXPECT_TRUE(term.WaitUntil([&] { return term.Cell(column + k, row).text == digit; })) << k;
  }
  return term.BytesRead() - before;
}

TEST_F(TerminalUse, OneResizeRepaintsOnceAndKeysCostWhatTheyCostBefore) {
  Start();
  PassOpeningScreen();
  const std::size_t before = BytesOfTenKeys(*term_, 10, 59);
  term_->Type("\x1b");  // Esc empties the line
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Cell(59, 10).text == " "; }));

  const std::size_t atResize = term_->BytesRead();
  term_->Resize(30, 100);
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->BytesRead() > atResize; }));
  term_->WaitQuiet(200, 2000);
  const std::size_t repaint = term_->BytesRead() - atResize;
  EXPECT_EQ(term_->RowText(1).substr(0, 3), "╔") << "the screen is repainted";
  EXPECT_NE(term_->RowText(10).find("numero de arquivos a combinar"), std::string::npos);
  EXPECT_LT(repaint, 16000u) << "one repaint, not several";

  const std::size_t after = BytesOfTenKeys(*term_, 10, 59);
  EXPECT_LE(after, before) << "ten keys after the resize cost " << after << " bytes, before it " << before;
  EXPECT_LT(before, 200u);
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);
}

TEST_F(TerminalUse, BelowTheSizeANoticeStandsAndTheKeysWait) {
  Start();
  PassOpeningScreen();
  term_->Resize(20, 70);
  ASSERT_TRUE(term_->WaitForText("Terminal pequeno demais: 70x20.", 5000, 1));
  EXPECT_NE(term_->RowText(2).find("80x24"), std::string::npos);
  term_->Type("12");
  term_->WaitQuiet(300, 1000);
  EXPECT_EQ(term_->ScreenText().find("numero de arquivos"), std::string::npos) << "a key was acted on blind";
  term_->Resize(24, 80);
  ASSERT_TRUE(term_->WaitForText("numero de arquivos a combinar.........:12", 5000, 10))
      << "the keys typed meanwhile were not kept";
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);
}

TEST_F(TerminalUse, KeysTypedBeforeTheFirstScreenAreKept) {
  Start();
  // Typed with the terminal's answer to the program's first question (what it can show),
  // before the first screen: they reach the program with the answer.
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->BytesRead() > 0; }, 8000, 0));
  term_->Type(" 1");
  term_->Enter();
  ASSERT_TRUE(term_->WaitForText("numero de combinacoes", 8000)) << "keys typed ahead were lost";
  EXPECT_NE(term_->RowText(10).find("combinar.........:1"), std::string::npos) << term_->RowText(10);
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);
}

TEST_F(TerminalUse, ALateReplyIsNeverTyped) {
  Start();
  ASSERT_TRUE(term_->WaitForText("<ENTER>", 8000));
  // The reply to the start-up query, 600 ms after the program stopped waiting for it.
  term_->WaitUntil([] { return false; }, 600, 0);
  term_->SendRaw("\x1b[?62;4;22c");
  EXPECT_FALSE(term_->WaitForText("numero de arquivos a combinar", 1000)) << "the reply passed the opening screen";
  PassOpeningScreen();
  term_->SendRaw("\x1b[?62;4;22c");
  term_->Type("1");
  term_->Enter();
  ASSERT_TRUE(term_->WaitForText("numero de combinacoes"));
  EXPECT_EQ(RightTrimmed(term_->RowText(10)), "║" + std::string(18, ' ') + "numero de arquivos a combinar.........:1" +
                                                  std::string(20, ' ') + "║");
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);
}

// The opening screen's picture as a sixel terminal was sent it: the size of the image (the
// text area), whether every pixel of it was sent (the whole picture) or only some bands (the
// blinking prompt), and the box around the drawing's pixels (those not of the background).
struct SentPicture {
  int width = 0, height = 0;
  bool whole = false;
  int left = 0, top = 0, right = -1, bottom = -1;
  std::size_t at = 0;
};

std::vector<SentPicture> SentPictures(const PtyTerminal& term) {
  std::vector<SentPicture> pictures;
  for (const SentImage& image : term.SixelImages()) {
    vortan::testing::Decoded d;
    EXPECT_TRUE(vortan::testing::Decode(image.sequence, d)) << "an image that does not decode";
    SentPicture p{d.width, d.height, true, d.width, d.height, -1, -1, image.at};
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const int reg = d.At(x, y);
        if (reg < 0) p.whole = false;
        if (reg <= 0) continue;  // not sent, or the background's register
        p.left = std::min(p.left, x);
        p.top = std::min(p.top, y);
        p.right = std::max(p.right, x);
        p.bottom = std::max(p.bottom, y);
      }
    pictures.push_back(p);
  }
  return pictures;
}

std::vector<SentPicture> WholeSince(const std::vector<SentPicture>& pictures, std::size_t at) {
  std::vector<SentPicture> whole;
  for (const SentPicture& p : pictures)
    if (p.whole && p.at >= at) whole.push_back(p);
  return whole;
}

// A terminal with cells of 10x20 pixels: 800x500 for 80x25, of which the picture keeps to
// the bands that begin above the last row's top (486 rows); 648x486 is the largest 4:3 there.
// 100x30 cells: 1000x600, 582 rows, a picture of 776x582.
TEST_F(TerminalUse, AResizeDrawsThePictureAtTheNewSizeOnce) {
  options_.cellWidth = 10;
  options_.cellHeight = 20;
  Start();
  ASSERT_TRUE(term_->WaitUntil([&] { return SentPictures(*term_).size() >= 3; }, 8000))
      << "no picture, or no blinking prompt";
  const std::vector<SentPicture> first = WholeSince(SentPictures(*term_), 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(std::pair(first[0].width, first[0].height), std::pair(800, 486));
  // The frame line's left and right edges and its bottom: the picture's own, uncut.
  EXPECT_NEAR(first[0].left, (800 - 648) / 2 + 3, 3);
  EXPECT_NEAR(first[0].right, (800 - 648) / 2 + 648 - 4, 3);
  EXPECT_NEAR(first[0].bottom, 486 - 4, 3);

  const std::size_t atResize = term_->BytesRead();
  term_->Resize(30, 100);
  ASSERT_TRUE(term_->WaitUntil([&] { return !WholeSince(SentPictures(*term_), atResize).empty(); }));
  // Replies to the size questions that come after the program has stopped waiting for them.
  term_->SendRaw("\x1b[6;20;10t\x1b[?2;3;0S\x1b[?63;1;2;4;6;9;15;16;22;28c");
  term_->WaitUntil([] { return false; }, 1000, 0);  // five blinks of the prompt
  const std::vector<SentPicture> pictures = SentPictures(*term_);
  const std::vector<SentPicture> again = WholeSince(pictures, atResize);
  ASSERT_EQ(again.size(), 1u) << "one resize, one picture";
  EXPECT_EQ(std::pair(again[0].width, again[0].height), std::pair(1000, 582));
  EXPECT_NEAR(again[0].left, (1000 - 776) / 2 + 3, 3);
  EXPECT_NEAR(again[0].right, (1000 - 776) / 2 + 776 - 4, 3);
  EXPECT_NEAR(again[0].bottom, 582 - 4, 3);
  int blinks = 0;
  for (const SentPicture& p : pictures)
    if (p.at > again[0].at) {
      EXPECT_EQ(std::pair(p.width, p.height), std::pair(1000, 582)) << "a blink at the old size";
      ++blinks;
    }
  EXPECT_GE(blinks, 2) << "the prompt stopped blinking";
  EXPECT_EQ(term_->ScreenText().find("numero de arquivos"), std::string::npos) << "a reply passed the opening screen";
  term_->Type(" ");
  EXPECT_TRUE(term_->WaitForText("numero de arquivos a combinar")) << "a key does not pass the picture";
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);
}

// A resize that leaves too little room for the picture: a font too small for half of 640x480
// (cells of 4x9: 320x222 pixels), or fewer cells than the dialog needs.
TEST_F(TerminalUse, AResizeBelowThePicturesSizeGivesTheTextStandIn) {
  const struct {
    int rows, cols, cellWidth, cellHeight;
    const char* shows;
  } cases[] = {
      {25, 80, 4, 9, "Escritorio de Calculo Estrutural"},
      {20, 70, 10, 20, "Terminal pequeno demais: 70x20."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    options_.cellWidth = 10;
    options_.cellHeight = 20;
    Start();
    ASSERT_TRUE(term_->WaitUntil([&] { return !SentPictures(*term_).empty(); }, 8000)) << "no picture";
    const std::size_t atResize = term_->BytesRead();
    term_->Resize(c.rows, c.cols, c.cellWidth, c.cellHeight);
    ASSERT_TRUE(term_->WaitForText(c.shows));
    term_->WaitQuiet(500, 2000);
    EXPECT_TRUE(WholeSince(SentPictures(*term_), atResize).empty()) << "a picture too small was sent";
    term_->Ctrl('c');
    EXPECT_EQ(Exit(), 255);
  }
}

// strace's record of the program's writes to the terminal, one string per write.
std::vector<std::string> WritesToTerminal(const std::string& trace) {
  std::ifstream in(trace);
  std::vector<std::string> writes;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("write(1, ", 0) == 0) writes.push_back(line);
  return writes;
}

TEST_F(TerminalUse, EachFrameIsOneWrite) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed (scripts/install-deps)";
  const std::string trace = tmp_->path() + "/trace.txt";
  // LeakSanitizer cannot run under a tracer: in a sanitizer build it would end the run.
  options_.wrapper = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "100000",
                      "-o", trace};
  Start();
  PassOpeningScreen();
  term_->Type("1");
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Cell(59, 10).text == "1"; }));
  const std::size_t atResize = term_->BytesRead();
  term_->Resize(26, 90);
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->BytesRead() > atResize; }));
  term_->WaitQuiet(200, 2000);
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);

  const std::vector<std::string> writes = WritesToTerminal(trace);
  const std::string clear = "\\33[H\\33[2J";  // as strace shows it
  auto has = [](const std::string& w, const std::string& text) { return w.find(text) != std::string::npos; };
  // The opening screen is the first frame, whole, and is painted once.
  std::size_t first = 0;
  while (first < writes.size() && !has(writes[first], clear)) ++first;
  ASSERT_LT(first, writes.size()) << "no frame";
  EXPECT_TRUE(has(writes[first], "Escritorio de Calculo Estrutural") && has(writes[first], "Autor: Ravindel"))
      << "the first frame is not the whole opening screen: " << writes[first].substr(0, 300);
  int openings = 0;
  for (const std::string& w : writes) openings += has(w, "Escritorio de Calculo Estrutural");
  EXPECT_EQ(openings, 1);
  // The key's echo is a frame of its own; after it, the resize gives one repaint, whole.
  std::size_t echo = 0;
  while (echo < writes.size() && writes[echo].rfind("write(1, \"1\", 1)", 0) != 0) ++echo;
  ASSERT_LT(echo, writes.size()) << "the key's echo is not one write of its own byte";
  std::vector<std::string> repaints;
  for (std::size_t i = echo + 1; i < writes.size(); ++i)
    if (has(writes[i], clear)) repaints.push_back(writes[i]);
  ASSERT_EQ(repaints.size(), 1u);
  EXPECT_TRUE(has(repaints[0], "ARQUIVO:") && has(repaints[0], "numero de arquivos a combinar"))
      << "the repaint in pieces";
}

TEST_F(TerminalUse, Latin1TerminalKeepsEveryColumn) {
  options_.locale = "pt_BR.ISO-8859-1";
  options_.utf8 = false;
  Start();
  PassOpeningScreen();
  // Single lines of the terminal's line-drawing set stand for the double box, bullets for dots.
  EXPECT_EQ(term_->RowText(1), "┌" + Repeat("─", 78) + "┐");
  EXPECT_EQ(term_->RowText(3), "├" + Repeat("─", 78) + "┤");
  EXPECT_EQ(term_->RowText(2), "│" + std::string(21, ' ') + "ARQUIVO:" + Repeat("·", 8) + "\"\"|" + std::string(5, ' ') +
                                   "PORTICO:" + Repeat("·", 10) + " :" + "PROJ.:" + Repeat("·", 5) + " :" + "│");
  EXPECT_EQ(term_->RowText(24), "└" + Repeat("─", 78) + "┘");
  EXPECT_EQ(RightTrimmed(term_->RowText(10)), "│" + std::string(18, ' ') + "numero de arquivos a combinar.........:" +
                                                  std::string(21, ' ') + "│");
  term_->Ctrl('c');
  EXPECT_EQ(Exit(), 255);
}

}  // namespace
}  // namespace e2e
