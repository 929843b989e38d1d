// vortan-records envelope --rules on small random frames: every extreme, its governing row
// and its concurrent forces are those of the full enumeration of the rows, summed here one
// row after the other in six-byte arithmetic; and the governing rows, run through vortan-comb
// in batch, give the same texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "factors/factor_generator.h"
#include "factors/factor_outputs.h"
#include "factors/factors_command.h"
#include "records/envelope.h"
#include "runtime/number_text.h"
#include "runtime/real6.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;
using namespace vortan;
using namespace vortan::factors;
using namespace vortan::records;
using vortan::cli::Context;

namespace e2e {
namespace {

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') field += c, ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == sep) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

/// vortan-records envelope --rules rules.txt --dir work with more options, in a copy of the
/// examples at dir: what it writes on standard output (it must succeed).
std::string ExampleEnvelope(const std::string& dir, std::vector<std::string> more) {
  std::vector<std::string> args = {"envelope", "--rules", "rules.txt", "--dir", "work"};
  args.insert(args.end(), more.begin(), more.end());
  BatchResult r = RunTool(VORTAN_RECORDS_PATH, args, dir);
  EXPECT_EQ(r.exitCode, 0) << r.stderrBytes;
  return r.stdoutBytes;
}

/// A small random job: its rules text, each frame's load-case count and bar count, and the
/// forces of each bar (per frame, load case and value).
struct Job {
  std::string rules;
  std::vector<std::string> frames;
  std::vector<int> caseCounts;
  int bars = 0;
  bool internal = false;
  // [frame][bar - 1][case - 1][value]
  std::vector<std::vector<std::vector<std::array<std::string, 6>>>> forces;
};

Job RandomJob(unsigned seed) {
  std::mt19937 rng(seed);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  Job job;
  const int frames = 1 + static_cast<int>(rng() % 2);
  const int total = 2 + static_cast<int>(rng() % 5);  // 2 to 6 load cases
  if (frames == 1 || total < 2) {
    job.caseCounts = {total};
  } else {
    const int first = 1 + static_cast<int>(rng() % static_cast<unsigned>(total - 1));
    job.caseCounts = {first, total - first};
  }
  job.frames = job.caseCounts.size() == 1 ? std::vector<std::string>{"A"}
                                          : std::vector<std::string>{"A", "B"};
  job.bars = 1 + static_cast<int>(rng() % 3);
  job.internal = chance(50);
  const bool en1990 = seed % 4 == 3;
  std::string states;
  if (en1990) states = chance(50) ? " 6.10ab" : " ultimate";
  else if (chance(70)) states = " ultimate";
  for (const char* s : {" quasi-permanent", " frequent", " rare"})
    if (chance(50)) states += s;
  if (states.empty()) states = " frequent";

  struct Case {
    std::string category;
    std::string kind;
    std::string group;
    std::string action;
    bool variable = false;
    bool indirect = false;
  };
  std::vector<Case> cases(static_cast<std::size_t>(total));
  const char* kinds[] = {"use", "wind", "temperature", "storage", "use-commercial"};
  bool indirect = false;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int r = static_cast<int>(rng() % 10);
    if (i == 0 || r == 0) {
      cases[i].category = "G";
    } else if (r == 1 && !indirect) {
      cases[i].indirect = indirect = true;
    } else {
      cases[i].variable = true;
      cases[i].kind = kinds[rng() % std::size(kinds)];
      if (chance(40)) cases[i].group = chance(70) ? "W" : "X";
    }
  }
  // An action of two load cases, alike in kind and group.
  std::vector<std::size_t> variables;
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (cases[i].variable) variables.push_back(i);
  if (variables.size() >= 2 && chance(60)) {
    const std::size_t a = variables[rng() % variables.size()];
    std::size_t b = variables[rng() % variables.size()];
    if (a != b) {
      cases[b].kind = cases[a].kind;
      cases[b].group = cases[a].group;
      cases[a].action = cases[b].action = "SC";
    }
  }
  std::string rules = std::string("code ") + (en1990 ? "en1990" : "nbr8681") + "\nstates" +
                      states + "\n";
  if (chance(80)) rules += "favourable yes\n";
  if (chance(30)) rules += "accompanying all\n";  // the code's envelope takes any all the same
  if (en1990 && indirect) rules += "set gamma G-indirect 1.2\nset gamma G-indirect-fav 0\n";
  std::size_t at = 0;
  for (std::size_t f = 0; f < job.frames.size(); ++f) {
    rules += "frame " + job.frames[f] + "\n";
    for (int n = 1; n <= job.caseCounts[f]; ++n, ++at) {
      const Case& c = cases[at];
      rules += "case " + std::to_string(n) + " ";
      if (c.indirect) rules += "G indirect";
      else if (!c.variable) rules += "G";
      else rules += "Q " + c.kind;
      if (!c.group.empty()) rules += " group=" + c.group;
      if (!c.action.empty()) rules += " action=" + c.action;
      rules += "\n";
    }
  }
  job.rules = rules;

  // Forces of a few decimals, with zeros, repeated values (whose rows tie) and values a few
  // units of the last place apart (whose exact sums and six-byte sums may order otherwise).
  const std::string pool[] = {std::to_string(static_cast<int>(rng() % 2000) - 1000) + ".25",
                              "0.1", "-0.7", "1000", "1000.00000001", "999.99999999",
                              "-1000.00000001"};
  job.forces.resize(job.frames.size());
  for (std::size_t f = 0; f < job.frames.size(); ++f) {
    job.forces[f].resize(static_cast<std::size_t>(job.bars));
    for (auto& bar : job.forces[f]) {
      bar.resize(static_cast<std::size_t>(job.caseCounts[f]));
      for (auto& values : bar)
        for (std::string& v : values) {
          const int r = static_cast<int>(rng() % 10);
          if (r < 2) v = "0";
          else if (r < 6) v = pool[rng() % std::size(pool)];
          else
            v = std::to_string(static_cast<int>(rng() % 200001) - 100000) + "." +
                std::to_string(rng() % 1000);
        }
    }
  }
  return job;
}

real6 Real(const std::string& text) {
  real6 x;
  EXPECT_TRUE(TextToReal6(text, x)) << text;
  return x;
}

/// The extreme of one bar, end, force and kind over the full enumeration.
struct Expected {
  std::uint64_t index = 0;
  real6 value;
  std::array<real6, 3> forces;
  std::string formula;
  std::vector<Decimal> row;
  BarForces file;  // the six sums of the governing row, as the combined file holds them
};

TEST(CodeEnvelope, EveryExtremeIsThatOfTheFullEnumeration) {
  int governingRuns = 0;
  std::set<LimitState> statesSeen;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Job job = RandomJob(seed);
    SCOPED_TRACE(job.rules);
    TempDir tmp("code-envelope");
    const std::string dir = tmp.path();
    fs::create_directories(dir + "/work");
    WriteFileBytes(dir + "/CONFIG.KT", ".\r\nwork\r\n");
    WriteFileBytes(dir + "/rules", job.rules);
    for (std::size_t f = 0; f < job.frames.size(); ++f) {
      std::string dat = "PROJ\r\n" + job.frames[f] + "\r\n6\r\n" + std::to_string(job.bars) +
                        "\r\n" + std::to_string(job.caseCounts[f]) + "\r\n4\r\n";
      for (int n = 1; n <= job.caseCounts[f]; ++n) dat += "CASO " + std::to_string(n) + "\r\n";
      WriteFileBytes(dir + "/work/" + job.frames[f] + ".DAT", dat);
      std::string csv;
      for (int b = 1; b <= job.bars; ++b)
        for (int n = 1; n <= job.caseCounts[f]; ++n) {
          csv += std::to_string(b) + "," + std::to_string(n);
          for (const std::string& v :
               job.forces[f][static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(n - 1)])
            csv += "," + v;
          csv += "\n";
        }
      ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", job.frames[f] + ".F3F"}, dir + "/work", csv)
                    .exitCode,
                0);
    }

    BatchResult envelope =
        RunTool(VORTAN_RECORDS_PATH,
            {"envelope", "--rules", "rules", "--dir", "work", "--format", "csv", "--forces",
             job.internal ? "internal" : "end"},
            dir);
    ASSERT_EQ(envelope.exitCode, 0) << envelope.stderrBytes;

    // The enumeration, one row after the other.
    std::istringstream in;
    std::ostringstream out, err;
    Context ctx{"test", in, out, err};
    RulesJob rj = ReadRulesJob(dir + "/rules", dir + "/work", false, ctx);
    rj.rules.accompanyingAll = false;
    RowEnumeration enumeration(rj.rules, rj.table, rj.cases);
    const bool materials = false;
    // [state][bar][end][force][kind]
    std::map<std::tuple<std::string, int, int, int, int>, Expected> expected;
    for (LimitState state : rj.rules.states) {
      statesSeen.insert(state);
      const std::string group(LimitStateGroup(state));
      const auto positions = enumeration.Positions(state);
      std::vector<std::size_t> at(positions.size(), 0);
      std::uint64_t index = 0;
      std::set<std::vector<Decimal>, std::less<>> distinct;
      std::vector<std::vector<Decimal>> kept;  // as the generator keeps them
      do {
        std::vector<std::vector<Decimal>> rows;
        std::vector<RulesError> errors;
        ASSERT_TRUE(enumeration.SetRows(state, at, rows, errors));
        for (const auto& row : rows) {
          ++index;
          bool zero = true;
          for (const Decimal& d : row) zero = zero && d.IsZero();
          if (!zero && distinct.insert(row).second) kept.push_back(row);
          for (int b = 1; b <= job.bars; ++b) {
            BarForces sums{};
            for (std::size_t c = 0; c < rj.cases.size(); ++c) {
              const ActionCase& a = rj.cases[c];
              const auto& values = job.forces[static_cast<std::size_t>(a.frame - 1)]
                                             [static_cast<std::size_t>(b - 1)]
                                             [static_cast<std::size_t>(a.number - 1)];
              const real6 factor = Real(row[c].ToText());
              for (int g = 0; g < 6; ++g)
                sums[static_cast<std::size_t>(g)] =
                    Real6Add(sums[static_cast<std::size_t>(g)],
                             Real6Multiply(factor, Real(values[static_cast<std::size_t>(g)])));
            }
            const BarForces shown = ShownForces(
                sums, job.internal ? ForceMode::Internal : ForceMode::End, EndsMode::OnBar);
            for (int end = 0; end < 2; ++end)
              for (int force = 0; force < 3; ++force)
                for (int kind = 0; kind < 2; ++kind) {
                  const real6 v = shown[static_cast<std::size_t>(end * 3 + force)];
                  auto [it, added] = expected.try_emplace({group, b, end, force, kind});
                  const int order = CompareReal6(v, it->second.value);
                  if (added || (kind == 0 ? order > 0 : order < 0)) {
                    it->second.index = index;
                    it->second.value = v;
                    for (int f = 0; f < 3; ++f)
                      it->second.forces[static_cast<std::size_t>(f)] =
                          shown[static_cast<std::size_t>(end * 3 + f)];
                    it->second.formula = CombinationFormula(rj.cases, row, materials);
                    it->second.row = row;
                    it->second.file = sums;
                  }
                }
          }
        }
      } while (RowEnumeration::NextSet(positions, at));
      // The rows the enumeration gives, repeated ones and zero rows left out, are those
      // vortan-factors writes for the rules with accompanying any.
      std::vector<Combination> generated;
      std::vector<RulesError> errors;
      FactorRules one = rj.rules;
      one.states = {state};
      if (GenerateCombinations(one, rj.table, rj.cases, generated, errors)) {
        ASSERT_EQ(generated.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(generated[i].factors, kept[i]);
      }
    }

    // The command's rows, each against the enumeration's.
    const std::vector<std::string> lines = Lines(envelope.stdoutBytes);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], job.internal ? "bar,end,force,kind,value,combination,N,V,M,group,formula"
                                     : "bar,end,force,kind,value,combination,Fx,Fy,Mz,group,formula");
    std::size_t checked = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = Split(lines[i], ',');
      ASSERT_EQ(f.size(), 11u) << lines[i];
      const int bar = std::stoi(f[0]), end = std::stoi(f[1]) - 1;
      const int force = f[2] == "N" || f[2] == "Fx" ? 0 : f[2] == "V" || f[2] == "Fy" ? 1 : 2;
      const int kind = f[3] == "max" ? 0 : 1;
      auto it = expected.find({f[9], bar, end, force, kind});
      ASSERT_NE(it, expected.end()) << lines[i];
      const Expected& e = it->second;
      EXPECT_EQ(f[4], Real6ToText(e.value, 4)) << lines[i];
      EXPECT_EQ(f[5], std::to_string(e.index)) << lines[i];
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f[static_cast<std::size_t>(6 + k)], Real6ToText(e.forces[static_cast<std::size_t>(k)], 4))
            << lines[i];
      EXPECT_EQ(f[10], e.formula) << lines[i];
      ++checked;
    }
    EXPECT_EQ(checked, expected.size());

    // The governing rows (the first 50) as the combinations of one run of vortan-comb: its
    // combined file holds, for each bar, the texts of the sums found here.
    std::vector<Combination> run;
    std::map<std::vector<Decimal>, int> slotOf;
    for (const auto& [key, e] : expected) {
      if (slotOf.count(e.row) || run.size() == 50) continue;
      slotOf[e.row] = static_cast<int>(run.size()) + 1;
      run.push_back(Combination{LimitState::Ultimate, e.row});
    }
    BatchResult comb = RunTool(VORTAN_COMB_PATH, {}, dir, DialogKeys(job.frames, rj.cases, run));
    ASSERT_EQ(comb.exitCode, 0) << comb.Describe() << comb.stderrBytes;
    BatchResult dump = RunTool(VORTAN_RECORDS_PATH,
                           {"dump", "work/A.CBN", "--combinations", std::to_string(run.size())},
                           dir);
    ASSERT_EQ(dump.exitCode, 0) << dump.stderrBytes;
    std::map<std::pair<int, int>, std::vector<std::string>> dumped;
    for (const std::string& line : Lines(dump.stdoutBytes)) {
      const std::vector<std::string> f = Split(line, ',');
      if (f.size() != 8 || f[0] == "bar") continue;
      dumped[{std::stoi(f[0]), std::stoi(f[1])}] = f;
    }
    for (const auto& [key, e] : expected) {
      auto slot = slotOf.find(e.row);
      if (slot == slotOf.end()) continue;
      const auto& f = dumped[{std::get<1>(key), slot->second}];
      ASSERT_EQ(f.size(), 8u);
      for (int g = 0; g < 6; ++g)
        EXPECT_EQ(f[static_cast<std::size_t>(2 + g)], Real6ToText(e.file[static_cast<std::size_t>(g)], 4))
            << "bar " << std::get<1>(key) << " combination " << slot->second;
    }
    ++governingRuns;
  }
  EXPECT_EQ(governingRuns, 40);
  EXPECT_EQ(statesSeen.size(), 5u);  // the seeds take every state, 6.10ab included
}

// The example shed's combined files against the code: one made with accompanying all misses
// the rows without wind or with the use load absent; one with accompanying any, in one run,
// misses nothing.
TEST(CodeEnvelope, CompareShowsWhatTheCombinedFilesMiss) {
  TempDir tmp("code-compare");
  const std::string dir = tmp.path();
  fs::copy(SourceDir() + "/examples", dir, fs::copy_options::recursive);
  const std::string rules = ReadFileBytes(dir + "/rules.txt").value_or("");
  ASSERT_NE(rules.find("\nstates ultimate frequent\n"), std::string::npos);
  struct Run {
    std::string name, rules;
    bool misses;
  };
  std::string all = rules, any = rules;
  all.insert(all.find("\nframe PORT1"), "\naccompanying all");
  any.replace(any.find("\nstates ultimate frequent\n"), 26, "\nstates frequent\n");
  for (const Run& run : {Run{"all", all, true}, Run{"any", any, false}}) {
    SCOPED_TRACE(run.name);
    WriteFileBytes(dir + "/" + run.name + ".rules", run.rules);
    BatchResult made = RunTool(VORTAN_FACTORS_PATH,
                               {run.name + ".rules", "--dir", "work", "--keys", run.name + ".keys",
                                "--legend", run.name + ".legend"},
                               dir);
    ASSERT_EQ(made.exitCode, 0) << made.stderrBytes;
    ASSERT_EQ(made.stderrBytes, "");  // one run
    ASSERT_EQ(RunTool(VORTAN_COMB_PATH, {}, dir, ReadFileBytes(dir + "/" + run.name + ".keys").value_or(""))
                  .exitCode,
              0);
    // The code's envelope of the example's own rules (both states) against the file.
    BatchResult compared = RunTool(VORTAN_RECORDS_PATH,
                                   {"envelope", "--rules", run.misses ? "rules.txt" : "any.rules",
                                    "--dir", "work", "--compare", "work/PORT1.CBN", "--legend",
                                    run.name + ".legend"},
                                   dir);
    EXPECT_EQ(compared.exitCode, 0) << compared.stderrBytes;
    const std::vector<std::string> lines = Lines(compared.stdoutBytes);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back() + "\n", compared.stderrBytes);
    if (!run.misses) {
      EXPECT_EQ(compared.stderrBytes, "0 of 60 extremes below the code's envelope\n");
      continue;
    }
    // 5 bars x 12 extremes x 2 states; the rows the file lacks come with their formulas.
    EXPECT_NE(compared.stderrBytes.find(" of 120 extremes below the code's envelope; largest gap "),
              std::string::npos)
        << compared.stderrBytes;
    EXPECT_NE(compared.stdoutBytes.find(
                  "ELU bar 1 end 1 N min: files -28.8750 (1), code -35.7000 (combination 11), gap "
                  "6.8250 (19.1%); lacks 1.4*1.1 + 1.4*1.2(use) + 0.72*2.1(temperature) + "
                  "1.2*2.2(indirect)\n"),
              std::string::npos)
        << compared.stdoutBytes;
    // Every line of the report is a miss: the file's value is short of the code's.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::size_t files = line.find(": files ") + 8, code = line.find(", code ") + 7;
      const double mine = std::stod(line.substr(files)), theirs = std::stod(line.substr(code));
      const bool max = line.find(" max: ") != std::string::npos;
      EXPECT_TRUE(max ? mine < theirs : mine > theirs) << line;
    }
    // The summary on standard error whatever the format; the CSV report is its header and
    // one row a miss, with no summary; a report saved with --output ends with it, and
    // standard output is then empty.
    const std::vector<std::string> compare = {"envelope", "--rules", "rules.txt", "--dir", "work",
                                              "--compare", "work/PORT1.CBN", "--legend",
                                              "all.legend"};
    std::vector<std::string> args = compare;
    args.insert(args.end(), {"--format", "csv"});
    BatchResult csv = RunTool(VORTAN_RECORDS_PATH, args, dir);
    EXPECT_EQ(csv.exitCode, 0) << csv.stderrBytes;
    EXPECT_EQ(csv.stderrBytes, compared.stderrBytes);
    const std::vector<std::string> rows = Lines(csv.stdoutBytes);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "state,bar,end,force,kind,files,files_combination,code,code_combination,"
                       "formula,gap,gap_percent");
    const std::string& summary = compared.stderrBytes;
    EXPECT_EQ(std::to_string(rows.size() - 1), summary.substr(0, summary.find(' ')));
    EXPECT_EQ(rows.size(), lines.size() - 1);  // the text's rows, less its title and summary
    EXPECT_EQ(csv.stdoutBytes.find("extremes below"), std::string::npos);
    args = compare;
    args.insert(args.end(), {"--output", "report.txt"});
    BatchResult saved = RunTool(VORTAN_RECORDS_PATH, args, dir);
    EXPECT_EQ(saved.exitCode, 0) << saved.stderrBytes;
    EXPECT_EQ(saved.stdoutBytes, "");
    EXPECT_EQ(saved.stderrBytes, compared.stderrBytes);
    EXPECT_EQ(ReadFileBytes(dir + "/report.txt").value_or(""), compared.stdoutBytes);
  }
}

// Bad input: one line naming the file (and the rules' line), exit 1, nothing written.
TEST(CodeEnvelope, BadInputIsOneLineAndNothingWritten) {
  TempDir tmp("code-bad");
  const std::string dir = tmp.path();
  fs::create_directories(dir + "/work");
  auto dat = [](int bars, int cases) {
    std::string d = "PROJ\r\nF\r\n6\r\n" + std::to_string(bars) + "\r\n" +
                    std::to_string(cases) + "\r\n4\r\n";
    for (int n = 1; n <= cases; ++n) d += "CASO\r\n";
    return d;
  };
  const std::string twoFrames = "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q use\n"
                                "frame B\ncase 1 Q wind\n";
  struct Case {
    const char* what;
    std::string rules;
    std::string bBars;  // B's data file: "" none
    std::string bResult;  // B's result file's CSV: "" none, "short" one record short
    int exit;
    std::string message;
  };
  const Case cases[] = {
      {"a frame not in DIR", twoFrames, "", "", 1,
       "vortan-records: line 6: frame B: no frame data file B.DAT in work: rules\n"},
      {"different bar counts", twoFrames, dat(3, 1), "", 1,
       "vortan-records: line 6: frame B has 3 bars, and frame A 2 (frames combined need one "
       "bar count): rules\n"},
      {"no result file", twoFrames, dat(2, 1), "", 1,
       "vortan-records: line 6: frame B: no result file B.F3F in work: rules\n"},
      {"a result file too short", twoFrames, dat(2, 1), "short", 1, ""},
      {"a fault of the rules", "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q usee\n",
       "", "", 1, ""},
  };
  WriteFileBytes(dir + "/work/A.DAT", dat(2, 2));
  ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", "A.F3F"}, dir + "/work",
                    "1,1,1,2,3,4,5,6\n2,2,1,2,3,4,5,6\n")
                .exitCode,
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir + "/work/B.DAT");
    fs::remove(dir + "/work/B.F3F");
    if (!c.bBars.empty()) WriteFileBytes(dir + "/work/B.DAT", c.bBars);
    if (c.bResult == "short") {
      ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", "B.F3F"}, dir + "/work", "1,1,1,2,3,4,5,6\n")
                    .exitCode,
                0);
    }
    WriteFileBytes(dir + "/rules", c.rules);
    BatchResult r = RunTool(VORTAN_RECORDS_PATH,
                            {"envelope", "--rules", "rules", "--dir", "work", "--output", "out.txt"},
                            dir);
    EXPECT_EQ(r.exitCode, c.exit) << r.stderrBytes;
    EXPECT_EQ(std::count(r.stderrBytes.begin(), r.stderrBytes.end(), '\n'), 1) << r.stderrBytes;
    if (!c.message.empty()) {
      EXPECT_EQ(r.stderrBytes, c.message);
    }
    if (c.bResult == "short") {
      EXPECT_NE(r.stderrBytes.find("B.F3F"), std::string::npos) << r.stderrBytes;
    }
    if (c.rules.find("usee") != std::string::npos) {
      EXPECT_NE(r.stderrBytes.find("line 5: "), std::string::npos) << r.stderrBytes;
    }
    EXPECT_FALSE(fs::exists(dir + "/out.txt"));
  }
  // A combined file of another bar count than the frames'.
  WriteFileBytes(dir + "/rules", "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q use\n");
  ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", "X.CBN"}, dir, "1,1,1,2,3,4,5,6\n").exitCode, 0);
  BatchResult other = RunTool(VORTAN_RECORDS_PATH,
                              {"envelope", "--rules", "rules", "--dir", "work", "--compare",
                               "X.CBN", "--combinations", "1", "--output", "out.txt"},
                              dir);
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.stderrBytes, "vortan-records: it has 1 bar, and the frames of rules have 2: X.CBN\n");
  EXPECT_FALSE(fs::exists(dir + "/out.txt"));
  // Combined files go after --compare.
  BatchResult usage = RunTool(VORTAN_RECORDS_PATH, {"envelope", "X.CBN", "--rules", "rules"}, dir);
  EXPECT_EQ(usage.exitCode, 2) << usage.stderrBytes;
}

// The workbook carries what the CSV does: each row's combination as its number in its
// state's rows, the group and the formula; and its legend sheet lists the governing rows.
TEST(CodeEnvelope, WorkbookRowsAreTheCsvRows) {
  TempDir tmp("code-xlsx");
  const std::string dir = tmp.path();
  fs::copy(SourceDir() + "/examples", dir, fs::copy_options::recursive);
  BatchResult csv = RunTool(VORTAN_RECORDS_PATH,
                            {"envelope", "--rules", "rules.txt", "--dir", "work", "--format", "csv"},
                            dir);
  ASSERT_EQ(csv.exitCode, 0) << csv.stderrBytes;
  BatchResult xlsx = RunTool(VORTAN_RECORDS_PATH,
                             {"envelope", "--rules", "rules.txt", "--dir", "work", "--format",
                              "xlsx", "--output", "code.xlsx"},
                             dir);
  ASSERT_EQ(xlsx.exitCode, 0) << xlsx.stderrBytes;
  BatchOptions unzip;
  unzip.program = "/usr/bin/unzip";
  unzip.args = {"-p", "code.xlsx", "xl/worksheets/sheet1.xml"};
  unzip.workingDirectory = dir;
  const std::string sheet = RunBatch(unzip).stdoutBytes;
  const std::vector<std::string> lines = Lines(csv.stdoutBytes);
  ASSERT_GT(lines.size(), 1u);
  // Each CSV row's combination and formula, in order, in the sheet's rows.
  std::size_t at = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Split(lines[i], ',');
    const std::string row = "<row r=\"" + std::to_string(i + 1) + "\"";
    at = sheet.find(row, at);
    ASSERT_NE(at, std::string::npos) << row;
    const std::size_t end = sheet.find("</row>", at);
    const std::string cells = sheet.substr(at, end - at);
    EXPECT_NE(cells.find("<v>" + f[5] + "</v>"), std::string::npos) << cells;
    EXPECT_NE(cells.find(f[9]), std::string::npos) << cells;
    EXPECT_NE(cells.find(f[10]), std::string::npos) << cells;
  }
  EXPECT_EQ(sheet.find("<row r=\"" + std::to_string(lines.size() + 1) + "\""), std::string::npos);

  // The legend sheet: each state's governing rows once, state by state in the order of the
  // states line, each state's by number, with the CSV's formulas.
  std::vector<std::pair<std::string, long>> expected;  // (state, number), in order
  std::map<std::pair<std::string, long>, std::string> formulas;
  for (const std::string state : {"ELU", "ELS-FREQ"}) {
    std::set<long> numbers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = Split(lines[i], ',');
      if (f[9] != state) continue;
      numbers.insert(std::stol(f[5]));
      formulas[{state, std::stol(f[5])}] = f[10];
    }
    for (long n : numbers) expected.emplace_back(state, n);
  }
  unzip.args = {"-p", "code.xlsx", "xl/worksheets/sheet3.xml"};
  const std::string legend = RunBatch(unzip).stdoutBytes;
  std::vector<std::pair<std::string, long>> listed;
  for (std::size_t row = 2;; ++row) {
    const std::string r = "<row r=\"" + std::to_string(row) + "\">";
    const std::size_t from = legend.find(r);
    if (from == std::string::npos) break;
    const std::string cells = legend.substr(from, legend.find("</row>", from) - from);
    const std::size_t v = cells.find("<v>") + 3, g = cells.find("<t>") + 3;
    const std::size_t formula = cells.find("<t>", g) + 3;
    listed.emplace_back(cells.substr(g, cells.find("</t>", g) - g), std::stol(cells.substr(v)));
    EXPECT_EQ(cells.substr(formula, cells.find("</t>", formula) - formula), formulas[listed.back()])
        << cells;
  }
  EXPECT_EQ(listed, expected);
}

// --bars and --ends on-joint with the code's envelope: the rows of those bars, the forces of
// on-joint the on-bar ones negated (max and min trading places).
TEST(CodeEnvelope, BarsAndEndsAsInTheFilesEnvelope) {
  TempDir tmp("code-bars");
  const std::string dir = tmp.path();
  fs::copy(SourceDir() + "/examples", dir, fs::copy_options::recursive);
  auto csv = [&](std::vector<std::string> more) {
    more.insert(more.begin(), {"--format", "csv"});
    return Lines(ExampleEnvelope(dir, std::move(more)));
  };
  const std::vector<std::string> all = csv({}), some = csv({"--bars", "2-3"}),
                                 joint = csv({"--ends", "on-joint"});
  std::vector<std::string> filtered = {all[0]};
  for (const std::string& line : all)
    if (line.rfind("2,", 0) == 0 || line.rfind("3,", 0) == 0) filtered.push_back(line);
  EXPECT_EQ(some, filtered);
  ASSERT_EQ(joint.size(), all.size());
  auto negated = [](const std::string& v) {
    if (v == "0.0000") return v;
    return v[0] == '-' ? v.substr(1) : "-" + v;
  };
  for (std::size_t i = 1; i + 1 < all.size(); i += 2) {
    // max of on-joint is min of on-bar negated, with its row; and the other way round.
    const auto max = Split(all[i], ','), min = Split(all[i + 1], ',');
    const auto jmax = Split(joint[i], ','), jmin = Split(joint[i + 1], ',');
    EXPECT_EQ(jmax[4], negated(min[4])) << all[i + 1] << " / " << joint[i];
    EXPECT_EQ(jmin[4], negated(max[4])) << all[i] << " / " << joint[i + 1];
  }
}

// --group with the code's envelope: that state's rows alone, in CSV and in text.
TEST(CodeEnvelope, GroupIsThatStateAlone) {
  TempDir tmp("code-group");
  const std::string dir = tmp.path();
  fs::copy(SourceDir() + "/examples", dir, fs::copy_options::recursive);
  const std::vector<std::string> all = Lines(ExampleEnvelope(dir, {"--format", "csv"}));
  const std::vector<std::string> group =
      Lines(ExampleEnvelope(dir, {"--format", "csv", "--group", "els-freq"}));
  ASSERT_FALSE(all.empty());
  std::vector<std::string> filtered = {all[0]};
  for (std::size_t i = 1; i < all.size(); ++i)
    if (Split(all[i], ',')[9] == "ELS-FREQ") filtered.push_back(all[i]);
  ASSERT_GT(filtered.size(), 1u);
  EXPECT_EQ(group, filtered);
  const std::string text = ExampleEnvelope(dir, {"--group", "els-freq"});
  EXPECT_NE(text.find("       GRUPO.........: ELS-FREQ\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ENVOLTORIA NAS BARRAS - ELS-FREQ"), std::string::npos) << text;
  EXPECT_EQ(text.find("ENVOLTORIA NAS BARRAS - ELU"), std::string::npos) << text;
}

// --bar-groups with the code's envelope: each group's rows are the whole envelope's rows of
// its bars, and each group's extremes (text) are the extremes over those rows alone, the
// lower bar and then the first end governing a tie; the groups overlap and are not runs of
// consecutive bars. The governing formulas are listed in the order of their numbers.
TEST(CodeEnvelope, BarGroupsAreTheWholeEnvelopeFilteredEachWithItsExtremes) {
  TempDir tmp("code-groups");
  const std::string dir = tmp.path();
  fs::copy(SourceDir() + "/examples", dir, fs::copy_options::recursive);
  WriteFileBytes(dir + "/groups.txt", "ENDS: 1, 5\nMIDDLE: 2-4\nODD: 1,3,5\n");
  const std::vector<std::pair<std::string, std::set<int>>> groups = {
      {"ENDS", {1, 5}}, {"MIDDLE", {2, 3, 4}}, {"ODD", {1, 3, 5}}};
  auto run = [&](std::vector<std::string> more) { return ExampleEnvelope(dir, std::move(more)); };
  const std::vector<std::string> whole = Lines(run({"--format", "csv"}));
  const std::vector<std::string> grouped =
      Lines(run({"--format", "csv", "--bar-groups", "groups.txt"}));
  ASSERT_GT(whole.size(), 1u);
  // The rows come state by state, and in each state group by group.
  std::vector<std::string> expected = {"bar_group," + whole[0]};
  std::vector<std::string> states;
  for (std::size_t i = 1; i < whole.size(); ++i) {
    const std::string state = Split(whole[i], ',')[9];
    if (states.empty() || states.back() != state) states.push_back(state);
  }
  ASSERT_EQ(states, (std::vector<std::string>{"ELU", "ELS-FREQ"}));
  for (const std::string& state : states)
    for (const auto& [name, bars] : groups)
      for (std::size_t i = 1; i < whole.size(); ++i) {
        const std::vector<std::string> f = Split(whole[i], ',');
        if (f[9] == state && bars.count(std::stoi(f[0])) != 0)
          expected.push_back(name + "," + whole[i]);
      }
  EXPECT_EQ(grouped, expected);

  const std::string text = run({"--bar-groups", "groups.txt"});
  int blocks = 0;
  for (const std::string& state : states)
    for (const auto& [name, bars] : groups) {
      SCOPED_TRACE(state + " " + name);
      const std::string title = "       EXTREMOS DO GRUPO " + name + " - " + state + "\r\n";
      const std::size_t at = text.find(title);
      ASSERT_NE(at, std::string::npos) << text;
      std::istringstream block(text.substr(at + title.size()));
      int rows = 0;
      for (std::string line; rows < 6 && std::getline(block, line);) {
        std::istringstream words(line);
        std::string force, kind, value, combination, group;
        int bar = 0, end = 0;
        if (!(words >> force >> kind >> value >> bar >> end >> combination >> group) ||
            (kind != "max" && kind != "min"))
          continue;
        ++rows;
        // The extreme over the whole envelope's rows of the group's bars.
        const std::vector<std::string>* best = nullptr;
        std::vector<std::vector<std::string>> rowsOf;
        for (std::size_t i = 1; i < whole.size(); ++i) {
          std::vector<std::string> f = Split(whole[i], ',');
          if (f[9] == state && bars.count(std::stoi(f[0])) != 0 && f[2] == force && f[3] == kind)
            rowsOf.push_back(std::move(f));
        }
        for (const auto& f : rowsOf) {
          const double v = std::stod(f[4]);
          if (best == nullptr || (kind == "max" ? v > std::stod((*best)[4])
                                                : v < std::stod((*best)[4])))
            best = &f;
        }
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(value, (*best)[4]) << line;
        EXPECT_EQ(std::to_string(bar), (*best)[0]) << line;
        EXPECT_EQ(std::to_string(end), (*best)[1]) << line;
        EXPECT_EQ(combination, (*best)[5]) << line;
        EXPECT_EQ(group, state) << line;
      }
      EXPECT_EQ(rows, 6);
      ++blocks;
    }
  EXPECT_EQ(blocks, 6);

  // Each state's governing formulas: the combinations of its table, each once, by number.
  for (const std::string& state : states) {
    SCOPED_TRACE(state);
    std::set<long> governing;
    for (std::size_t i = 1; i < whole.size(); ++i) {
      const std::vector<std::string> f = Split(whole[i], ',');
      if (f[9] == state) governing.insert(std::stol(f[5]));
    }
    const std::string title = "       COMBINACOES QUE GOVERNAM - " + state + "\r\n";
    const std::string plain = run({});
    const std::size_t at = plain.find(title);
    ASSERT_NE(at, std::string::npos);
    std::istringstream list(plain.substr(at + title.size()));
    std::vector<long> listed;
    std::string line;
    std::getline(list, line);  // the rule
    std::getline(list, line);  // the column names
    while (std::getline(list, line) && line != "\r") {
      std::istringstream words(line);
      long number = 0;
      std::string group;
      if (words >> number >> group && group == state) listed.push_back(number);
    }
    EXPECT_EQ(listed, std::vector<long>(governing.begin(), governing.end()));
  }
}

// --units with the code's envelope labels the columns of the text and the workbook and
// converts nothing: the text differs only in its column headings and the line naming the
// units, the workbook's sheet only in its header, the CSV not at all.
TEST(CodeEnvelope, UnitsLabelTheColumnsAndChangeNoValue) {
  TempDir tmp("code-units");
  const std::string dir = tmp.path();
  fs::copy(SourceDir() + "/examples", dir, fs::copy_options::recursive);
  auto run = [&](std::vector<std::string> more) { return ExampleEnvelope(dir, std::move(more)); };
  const std::string plain = run({}), units = run({"--units", "kN,m"});
  const std::string plainHeading =
      "       ext esforco comb.                 N                 V                 M\r\n";
  const std::string unitsHeading =
      "       ext esforco comb.            N [kN]            V [kN]          M [kN.m]\r\n";
  const std::string unitsLine = "       Unidades: forcas em kN, momentos em kN.m.\r\n";
  ASSERT_NE(units.find(unitsLine), std::string::npos) << units;
  EXPECT_EQ(plain.find("Unidades"), std::string::npos);
  std::string back = units;
  back.erase(back.find(unitsLine), unitsLine.size());
  int headings = 0;
  for (std::size_t at; (at = back.find(unitsHeading)) != std::string::npos; ++headings)
    back.replace(at, unitsHeading.size(), plainHeading);
  EXPECT_GE(headings, 2);  // one a state at least
  EXPECT_EQ(back, plain);

  EXPECT_EQ(run({"--format", "csv", "--units", "kN,m"}), run({"--format", "csv"}));

  run({"--format", "xlsx", "--output", "plain.xlsx"});
  run({"--format", "xlsx", "--output", "units.xlsx", "--units", "kN,m"});
  auto sheet = [&](const std::string& book, const std::string& name) {
    BatchOptions unzip;
    unzip.program = "/usr/bin/unzip";
    unzip.args = {"-p", book, "xl/worksheets/" + name + ".xml"};
    unzip.workingDirectory = dir;
    return RunBatch(unzip).stdoutBytes;
  };
  std::string labelled = sheet("units.xlsx", "sheet1");
  const std::string bare = sheet("plain.xlsx", "sheet1");
  ASSERT_FALSE(bare.empty());
  const std::size_t header = labelled.find("</row>");
  ASSERT_NE(header, std::string::npos);
  std::string head = labelled.substr(0, header);
  int labels = 0;
  for (const auto& [with, without] :
       std::vector<std::pair<std::string, std::string>>{{"<t>N [kN]</t>", "<t>N</t>"},
                                                        {"<t>V [kN]</t>", "<t>V</t>"},
                                                        {"<t>M [kN.m]</t>", "<t>M</t>"}}) {
    const std::size_t at = head.find(with);
    ASSERT_NE(at, std::string::npos) << head;
    head.replace(at, with.size(), without);
    ++labels;
  }
  EXPECT_EQ(labels, 3);
  // Past the column widths (a label may widen its column), the sheets are the same.
  auto fromData = [](const std::string& xml) { return xml.substr(xml.find("<sheetData>")); };
  EXPECT_EQ(fromData(head + labelled.substr(header)), fromData(bare));
  for (const char* other : {"sheet2", "sheet3"})
    EXPECT_EQ(sheet("units.xlsx", other), sheet("plain.xlsx", other)) << other;
}

}  // namespace
}  // namespace e2e
