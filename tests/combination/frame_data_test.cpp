#include "combination/frame_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "combination/state.h"
#include "platform/run_end.h"
#include "runtime/io_result.h"
#include "support/console_fixture.h"

namespace vortan {
namespace {

constexpr const char* kUnmarked = "P-12\r\nFRAME-A\r\n0\r\n25\r\n3\r\n0\r\nPP\r\nSC\r\nVENTO\r\n";
constexpr const char* kMarked =
    "KOLT3\r\nEDIFICIO SEDE\r\nP-12\r\nFRAME-A\r\n0\r\n25\r\n3\r\n0\r\nPP\r\nSC\r\nVENTO\r\n";

class FrameReader : public testing::ConsoleTest {
 protected:
  FrameReader() { ResetProgramState(); }
  ~FrameReader() override { TakeIoResult(); }
  int EndCode(int k) {
    try {
      ReadFrameDataFile(k);
    } catch (const RunEnd& end) {
      return end.exitCode;
    }
    return -1;
  }
  /// A frame data file and a result file of records 0 to bars beside it.
  void Frame(const std::string& name, const std::string& dat, int bars = 25) const {
    dir.Write(name + ".DAT", dat);
    dir.Write(name + ".F3F", std::string(static_cast<std::size_t>(bars + 1) * 288, '\0'));
  }
  testing::ScratchDirectory dir;
};

TEST_F(FrameReader, MarkedAndUnmarkedFilesGiveTheSameValuesButOnlyMarkedSetsTheTitle) {
  Frame("MARKED", kMarked);
  Frame("plain", kUnmarked);
  for (const char* name : {"plain", "MARKED"}) {
    ResetProgramState();
    frontend.TypeLine(name);
    ReadFrameDataFile(1);
    ProgramState& s = State();
    EXPECT_EQ(s.ProjectCode, "P-12");
    EXPECT_EQ(s.FrameCode, "FRAME-A");
    EXPECT_EQ(s.BarCount, 25);
    EXPECT_EQ(s.LoadCaseCount[1], 3);
    EXPECT_EQ(s.FrameFileName[1], name);
    EXPECT_EQ(s.ProjectTitle, std::string(name) == "MARKED" ? "EDIFICIO SEDE" : " ");
  }
  // The panel shows the frame read; the question stood at column 20 of row 8.
  EXPECT_EQ(Text(33, 2, 8), "\"MARKED\"");
  EXPECT_EQ(frontend.snapshots.at(0).RowText(8).substr(19, 33), "Arquivo 1 (s/extensao).........: ");
  EXPECT_EQ(console.Screen().CursorShape(), 0x0607);
}

TEST_F(FrameReader, LinuxLineEndsAndLongLinesAreCut) {
  Frame("LF", "kolt3\nTHE-FRAME-IDENTIFIER\n  7\n  12 trailing\n2 x\n0\nNAME\nNAME\n");
  frontend.TypeLine("lf");
  ReadFrameDataFile(2);
  ProgramState& s = State();
  EXPECT_EQ(s.ProjectCode, "kolt3");
  EXPECT_EQ(s.FrameCode, "THE-FRAME-");
  EXPECT_EQ(s.BarCount, 12);
  EXPECT_EQ(s.LoadCaseCount[2], 2);
}

TEST_F(FrameReader, MissingFileIsReportedThenAskedAgain) {
  Frame("GOOD", kUnmarked);
  frontend.TypeLine("nada").TypeLine("good");
  ReadFrameDataFile(1);
  EXPECT_EQ(State().FrameFileName[1], "good");
  ASSERT_FALSE(frontend.sleeps.empty());
  EXPECT_EQ(frontend.sleeps[0], 1000);
  EXPECT_EQ(frontend.sleeps[1], 500);  // " LENDO " then the good file
  // The message as it stood during its second on the bottom line.
  const TextScreen& during = frontend.pauses.at(0);
  const std::string message = " O ARQUIVO nada.DAT NAO EXISTE ";
  EXPECT_EQ(during.RowText(25).substr(40 - message.size() / 2 - 1, message.size()), message);
  EXPECT_EQ(during.At(40, 25).attr, 0x4F);
}

TEST_F(FrameReader, MoreThanEightLoadCasesIsRefusedAndLeavesNoTrace) {
  Frame("NINE", "KOLT3\r\nTITLE\r\nX\r\nY\r\n0\r\n99\r\n9\r\n0\r\n");
  Frame("GOOD", kUnmarked);
  frontend.TypeLine("nine").TypeLine("good");
  ReadFrameDataFile(1);
  ProgramState& s = State();
  EXPECT_EQ(s.ProjectTitle, " ");
  EXPECT_EQ(s.BarCount, 25);
  EXPECT_EQ(s.LoadCaseCount[1], 3);
  bool shown = false;
  for (const TextScreen& screen : frontend.pauses)
    shown |= screen.RowText(25).find(" O ARQUIVO nine.DAT TEM MAIS DE 8 CARREGAMENTOS ") !=
             std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(FrameReader, EmptyAnswerCancelsAndADirectoryFailsAtTheFirstRead) {
  frontend.TypeLine("");
  EXPECT_EQ(EndCode(1), 0);
  EXPECT_EQ(Text(1, 1, 19), "VORTAN - Versao 3.0");
  std::filesystem::create_directory(dir.Path() / "SUB.DAT");
  frontend.TypeLine("sub");
  EXPECT_EQ(EndCode(1), 104);
}

TEST_F(FrameReader, ShortFileReadsZerosAndANonNumberEnds) {
  Frame("SHORT", "P\r\nF\r\n1\r\n");
  frontend.TypeLine("short");
  ReadFrameDataFile(1);
  EXPECT_EQ(State().BarCount, 0);
  EXPECT_EQ(State().LoadCaseCount[1], 0);
  Frame("BAD", "P\r\nF\r\n1\r\ntwelve\r\n");
  frontend.TypeLine("bad");
  EXPECT_EQ(EndCode(1), 106);
}

/// The bottom-line messages shown during the pauses, in order.
std::vector<std::string> Messages(const std::vector<TextScreen>& pauses) {
  std::vector<std::string> messages;
  for (const TextScreen& screen : pauses) {
    std::string row = screen.RowText(25);
    std::size_t start = std::string::npos;
    for (const char* head : {"O ARQUIVO", "O PORTICO", "ATENCAO"})
      start = std::min(start, row.find(head));
    // The message begins and ends with a blank; the row around it is blank too.
    if (start != std::string::npos) messages.push_back(row.substr(start - 1, row.find_last_not_of(' ') - start + 3));
  }
  return messages;
}

TEST_F(FrameReader, AMissingOrShortResultFileIsRefusedAndLeavesNoTrace) {
  // A marked refused file: neither its title nor its counts may stay.
  dir.Write("NOF3.DAT", kMarked);
  Frame("SHORT", kMarked, 24);
  Frame("GOOD", kUnmarked);
  std::filesystem::create_directory(dir.Path() / "DIR.F3F");
  dir.Write("DIR.DAT", kUnmarked);
  State().FileCount = 1;
  frontend.TypeLine("nof3").TypeLine("short").TypeLine("good");
  ReadFrameDataFile(1);
  ProgramState& s = State();
  EXPECT_EQ(s.FrameFileName[1], "good");
  EXPECT_EQ(s.ProjectTitle, " ");
  EXPECT_EQ(s.BarCount, 25);
  EXPECT_EQ(s.LoadCaseCount[1], 3);
  EXPECT_EQ(Messages(frontend.pauses),
            (std::vector<std::string>{" O ARQUIVO nof3.F3F NAO EXISTE ", " O ARQUIVO short.F3F ESTA INCOMPLETO "}));
  // A result file that is a directory is left to its opening, which reports it.
  frontend.TypeLine("dir");
  ReadFrameDataFile(1);
  EXPECT_EQ(s.FrameFileName[1], "dir");
}

TEST_F(FrameReader, TheLastFrameMustHaveFrameOnesBarsAndFrameOnesResultsMustHoldThem) {
  ProgramState& s = State();
  s.FileCount = 2;
  Frame("ONE", kUnmarked, 20);  // 5 records short of its 25 bars
  Frame("LONGER", "P-13\r\nFRAME-B\r\n0\r\n30\r\n2\r\n0\r\nA\r\nB\r\n", 30);
  Frame("SAME", "P-14\r\nFRAME-C\r\n0\r\n25\r\n2\r\n0\r\nA\r\nB\r\n", 25);
  frontend.TypeLine("one");
  ReadFrameDataFile(1);
  // Frames of other bar counts are refused before the result files are looked at; then frame
  // 1's records are too few for the bars, and frame 2's question comes again each time.
  frontend.TypeLine("longer").TypeLine("same").TypeLine("");
  EXPECT_EQ(EndCode(2), 0);
  EXPECT_EQ(Messages(frontend.pauses),
            (std::vector<std::string>{" O PORTICO longer TEM 30 BARRAS E O PRIMEIRO 25 ",
                                      " O ARQUIVO one.F3F ESTA INCOMPLETO "}));
  EXPECT_EQ(s.ProjectCode, "P-12") << "nothing of a refused frame stays";
  EXPECT_EQ(s.BarCount, 25);
  Frame("ONE", kUnmarked, 25);
  frontend.TypeLine("same");
  ReadFrameDataFile(2);
  EXPECT_EQ(s.FrameFileName[2], "same");
  EXPECT_EQ(s.ProjectCode, "P-14");
  EXPECT_EQ(s.BarCount, 25);
  EXPECT_EQ(s.LoadCaseCount[2], 2);
  // One frame, or the first of two, has no other frame to differ from.
  s.FileCount = 1;
  Frame("NONE", "P\r\nF\r\n0\r\n0\r\n1\r\n0\r\nA\r\n", -1);
  frontend.TypeLine("none");
  ReadFrameDataFile(1);
  EXPECT_EQ(s.BarCount, 0);
}

TEST_F(FrameReader, ResultsOlderThanTheirDataByMoreThanTwoSecondsAreShownAndWarnedOf) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    int resultsAgeSeconds;  // how much older than the data file the result file is
    bool warned;
  };
  for (const Case& c : {Case{"OLD", 10, true}, Case{"SAME", 0, false}, Case{"SECOND", 2, false},
                        Case{"NEWER", -60, false}}) {
    ResetProgramState();
    frontend.pauses.clear();
    Frame(c.name, kUnmarked);
    const fs::path data = dir.Path() / (std::string(c.name) + ".DAT");
    fs::last_write_time(dir.Path() / (std::string(c.name) + ".F3F"),
                        fs::last_write_time(data) - std::chrono::seconds(c.resultsAgeSeconds));
    frontend.TypeLine(c.name);
    ReadFrameDataFile(1);
    const std::string name = c.name;
    EXPECT_EQ(State().FrameFileName[1], name) << "the frame is taken";
    EXPECT_EQ(Messages(frontend.pauses),
              c.warned ? std::vector<std::string>{" ATENCAO: " + name + ".F3F MAIS ANTIGO QUE " + name +
                                                  ".DAT "}
                       : std::vector<std::string>{})
        << name;
    EXPECT_EQ(State().Warnings,
              c.warned ? std::vector<std::string>{"warning: " + name + ".F3F is older than " + name +
                                                  ".DAT (re-run the analysis?)"}
                       : std::vector<std::string>{})
        << name;
  }
}

}  // namespace
}  // namespace vortan
