// ReadFrameDataFile on a frame data file of arbitrary bytes, typed as "X" on a scripted
// keyboard. The head it reads is compared with a plain reading of the layout (lines end at
// CR, CR LF or a lone LF; the file ends at its end or at the first Ctrl-Z; an integer is the
// next token, passing over blanks and line ends); a file with more than 8 load cases is
// refused without a trace and the question comes again; no descriptor is left open.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "combination/frame_data.h"
#include "combination/state.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/scripted_frontend.h"
#include "runtime/io_result.h"
#include "runtime/number_text.h"

using vortan::fuzz::Check;

namespace {

class PlainReader {
 public:
  explicit PlainReader(std::string_view bytes) : bytes_(bytes) {
    end_ = bytes.find('\x1a');
    if (end_ == std::string_view::npos) end_ = bytes.size();
  }
  std::string Text(std::size_t max) {
    std::string text;
    while (text.size() < max && Peek() != 13 && Peek() != 10 && Peek() != 26) {
      text += bytes_[pos_];
      ++pos_;
    }
    SkipLine();
    return text;
  }
  /// nullopt when the token is not a number.
  std::optional<std::int16_t> Integer() {
    while (Peek() <= 32 && Peek() != 26) ++pos_;
    std::string token;
    while (Peek() > 32) {
      if (token.size() < 32) token += bytes_[pos_];
      ++pos_;
    }
    std::int32_t value = 0;
    if (!token.empty() && !vortan::TextToInteger(token, value)) return std::nullopt;
    SkipLine();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  }

 private:
  int Peek() const { return pos_ < end_ ? static_cast<unsigned char>(bytes_[pos_]) : 26; }
  void SkipLine() {
    while (Peek() != 26) {
      const int c = Peek();
      ++pos_;
      if (c == 10) return;
      if (c == 13) {
        if (Peek() == 10) ++pos_;
        return;
      }
    }
  }
  std::string_view bytes_;
  std::size_t pos_ = 0, end_ = 0;
};

struct Head {
  enum class Outcome { Read, NotANumber, Refused } outcome = Outcome::Read;
  std::string title = " ", code, frame;
  std::int16_t bars = 0, loadCases = 0;
};

Head PlainHead(std::string_view bytes) {
  PlainReader in(bytes);
  Head head;
  head.code = in.Text(8);
  if (head.code == "KOLT3") {
    head.title = in.Text(60);
    head.code = in.Text(8);
  }
  head.frame = in.Text(10);
  std::optional<std::int16_t> values[4];
  for (auto& v : values) {
    v = in.Integer();
    if (!v) {
      head.outcome = Head::Outcome::NotANumber;
      return head;
    }
  }
  head.bars = *values[1];
  head.loadCases = *values[2];
  if (head.loadCases > vortan::kRecordLoadCases) head.outcome = Head::Outcome::Refused;
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto dir = vortan::fuzz::ScratchRoot() / "frame";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  // The result file the reader looks for once the head is read (no length is asked of it:
  // the state holds no frame count).
  vortan::fuzz::WriteFile("X.F3F", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vortan::fuzz::WriteFile("X.DAT", bytes);
  vortan::ResetProgramState();
  vortan::TakeIoResult();
  const int freeBefore = vortan::fuzz::LowestFreeDescriptor();

  vortan::ScriptedFrontend front;
  front.TypeLine("X");
  vortan::Console console(front);
  vortan::InstallConsole(&console);
  std::optional<vortan::RunEnd> end;
  try {
    vortan::ReadFrameDataFile(1);
  } catch (const vortan::RunEnd& thrown) {
    end = thrown;
  }
  vortan::InstallConsole(nullptr);

  const vortan::ProgramState& s = vortan::State();
  Check(s.LoadCaseCount[1] <= vortan::kRecordLoadCases, "more than 8 load cases taken");
  Check(s.ProjectTitle.size() <= 60 && s.ProjectCode.size() <= 8 && s.FrameCode.size() <= 10,
        "a text longer than its maximum");
  Check(vortan::fuzz::LowestFreeDescriptor() == freeBefore, "a descriptor was left open");
  Check(s.FrameFileName[1] == "X", "FrameFileName", s.FrameFileName[1]);

  const Head head = PlainHead(bytes);
  switch (head.outcome) {
    case Head::Outcome::NotANumber:
      Check(end && end->kind == vortan::RunEnd::Kind::RunTimeError && end->exitCode == 106,
            "a token that is not a number did not end the run with 106");
      Check(std::regex_match(end->message,
                             std::regex("Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.")),
            "run-time error message", end->message);
      break;
    case Head::Outcome::Refused:
      // The question comes again, and the script has no second answer.
      Check(end && end->kind == vortan::RunEnd::Kind::InputEnded, "a refused file was taken");
      Check(s.ProjectTitle == " " && s.ProjectCode == " " && s.FrameCode == " " &&
                s.BarCount == 0 && s.LoadCaseCount[1] == 0,
            "a refused file left a trace in the state");
      break;
    case Head::Outcome::Read:
      Check(!end, "the head was not read",
            end ? std::to_string(end->exitCode) + " " + end->message : std::string());
      Check(s.ProjectTitle == head.title, "ProjectTitle", s.ProjectTitle + " / " + head.title);
      Check(s.ProjectCode == head.code, "ProjectCode", s.ProjectCode + " / " + head.code);
      Check(s.FrameCode == head.frame, "FrameCode", s.FrameCode + " / " + head.frame);
      Check(s.BarCount == head.bars, "BarCount", std::to_string(s.BarCount));
      Check(s.LoadCaseCount[1] == head.loadCases, "LoadCaseCount",
            std::to_string(s.LoadCaseCount[1]));
      Check(console.Screen().CursorVisible(), "the cursor stays hidden after the read");
      break;
  }
  return 0;
}
