// A whole run of the module in-process, with the fuzzed bytes as the keys, against a small
// work directory (two good frames, a frame whose result file is short, one without a result
// file, one with 9 load cases, one with a word for its bar count). Every run must end in one
// of the ways a run ends, leave the current directory where that end leaves it, create no
// file but the listing and the combined result file (of the right size after a normal end),
// change no input file and leave no descriptor open.
//
// The bytes '/' and '\' are taken as '_', so that a typed name cannot reach a directory
// outside the scratch tree.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "combination/main_sequence.h"
#include "combination/state.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/scripted_frontend.h"
#include "runtime/dos_names.h"
#include "runtime/io_result.h"
#include "runtime/real6.h"
#include "runtime/short_string.h"

namespace fs = std::filesystem;
using vortan::RunEnd;
using vortan::fuzz::Check;

namespace {

fs::path g_root, g_home, g_work;
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> g_inputs;

// Records 0 to bars of a result file: bar b, group g, load case l holds b + 10 g - l.
std::string ResultFile(int bars) {
  std::string bytes;
  for (int b = 0; b <= bars; ++b)
    for (int g = 1; g <= 6; ++g)
      for (int l = 1; l <= 8; ++l) {
        const vortan::real6 v = b == 0 ? vortan::real6{} : vortan::Real6FromInteger(b + 10 * g - l);
        bytes.append(reinterpret_cast<const char*>(v.bytes.data()), 6);
      }
  return bytes;
}

std::string DataFile(const char* head, int loadCases) {
  std::string text = head;
  for (int l = 1; l <= loadCases; ++l) text += "CASO " + std::to_string(l) + "\r\n";
  return text;
}

void SetUpWorkDirectory() {
  g_root = vortan::fuzz::ScratchRoot() / "run";
  g_home = g_root / "home";
  g_work = g_root / "work";
  fs::create_directories(g_home);
  fs::create_directories(g_work);
  vortan::fuzz::WriteFile(g_root / "CONFIG.KT",
                          g_home.string() + "\r\n" + g_work.string() + "\r\n");
  using vortan::fuzz::WriteFile;
  WriteFile(g_work / "PORT1.DAT",
            DataFile("KOLT3\r\nEDIFICIO\r\nPRJ01\r\nPORT-A\r\n8\r\n3\r\n3\r\n1\r\n", 3));
  WriteFile(g_work / "PORT1.F3F", ResultFile(3));
  WriteFile(g_work / "PORT2.DAT", DataFile("PRJ02\r\nPORT-B\r\n1\r\n4\r\n2\r\n0\r\n", 2));
  WriteFile(g_work / "PORT2.F3F", ResultFile(4));
  WriteFile(g_work / "SHORT.DAT", DataFile("PRJ03\r\nCURTO\r\n1\r\n5\r\n1\r\n0\r\n", 1));
  WriteFile(g_work / "SHORT.F3F", ResultFile(2));
  WriteFile(g_work / "NOF3F.DAT", DataFile("PRJ04\r\nSEM\r\n1\r\n1\r\n1\r\n0\r\n", 1));
  WriteFile(g_work / "BIG9.DAT", DataFile("PRJ05\r\nNOVE\r\n1\r\n1\r\n9\r\n0\r\n", 9));
  WriteFile(g_work / "BAD.DAT", DataFile("PRJ06\r\nRUIM\r\n1\r\nmuitas\r\n1\r\n0\r\n", 1));
  for (const auto& entry : fs::directory_iterator(g_work))
    g_inputs[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
}

bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// The forces here are at most 63 in size and a sum has at most 16 terms, so a combined value
// can overflow (205) only when some factor is 2^117 or more: exponent byte 129 + 117.
bool SomeFactorCanOverflow(const vortan::ProgramState& s) {
  for (const auto& combination : s.FactorTable)
    for (const auto& loadCase : combination)
      for (const vortan::real6& factor : loadCase)
        if (factor.Exponent() >= 129 + 117) return true;
  return false;
}

std::string Describe(const RunEnd& end) {
  return std::to_string(static_cast<int>(end.kind)) + " " + std::to_string(end.exitCode) + " " +
         end.message;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpWorkDirectory();
  fs::current_path(g_root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fs::current_path(g_root);
  vortan::ResetProgramState();
  vortan::TakeIoResult();
  const int freeBefore = vortan::fuzz::LowestFreeDescriptor();

  vortan::ScriptedFrontend front;
  for (vortan::Key key : vortan::fuzz::KeysFromBytes(data, size)) {
    if (key.code == '/' || key.code == '\\') key.code = '_';
    front.Press(key);
  }
  vortan::Console console(front);
  vortan::InstallConsole(&console);
  RunEnd end;
  bool ended = false;
  try {
    vortan::RunCombinationModule();
  } catch (const RunEnd& thrown) {
    end = thrown;
    ended = true;
  }
  vortan::InstallConsole(nullptr);
  Check(ended, "the run ended without a RunEnd");
  // VORTAN_FUZZ_SHOW=1 tells how each input ended (to see what the seeds reach).
  static const bool show = std::getenv("VORTAN_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "run ended: %s\n", Describe(end).c_str());
  const fs::path cwd = fs::current_path();

  const vortan::ProgramState& s = vortan::State();
  Check(s.LoadCaseCount[1] <= vortan::kRecordLoadCases &&
            s.LoadCaseCount[2] <= vortan::kRecordLoadCases,
        "more than 8 load cases taken");
  switch (end.kind) {
    case RunEnd::Kind::Normal:
      Check(end.exitCode == 0, "normal end", Describe(end));
      Check(SamePath(cwd, g_home), "a normal end is not in the home directory", cwd.string());
      break;
    case RunEnd::Kind::InputEnded:
    case RunEnd::Kind::Break:
      Check(end.exitCode == 255, "end of input or break", Describe(end));
      Check(SamePath(cwd, g_work), "not in the work directory", cwd.string());
      break;
    case RunEnd::Kind::RunTimeError:
      Check(end.exitCode == 2 || end.exitCode == 100 || end.exitCode == 106 ||
                (end.exitCode == 205 && SomeFactorCanOverflow(s)),
            "unexpected run-time error", Describe(end));
      Check(std::regex_match(end.message,
                             std::regex("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.")),
            "run-time error message", end.message);
      Check(SamePath(cwd, g_work), "not in the work directory", cwd.string());
      break;
  }

  // Only the listing and the combined result file may have appeared; the inputs are as they
  // were.
  fs::current_path(g_work);
  const std::string listing = vortan::HostPath(vortan::Join(s.BaseName, ".CMB"));
  const std::string combined = vortan::HostPath(vortan::Cut(vortan::Join(s.BaseName, ".CBN"), 12));
  std::set<std::string> created;
  for (const auto& entry : fs::directory_iterator(g_work)) {
    const std::string name = entry.path().filename().string();
    auto input = g_inputs.find(name);
    if (input != g_inputs.end()) {
      Check(entry.file_size() == input->second.first &&
                entry.last_write_time() == input->second.second,
            "an input file changed", name);
      continue;
    }
    Check(!s.BaseName.empty() && (name == listing || name == combined), "a stray file", name);
    created.insert(name);
  }
  Check(fs::is_empty(g_home), "a file in the home directory");
  if (end.kind == RunEnd::Kind::Normal && !created.empty()) {
    // A completed run: both files, the combined one with a record per bar after record 0.
    Check(created.size() == 2, "a completed run without both files");
    const std::uintmax_t expected = s.BarCount > 0 && s.CombinationCount > 0
                                        ? (static_cast<std::uintmax_t>(s.BarCount) + 1) * 1800
                                        : 0;
    Check(fs::file_size(g_work / combined) == expected, "combined result file size",
          std::to_string(fs::file_size(g_work / combined)));
  }
  for (const std::string& name : created) fs::remove(g_work / name);

  fs::current_path(g_root);
  vortan::ResetProgramState();
  Check(vortan::fuzz::LowestFreeDescriptor() == freeBefore, "a descriptor was left open");
  return 0;
}
