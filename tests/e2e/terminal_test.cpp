// The real program in a pseudo-terminal, read back through a terminal emulator: the framed
// screen and its colours, the bottom-line messages, cancelling, the break key, the run-time
// error message, and a whole run that must leave the same files as the batch run.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/case_runner.h"
#include "e2e/pty_terminal.h"
#include "e2e/reference.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr int kBlue = 1, kRed = 4, kLightCyan = 11, kYellow = 14, kWhite = 15;

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<TempDir>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    WriteConfig(tmp_->path(), false);
    work_ = tmp_->path() + "/work";
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "last screen:\n" << term_.ScreenText();
  }

  /// The work files of a batch case, with its result files made.
  void UseCaseFiles(const std::string& name) {
    fs::copy(CasesDir() + "/" + name + "/work", work_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(MakeResultFiles(work_), "");
  }

  /// Starts the program and passes the opening screen with a blank, which the count question
  /// that follows would pass over if the screen had already taken a first one.
  void StartAndPassOpeningScreen() {
    ASSERT_TRUE(term_.Start(VORTAN_COMB_PATH, {}, tmp_->path()));
    term_.WaitForAnyOutput(3000);
    for (int attempt = 0; attempt < 3; ++attempt) {
      term_.Type(" ");
      if (term_.WaitForText("numero de arquivos a combinar", 1500)) return;
    }
    FAIL() << "the counts question did not come after the opening screen";
  }

  void Answer(const std::string& prompt, const std::string& text, bool enter = true) {
    if (HasFatalFailure()) return;  // one missing question is enough; do not wait for the rest
    ASSERT_TRUE(term_.WaitForText(prompt)) << "no \"" << prompt << "\" on the screen";
    term_.Type(text);
    if (enter) term_.Enter();
  }

  /// Types each combination's factors of frame 1 as their questions appear, confirms each,
  /// and waits for the run to end with 0.
  void AnswerTheCombinationsToTheEnd(const Scenario& scenario) {
    if (HasFatalFailure()) return;
    for (int c = 1; c <= scenario.combinations; ++c) {
      ASSERT_TRUE(term_.WaitForText("combinacao:" + std::to_string(c)));
      const auto& factors = scenario.factors.at({c, 1});
      for (std::size_t l = 0; l < factors.size(); ++l)
        Answer("fator do carreg. " + std::to_string(l + 1) + " = ", factors[l]);
      Answer(" DADOS OK ? <S/N> ", "S", false);
    }
    auto rc = term_.WaitForExit(8000);
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 0);
  }

  /// The combined result file and the listing the case's reference gives.
  void ExpectTheCaseFiles(const Scenario& scenario) {
    if (HasFatalFailure()) return;
    RunModel model = BuildModel(scenario, work_);
    auto cbn = ReadFileBytes(work_ + "/PORT1.CBN");
    auto cmb = ReadFileBytes(work_ + "/PORT1.CMB");
    ASSERT_TRUE(cbn && cmb);
    EXPECT_EQ(DiffCombined(CombinedFile(model), *cbn), "");
    EXPECT_EQ(DiffListing(ListingComplete(model), MaskDate(*cmb)), "");
  }

  bool NoOutputFiles() const {
    for (const auto& entry : fs::directory_iterator(work_)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (ext == ".CBN" || ext == ".CMB") return false;
    }
    return true;
  }

  /// Text of cells col..col+n-1 of a row.
  std::string Cells(int col, int row, int n) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s += term_.Cell(c, row).text;
    return s;
  }
  void ExpectColours(int col, int row, int n, int fg, int bg, const char* what) const {
    for (int c = col; c < col + n; ++c) {
      ScreenCell cell = term_.Cell(c, row);
      EXPECT_EQ(cell.fg, fg) << what << " at column " << c << ", row " << row << ": \"" << cell.text << "\"";
      EXPECT_EQ(cell.bg, bg) << what << " at column " << c << ", row " << row << ": \"" << cell.text << "\"";
    }
  }

  std::unique_ptr<TempDir> tmp_;
  std::string work_;
  PtyTerminal term_;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(TerminalRun, FramedScreenMissingFileMessageAndCancelAtFrame1) {
  UseCaseFiles("one_frame");
  StartAndPassOpeningScreen();

  // The box and the header panel with an empty file name and one-blank codes.
  EXPECT_EQ(term_.RowText(1), "╔" + Repeat("═", 78) + "╗");
  EXPECT_EQ(term_.RowText(3), "╠" + Repeat("═", 78) + "╣");
  EXPECT_EQ(term_.RowText(24), "╚" + Repeat("═", 78) + "╝");
  for (int row = 4; row <= 23; ++row) {
    EXPECT_EQ(term_.Cell(1, row).text, "║") << row;
    EXPECT_EQ(term_.Cell(80, row).text, "║") << row;
  }
  EXPECT_EQ(term_.RowText(2), "║" + std::string(21, ' ') + "ARQUIVO:" + Repeat("·", 8) + "\"\"|" + std::string(5, ' ') +
                                  "PORTICO:" + Repeat("·", 10) + " :" + "PROJ.:" + Repeat("·", 5) + " :" + "║");
  ExpectColours(1, 1, 80, kLightCyan, kBlue, "top border");
  ExpectColours(23, 2, 8, kLightCyan, kBlue, "file label");
  ExpectColours(39, 2, 2, kYellow, kBlue, "quotes of the empty file name");
  ExpectColours(41, 2, 1, kLightCyan, kBlue, "end of the file label");
  ExpectColours(47, 2, 18, kLightCyan, kBlue, "frame label");
  ExpectColours(67, 2, 11, kLightCyan, kBlue, "project label");
  EXPECT_EQ(term_.Cell(40, 15).bg, kBlue) << "work area background";
  EXPECT_EQ(Cells(20, 10, 39), "numero de arquivos a combinar.........:");
  ExpectColours(20, 10, 39, kLightCyan, kBlue, "count question");
  EXPECT_EQ(term_.Cursor(), std::make_pair(59, 10));

  Answer("numero de arquivos a combinar", "1");
  Answer("numero de combinacoes", "1");
  ASSERT_TRUE(term_.WaitForText(" DADOS OK ? <S/N> ", 5000, 25));
  EXPECT_EQ(Cells(30, 25, 18), " DADOS OK ? <S/N> ");
  ExpectColours(1, 25, 80, kWhite, kRed, "confirmation on the bottom line");
  EXPECT_EQ(Cells(20, 12, 39), "numero de combinacoes.................:");
  term_.Type("S");

  // The frame question, the file list and the hint.
  ASSERT_TRUE(term_.WaitForText("Arquivo 1 (s/extensao).........: ", 5000, 8));
  EXPECT_EQ(Cells(20, 8, 33), "Arquivo 1 (s/extensao).........: ");
  EXPECT_EQ(Cells(8, 10, 15), "Diretorio *.dat");
  EXPECT_EQ(Cells(8, 12, 10), "     PORT1");
  EXPECT_EQ(Cells(21, 25, 36), " TECLE APENAS <ENTER> PARA CANCELAR ");
  ExpectColours(1, 25, 80, kWhite, kRed, "hint on the bottom line");

  term_.Type("NOPE");
  term_.Enter();
  const std::string message = " O ARQUIVO NOPE.DAT NAO EXISTE ";
  ASSERT_TRUE(term_.WaitForText(message, 3000, 25)) << term_.RowText(25);
  EXPECT_EQ(Cells(40 - static_cast<int>(message.size()) / 2, 25, static_cast<int>(message.size())), message);
  ExpectColours(40 - static_cast<int>(message.size()) / 2, 25, static_cast<int>(message.size()), kWhite, kRed,
                "missing-file message");
  EXPECT_FALSE(term_.CursorVisible()) << "the cursor is hidden while the message is shown";

  // A second later the question comes again, and an empty answer cancels.
  ASSERT_TRUE(term_.WaitUntil([&] {
    return term_.RowText(25).find("NAO EXISTE") == std::string::npos &&
           term_.RowText(25).find("TECLE APENAS") != std::string::npos;
  }, 4000));
  EXPECT_TRUE(term_.CursorVisible());
  term_.Enter();
  auto rc = term_.WaitForExit(5000);
  ASSERT_TRUE(rc.has_value()) << "the program did not end";
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(term_.RowText(1).substr(0, 19), "VORTAN - Versao 3.0");
  EXPECT_FALSE(term_.AltScreen());
  EXPECT_TRUE(NoOutputFiles());
}

TEST_F(TerminalRun, CancelAtFrame2) {
  UseCaseFiles("two_frames");
  StartAndPassOpeningScreen();
  Answer("numero de arquivos a combinar", "2");
  Answer("numero de combinacoes", "1");
  Answer(" DADOS OK ? <S/N> ", "s", false);
  Answer("Arquivo 1 (s/extensao)", "PORT1");
  ASSERT_TRUE(term_.WaitForText("Arquivo 2 (s/extensao).........: ", 5000, 8));
  // Frame 2's question comes with an empty file name and the codes read from frame 1's file.
  EXPECT_EQ(Cells(39, 2, 2), "\"\"");
  EXPECT_NE(term_.RowText(2).find("PRJ01"), std::string::npos) << term_.RowText(2);
  EXPECT_NE(term_.RowText(2).find("PORT-A"), std::string::npos) << term_.RowText(2);
  term_.Enter();
  auto rc = term_.WaitForExit(5000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_NE(term_.ScreenText().find("VORTAN - Versao 3.0"), std::string::npos);
  EXPECT_TRUE(NoOutputFiles());
}

TEST_F(TerminalRun, FileWithNineLoadCasesIsRefusedWithAMessage) {
  UseCaseFiles("nine_load_cases");
  StartAndPassOpeningScreen();
  Answer("numero de arquivos a combinar", "1");
  Answer("numero de combinacoes", "1");
  Answer(" DADOS OK ? <S/N> ", "S", false);
  Answer("Arquivo 1 (s/extensao)", "BIG9");
  const std::string message = " O ARQUIVO BIG9.DAT TEM MAIS DE 8 CARREGAMENTOS ";
  ASSERT_TRUE(term_.WaitForText(message, 3000, 25)) << term_.RowText(25);
  const int col = 40 - static_cast<int>(message.size()) / 2;
  EXPECT_EQ(Cells(col, 25, static_cast<int>(message.size())), message);
  ExpectColours(col, 25, static_cast<int>(message.size()), kWhite, kRed, "refusal message");
  // The question comes again; an empty answer then cancels.
  ASSERT_TRUE(term_.WaitUntil([&] { return term_.RowText(25).find("TECLE APENAS") != std::string::npos; }, 4000));
  term_.Enter();
  auto rc = term_.WaitForExit(5000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_TRUE(NoOutputFiles());
}

// A frame whose result file is missing, then one whose result file is short, are refused as
// they are named; the right name then completes the run with the files of the case.
TEST_F(TerminalRun, MissingAndShortResultFilesAreRefusedWhileTheFramesAreNamed) {
  UseCaseFiles("one_frame");
  Scenario scenario = LoadCase("one_frame");
  const std::string dat = *ReadFileBytes(work_ + "/PORT1.DAT");
  ASSERT_TRUE(WriteFileBytes(work_ + "/NOF3.DAT", dat));
  ASSERT_TRUE(WriteFileBytes(work_ + "/SHORT.DAT", dat));
  ASSERT_TRUE(WriteFileBytes(work_ + "/SHORT.F3F", ReadFileBytes(work_ + "/PORT1.F3F")->substr(0, 3 * 288)));
  StartAndPassOpeningScreen();
  Answer("numero de arquivos a combinar", "1");
  Answer("numero de combinacoes", "2");
  Answer(" DADOS OK ? <S/N> ", "S", false);
  for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
           {"NOF3", " O ARQUIVO NOF3.F3F NAO EXISTE "}, {"SHORT", " O ARQUIVO SHORT.F3F ESTA INCOMPLETO "}}) {
    Answer("Arquivo 1 (s/extensao)", name);
    const int col = 40 - static_cast<int>(message.size()) / 2;
    ASSERT_TRUE(term_.WaitUntil([&] { return Cells(col, 25, static_cast<int>(message.size())) == message; }, 5000))
        << term_.RowText(25);
    ExpectColours(col, 25, static_cast<int>(message.size()), kWhite, kRed, "refusal message");
    // The question again, with an empty file name in the panel and the hint.
    ASSERT_TRUE(term_.WaitUntil([&] { return term_.RowText(25).find("TECLE APENAS") != std::string::npos; }, 4000));
    EXPECT_EQ(Cells(20, 8, 33), "Arquivo 1 (s/extensao).........: ");
    EXPECT_EQ(Cells(39, 2, 2), "\"\"");
  }
  Answer("Arquivo 1 (s/extensao)", "PORT1");
  AnswerTheCombinationsToTheEnd(scenario);
  ExpectTheCaseFiles(scenario);
}

TEST_F(TerminalRun, CtrlCBreaksAndRestoresTheTerminal) {
  UseCaseFiles("one_frame");
  StartAndPassOpeningScreen();
  term_.Type("1");
  term_.Ctrl('c');
  auto rc = term_.WaitForExit(5000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 255);
  EXPECT_NE(term_.ScreenText().find("^C"), std::string::npos);
  EXPECT_FALSE(term_.AltScreen()) << "the terminal is left on its alternate screen";
  EXPECT_TRUE(term_.CursorVisible()) << "the cursor is left hidden";
  EXPECT_TRUE(NoOutputFiles());
}

TEST_F(TerminalRun, NonNumberInAFrameDataFileShowsTheRunTimeError) {
  UseCaseFiles("one_frame");
  ASSERT_TRUE(WriteFileBytes(work_ + "/BAD.DAT", "PRJ01\r\nPORT-A\r\n8\r\ntres\r\n1\r\n1\r\n"));
  StartAndPassOpeningScreen();
  Answer("numero de arquivos a combinar", "1");
  Answer("numero de combinacoes", "1");
  Answer(" DADOS OK ? <S/N> ", "S", false);
  Answer("Arquivo 1 (s/extensao)", "BAD");
  auto rc = term_.WaitForExit(5000);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 106);
  EXPECT_TRUE(HasRunTimeErrorMessage(term_.ScreenText(), 106))
      << term_.ScreenText();
  EXPECT_FALSE(term_.AltScreen());
  EXPECT_TRUE(term_.CursorVisible());
}

// Typing slips at both counts and, one after the other, at a factor: each is explained on the
// bottom line, the question then stands again in its place with nothing after it and the
// cursor behind it, and the run ends with the files of the run without the slips.
TEST_F(TerminalRun, SlipsAreAskedAgainInTheirPlace) {
  UseCaseFiles("one_frame");
  Scenario scenario = LoadCase("one_frame");
  StartAndPassOpeningScreen();
  const std::string count = " VALOR INVALIDO: DIGITE UM NUMERO INTEIRO ";
  const std::string factor = " VALOR INVALIDO ";
  auto slip = [&](const std::string& typed, const std::string& message, int column, int row,
                  const std::string& question) {
    if (HasFatalFailure()) return;
    SCOPED_TRACE("slip \"" + typed.substr(0, 12) + "\"");
    term_.Type(typed);
    term_.Enter();
    const int at = 40 - static_cast<int>(message.size()) / 2;
    ASSERT_TRUE(term_.WaitUntil([&] { return Cells(at, 25, static_cast<int>(message.size())) == message; }, 5000))
        << term_.RowText(25);
    ExpectColours(at, 25, static_cast<int>(message.size()), kWhite, kRed, "the message");
    ASSERT_TRUE(term_.WaitUntil([&] { return term_.RowText(25) == std::string(80, ' '); }, 5000))
        << term_.RowText(25);
    const int end = column + static_cast<int>(question.size());
    EXPECT_EQ(Cells(column, row, static_cast<int>(question.size())), question);
    EXPECT_EQ(Cells(end, row, 79 - end + 1), std::string(static_cast<std::size_t>(79 - end + 1), ' '));
    EXPECT_EQ(Cells(2, row + 1, 78), std::string(78, ' ')) << "the row below";
    EXPECT_EQ(term_.Cursor(), std::make_pair(end, row));
    EXPECT_TRUE(term_.CursorVisible());
  };
  ASSERT_TRUE(term_.WaitForText("numero de arquivos a combinar"));
  slip("x", count, 20, 10, "numero de arquivos a combinar.........:");
  Answer("numero de arquivos a combinar", "1");
  ASSERT_TRUE(term_.WaitForText("numero de combinacoes"));
  slip("2.0", count, 20, 12, "numero de combinacoes.................:");
  Answer("numero de combinacoes", "2");
  Answer(" DADOS OK ? <S/N> ", "S", false);
  Answer("Arquivo 1 (s/extensao)", "PORT1");
  ASSERT_TRUE(term_.WaitForText("fator do carreg. 1 = "));
  const std::string first = "    fator do carreg. 1 = ";
  slip("1,5", " VALOR INVALIDO: USE PONTO DECIMAL (EX.: 1.5) ", 4, 8, first);
  for (const std::string& typed : std::vector<std::string>{"a", ".5", "-", "1234567890123456789012345678901234567890", "1E38",
                                  std::string(126, 'z')})
    slip(typed, factor, 4, 8, first);
  AnswerTheCombinationsToTheEnd(scenario);
  ExpectTheCaseFiles(scenario);
}

TEST_F(TerminalRun, WholeRunLeavesTheSameFilesAsTheBatchRun) {
  // The answers of the one_frame case, typed one by one as their questions appear.
  UseCaseFiles("one_frame");
  Scenario scenario = LoadCase("one_frame");
  StartAndPassOpeningScreen();
  Answer("numero de arquivos a combinar", "1");
  Answer("numero de combinacoes", "2");
  Answer(" DADOS OK ? <S/N> ", "S", false);
  Answer("Arquivo 1 (s/extensao)", "PORT1");
  AnswerTheCombinationsToTheEnd(scenario);
  EXPECT_NE(term_.ScreenText().find("VORTAN - Versao 3.0"), std::string::npos);

  ExpectTheCaseFiles(scenario);
}

}  // namespace
}  // namespace e2e
