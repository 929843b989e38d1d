/*
 * Turns a rules file into load combinations and writes them as dialog keys, a legend and a grid.
 * Run checks the options, has ReadRulesJob gather the rules, the factor table, the frame heads and
 * the action cases, then generates the combinations, packs them into runs and writes one set of
 * outputs per run. Rule faults and bad files end the command by a thrown Failure before the first
 * output file is opened. The lists kept per frame follow the order of the rules' frames, so index
 * f means the same frame in each.
 */
#include "companion/factors_command.h"

#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "combination/frame_data_head.h"
#include "companion/factor_generator.h"
#include "companion/factor_guess.h"
#include "companion/factor_outputs.h"
#include "companion/factor_rules.h"
#include "companion/factor_table.h"
#include "companion/input_file.h"
#include "companion/output_file.h"
#include "runtime/dos_names.h"
#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace vortan::companion {

namespace {

// A rules file and the partial-factor table are read whole, up to this size.
constexpr std::size_t kLargestText = 1 << 20;

constexpr const char* kUsage =
    "usage: vortan-factors RULES [--dir DIR] [--guess] [--keys FILE] [--legend FILE] [--table]\n";

// This text repeats what the code settles elsewhere, such as the default directory in Run and the
// -k file names in RunFile, so a change there must be made here too.
constexpr const char* kDescription =
    "Generates the load combinations of a design code (nbr8681 or en1990) for the frames the\n"
    "rules file names, and writes them as the answers vortan-comb reads in batch mode.\n"
    "The frame data files NAME.DAT are found in DIR (default: the current directory),\n"
    "whatever the case of their names. The engineer must confirm the factors for the project.\n"
    "\n"
    "  --dir DIR      where the frame data files are\n"
    "  --guess        categories the rules leave out guessed from the load-case names\n"
    "                 (shown on standard error)\n"
    "  --keys FILE    the keys of the whole dialog: vortan-comb < FILE runs the combinations\n"
    "  --legend FILE  one line per combination: N GROUP FORMULA\n"
    "  --table        the factor rows as a grid on standard output\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "FILE may be - for standard output. More than 50 combinations are written as several runs,\n"
    "run k to FILE-k (keys-2.txt), each for vortan-comb --name NAME-k; standard error gives\n"
    "the commands. Nothing is written when the rules have a fault; each fault's message names\n"
    "the rules file's line. See vortan-factors(1) for the rules file.\n";

// A bare name gives "." and "/x" gives an empty string, so that adding "/..." to the result forms
// a usable path in both cases.
std::string Directory(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

struct FrameFile {
  FrameDataHead head;
  std::string path;
};

// Reads the head of a frame's data file by the program's own rules. A fault is a Failure
// that names the rules file's line of the frame.
FrameFile ReadFrame(const FrameRule& frame, const std::string& dir, const std::string& rules) {
  FrameFile f;
  const std::string fileName = frame.name + ".DAT";
  f.path = CaseBlindPath(dir + "/" + fileName);
  const std::string where = "line " + std::to_string(frame.line) + ": frame " + frame.name + ": ";
  TextFile file;
  // A code left over from earlier file work would otherwise be taken for the outcome of this open.
  IoResult = 0;
  OpenHostTextForReading(file, f.path);
  // 2 and 3 are the DOS codes for file not found and path not found; they get a message that names
  // the directory searched.
  if (int opened = TakeIoResult(); opened == 2 || opened == 3)
    throw Failure(where + "no frame data file " + fileName + " in " + dir, rules);
  NoteInput(f.path, f.path);
  ReadFrameDataTitles(file, f.head);
  ReadFrameDataCounts(file, f.head, kMaxLoadCases);
  // The outcome of the two reads is taken before the close, which could replace it. The
  // TakeIoResult after the close discards whatever the close leaves behind.
  int error = TakeIoResult();
  CloseText(file);
  TakeIoResult();
  if (error != 0)
    throw Failure(where + "its frame data file " + f.path + " cannot be read (error " +
                      std::to_string(error) + (error == 106 ? ", a count that is not a number" : "") +
                      ")",
                  rules);
  // Guess indexes loadCaseNames by this count, so one above the limit must not get past here.
  if (f.head.loadCaseCount > kMaxLoadCases)
    throw Failure(where + "its frame data file declares " +
                      std::to_string(f.head.loadCaseCount) +
                      " load cases, more than 8 load cases in a frame (a result file holds 8)",
                  rules);
  // A negative count is taken as no load cases, so the counts handed to LayOutCases are not below
  // zero.
  if (f.head.loadCaseCount < 0) f.head.loadCaseCount = 0;
  return f;
}

// Fills the categories the rules leave out from the load-case names, and says what it did.
void Guess(FactorRules& rules, const std::vector<FrameFile>& frames, Context& ctx) {
  // Needs frames[f] to be the file of rules.frames[f]. Guesses are appended after the cases the
  // rules give: with three load cases and only case 2 given, frame.cases ends up in the order 2,
  // 1, 3.
  for (std::size_t f = 0; f < rules.frames.size(); ++f) {
    FrameRule& frame = rules.frames[f];
    const FrameDataHead& head = frames[f].head;
    for (int number = 1; number <= head.loadCaseCount; ++number) {
      bool given = false;
      for (const CaseRule& c : frame.cases) given = given || c.number == number;
      if (given) continue;
      const std::string& name = head.loadCaseNames[static_cast<std::size_t>(number - 1)];
      std::optional<CaseRule> guess = GuessCategory(name);
      // The guess works on the name as read; only the message gets the conversion from code page
      // 437 to UTF-8.
      std::string what = "guessed: frame " + frame.name +
                         " \"" + Cp437ToUtf8(name) + "\": ";
      // A name that suggests nothing is no fault at this point: the case just stays without a
      // category when LayOutCases runs.
      if (!guess) {
        ctx.Warn(what + "no category suggested by the name");
        continue;
      }
      // The guess comes from the name alone, so its number is set here. A guessed case has no line
      // of its own in the rules file and borrows the frame's, which later messages can then point
      // to.
      guess->number = number;
      guess->line = frame.line;
      frame.cases.push_back(*guess);
      // A temporary case, with the frame numbered from 1, made only for CategoryText to word the
      // message. The job's own cases come from LayOutCases.
      ActionCase shown{static_cast<int>(f) + 1, number, guess->permanent, guess->indirect,
                       guess->material, guess->kind, guess->group, guess->action, frame.line};
      ctx.Warn(what + "case " + std::to_string(number) + " " + CategoryText(shown));
    }
  }
}

// Reports every fault of the rules, one a line, and ends the command.
[[noreturn]] void Refuse(std::vector<RulesError> errors, const std::string& rulesName,
                         Context& ctx) {
  SortRulesErrors(errors);
  // With three errors, i takes 0 and 1 as warnings and the third is thrown, so each fault is told
  // once. The list must not be empty, since its last element is read.
  for (std::size_t i = 0; i + 1 < errors.size(); ++i) ctx.Warn(errors[i].Text(), rulesName);
  throw Failure(errors.back().Text(), rulesName);
}

// The file of run k: FILE itself for run 1, else FILE with "-k" before its extension
// (keys.txt, keys-2.txt).
std::string RunFile(const std::string& file, int run) {
  if (run == 1) return file;
  const std::size_t slash = file.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = file.rfind('.');
  // A dot counts only inside the last path component and not as its first character: out.d/keys
  // becomes out.d/keys-2 and .keys becomes .keys-2, while keys.tar.gz becomes keys.tar-2.gz.
  if (dot == std::string::npos || dot <= nameAt) dot = file.size();
  return file.substr(0, dot) + "-" + std::to_string(run) + file.substr(dot);
}

PartialFactorTable ReadTable() {
  const std::string path = PartialFactorTablePath();
  if (path.empty()) {
    std::string places;
    for (const std::string& place : PartialFactorTablePlaces())
      places += (places.empty() ? "" : " nor ") + place;
    throw Failure("cannot find the partial-factor table: not " + places);
  }
  // InputFile asks for a standard input even when it opens a named file; this empty stream serves,
  // so the command's own input is not involved.
  std::istringstream none;
  InputFile in(path, none);
  PartialFactorTable table;
  std::string error;
  if (!ReadPartialFactorTable(in.ReadAll(kLargestText, "not a partial-factor table (larger than 1 MiB)"),
                              table, error))
    throw Failure(error, path);
  return table;
}

int Run(const Arguments& args, Context& ctx) {
  if (args.positionals.empty()) throw UsageError("no RULES file given");
  if (args.positionals.size() > 1) throw UsageError("more than one RULES file given");
  const std::optional<std::string> keysName = args.Value("--keys");
  const std::optional<std::string> legendName = args.Value("--legend");
  const bool table = args.Has("--table");
  if (!keysName && !legendName && !table)
    throw UsageError("nothing to write: give --keys FILE, --legend FILE or --table");
  // Two outputs placed on one file would leave only the later one. Giving - for both is allowed:
  // the keys then come before the legend.
  if (keysName && legendName && *keysName != "-" && *legendName != "-" &&
      SameFile(*keysName, *legendName))
    throw UsageError("--keys and --legend name the same file");
  const std::string dir = args.Value("--dir").value_or(".");

  RulesJob job = ReadRulesJob(args.positionals[0], dir, args.Has("--guess"), ctx);
  const std::string& rulesName = job.rulesName;
  const FactorRules& rules = job.rules;
  const PartialFactorTable& factorTable = job.table;
  const std::vector<ActionCase>& cases = job.cases;
  std::vector<RulesError> errors;
  std::vector<Combination> combinations;
  if (!GenerateCombinations(rules, factorTable, cases, combinations, errors))
    Refuse(errors, rulesName, ctx);

  std::vector<std::string> names;
  for (const FrameRule& frame : rules.frames) names.push_back(frame.name);
  // A run takes at most 50 combinations, so 120 of them need at least three runs.
  const std::vector<std::vector<Combination>> runs = PackIntoRuns(combinations);
  const int count = static_cast<int>(runs.size());
  if (count > 1) {
    const FrameRule& first = rules.frames.front();
    // The run name goes as it stands into the command lines printed at the end and into the .CBN
    // names, so several runs need a plain one.
    if (!PlainRunName(first.name))
      throw Failure("line " + std::to_string(first.line) + ": frame " + first.name + ": " +
                        std::to_string(combinations.size()) + " combinations need " +
                        std::to_string(count) +
                        " runs, each named from frame 1's name, which must then be of letters, "
                        "digits, - and _ only",
                    rulesName);
    // Pointers let one loop test both options, and one that was not given is skipped. The grid
    // needs no such check, as it puts all runs on standard output under a heading each.
    for (const auto* name : {&keysName, &legendName})
      if (*name && **name == "-")
        throw Failure(std::to_string(combinations.size()) + " combinations need " +
                          std::to_string(count) + " runs, one file each: give a file name in "
                          "place of - for --keys and --legend; " +
                          WhyManyRows(rules, factorTable, cases),
                      rulesName);
  }
  // Only Nbr8681 with Separate grouping turns this on for LegendText.
  const bool materials = rules.code == DesignCode::Nbr8681 && rules.grouping == Grouping::Separate;
  // Every file is complete under its temporary name before any is renamed.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  std::string commands, grid;
  // Runs are numbered from 1 in names and messages but stored from 0, so k = 2 takes runs[1].
  for (int k = 1; k <= count; ++k) {
    const auto& run = runs[static_cast<std::size_t>(k - 1)];
    const std::string runName = RunName(names.front(), k, count);
    if (keysName) {
      const std::string path = RunFile(*keysName, k);
      outputs.push_back(std::make_unique<OutputFile>(path, ctx.out));
      outputs.back()->Write(DialogKeys(names, cases, run));
      commands += "  vortan-comb --name " + runName + " < " + path + "\n";
    }
    if (legendName) {
      outputs.push_back(std::make_unique<OutputFile>(RunFile(*legendName, k), ctx.out));
      outputs.back()->Write(
          LegendText(LegendHead(names, runName, k, count), cases, run, materials));
    }
    // The grid is gathered and not written yet, so a failure in a later run leaves no partial grid
    // on standard output.
    if (table) {
      if (count > 1) grid += "run " + std::to_string(k) + " of " + std::to_string(count) +
                             ": combined file " + runName + ".CBN\n";
      grid += FactorGrid(names, cases, run);
    }
  }
  // The table first (before keys or a legend given as -), written out; then every output
  // complete before any file takes its name.
  if (table) {
    OutputFile out("-", ctx.out);
    out.Write(grid);
    out.Commit();
  }
  // Two loops, because with a single one a failure at the third file would come after the first
  // two had already taken their names.
  for (auto& output : outputs) output->Complete();
  for (auto& output : outputs) output->Place();
  if (count > 1) {
    std::string sizes;
    for (const auto& run : runs) sizes += (sizes.empty() ? "" : ", ") + std::to_string(run.size());
    ctx.Warn(std::to_string(combinations.size()) + " combinations in " + std::to_string(count) +
             " runs (" + sizes + "), more than the 50 one run of vortan-comb takes; " +
             (keysName ? "run each from the directory of CONFIG.KT:"
                       : "give --keys FILE to write the keys of each run"));
    // Without --keys there are no commands and this only flushes.
    ctx.err << commands << std::flush;
  }
  return kExitDone;
}

}  // namespace

RulesJob ReadRulesJob(const std::string& rulesFileName, const std::string& dir, bool guess,
                      Context& ctx) {
  // The order of the steps matters: the rules name the frames, the frame files supply the names
  // and counts Guess needs, and the cases can be laid out only once the guesses are in.
  RulesJob job;
  InputFile rulesFile(rulesFileName, ctx.in);
  job.rulesName = rulesFile.name();
  std::vector<RulesError> errors;
  if (!ParseFactorRules(rulesFile.ReadAll(kLargestText, "not a rules file (larger than 1 MiB)"),
                        job.rules, errors))
    Refuse(errors, job.rulesName, ctx);
  job.table = ReadTable();
  std::vector<FrameFile> frames;
  // Entries past the last frame stay 0. The indexing below relies on the rules holding no more
  // than kMaxFrames frames.
  std::array<int, kMaxFrames> counts{};
  for (std::size_t f = 0; f < job.rules.frames.size(); ++f) {
    // A frame file that cannot be used ends the command at once, unlike faults of the rules, which
    // are collected and reported together.
    frames.push_back(ReadFrame(job.rules.frames[f], dir, job.rulesName));
    counts[f] = frames.back().head.loadCaseCount;
    job.heads.push_back(frames.back().head);
    job.dataPaths.push_back(frames.back().path);
  }
  if (guess) Guess(job.rules, frames, ctx);
  const bool laidOut = LayOutCases(job.rules, counts, job.cases, errors);
  // This check needs the laid-out cases, so it is skipped when the layout failed. It may add
  // faults after a good layout, which is why the list and not laidOut decides below.
  if (laidOut) CheckSettingsUsed(job.rules, job.table, job.cases, errors);
  if (!errors.empty()) Refuse(errors, job.rulesName, ctx);
  return job;
}

std::vector<std::string> PartialFactorTablePlaces() {
  char exe[4096];
  // The link leads to the running binary, so the table is found whatever the current directory.
  // readlink adds no terminating zero; the length n is what bounds the string.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  const std::string bin = Directory(std::string(exe, static_cast<std::size_t>(n)));
  return {bin + "/../share/vortan/partial-factors.txt", bin + "/share/vortan/partial-factors.txt"};
}

std::string PartialFactorTablePath() {
  for (const std::string& candidate : PartialFactorTablePlaces())
    if (Readable(candidate)) return candidate;
  return {};
}

const CommandSpec& FactorsCommand() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The flag beside each option tells whether it takes a value.
  static const CommandSpec command{"vortan-factors",
                                   kUsage,
                                   kDescription,
                                   {{"--dir", true},
                                    {"--guess", false},
                                    {"--keys", true},
                                    {"--legend", true},
                                    {"--table", false}},
                                   Run};
  return command;
}

}  // namespace vortan::companion
