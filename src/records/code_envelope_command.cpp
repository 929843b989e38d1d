// vortan-records envelope --rules RULES: the envelope of every combination the rules admit,
// from the frames' result files, and with --compare the extremes a set of combined files
// misses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "cli/input_file.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "factors/factor_outputs.h"
#include "factors/factors_command.h"
#include "formats/record_layout.h"
#include "platform/letter_case.h"
#include "records/code_envelope.h"
#include "records/envelope.h"
#include "records/envelope_command.h"
#include "records/envelope_report.h"
#include "runtime/dos_names.h"
#include "runtime/number_text.h"

namespace vortan::records {

using namespace cli;
using namespace factors;
using namespace formats;

namespace {

// Records are read straight into ResultRecord, so its size in memory must equal the size in the
// file, which the message for a short file below puts at 288 bytes.
constexpr std::size_t kResultRecordSize = sizeof(ResultRecord);
// Serves both as the longest run of bars read at once and as the stride between frames in the
// records buffer, so the two must change together.
constexpr int kBarsPerRead = 256;

/// One frame's result file, open for reading.
struct ResultFile {
  std::string path;
  std::unique_ptr<InputFile> file;
};

// Fills records with count records starting at bar firstBar. A bar's offset is its own number
// times the record size, because one record stands before bar 1: with 288-byte records bar 3
// begins at byte 864. The caller provides room for count records.
void ReadRecords(const ResultFile& f, int firstBar, int count, ResultRecord* records) {
  auto* data = reinterpret_cast<std::uint8_t*>(records);
  std::size_t size = static_cast<std::size_t>(count) * kResultRecordSize;
  off_t at = static_cast<off_t>(firstBar) * static_cast<off_t>(kResultRecordSize);
  // pread may return fewer bytes than asked, so the pointer, the remaining size and the offset
  // move on together until nothing is left; a call interrupted by a signal is simply repeated.
  while (size > 0) {
    const ssize_t n = pread(f.file->descriptor(), data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemFailure("cannot read", f.path);
    // The size was checked when the file was opened, so an end of file here means it has shrunk
    // since. Without this test the loop would never end.
    if (n == 0) throw Failure("cannot read (it became shorter while it was read)", f.path);
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
}

/// "1,536"
std::string Thousands(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits still to come, itself included, are a multiple
    // of three: in "1536" that is at i = 1, with three left. The test on i keeps "153" from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

/// Which of the file's six values each shown value is, and whether it is that value negated.
struct ShownValue {
  int value;
  bool negated;
};
// Maps an end and force as shown to the index of the stored value, 0 to 5, and its sign. The
// callers need the sign because a negated value has its maximum where the stored one has its
// minimum.
ShownValue ShownOf(int end, int force, ForceMode forces, EndsMode ends) {
  const int value = end * kEnvelopeForces + force;
  if (forces == ForceMode::End) return {value, false};
  bool negated = value % 2 == 0;  // N1 = -Fx1, M1 = -Mz1, V2 = -Fy2
  // The joint's signs are the opposite of the bar's, so here the odd indexes 1, 3 and 5 are the
  // negated ones and 0, 2 and 4 are shown as stored.
  if (ends == EndsMode::OnJoint) negated = !negated;
  return {value, negated};
}

/// The joint envelope of the combined files, captured per group for the comparison.
class CapturedEnvelope : public EnvelopeForm {
 public:
  struct State {
    std::string name;
    std::unordered_map<int, BarEnvelope> bars;
  };
  explicit CapturedEnvelope(const EnvelopeSubject& subject) : subject_(subject) {}
  void BeginState(const EnvelopeState& state) override {
    // The names are kept while the subject lives, which ends with the envelope.
    if (labels.empty())
      for (const EnvelopeCombination& c : subject_.combinations) labels.push_back(c.label);
    barCount = subject_.barCount;
    states.push_back({state.name, {}});
  }
  void BeginBars(const EnvelopeBars&) override {}
  // Bars go to the state begun last, so BeginState must come first. A bar delivered again in
  // another group of bars replaces its earlier entry.
  void Bar(int bar, const BarEnvelope& envelope) override { states.back().bars[bar] = envelope; }
  void EndBars(const StructureEnvelope&) override {}
  void EndState() override {}
  void Finish() override {}
  std::deque<State> states;
  int barCount = 0;
  std::vector<std::string> labels;  ///< of each combination, "7" or "PORT1:7" of several files

 private:
  const EnvelopeSubject& subject_;
};

/// The governing rows of the code, named once each as they come to govern.
class GoverningRows {
 public:
  GoverningRows(EnvelopeSubject& subject, const std::vector<ActionCase>& cases, bool materials)
      : subject_(subject), cases_(cases), materials_(materials) {}
  int Name(std::size_t state, const StateRows& rows, RowEnumeration& enumeration,
           const CodeRow& row) {
    const std::uint64_t index = rows.Index(row);
    // The 0 holds the place until the entry is built; numbers given out start at 1, and the place
    // is filled before returning. A row that has governed before leaves here with its old number.
    auto [at, added] = numbers_.emplace(Key(state, index), 0);
    if (!added) return at->second;
    LegendEntry entry;
    // The legend's number is an int, so a larger index is held at 2147483647; the label made below
    // from the same index keeps all its digits.
    entry.combination = static_cast<int>(std::min<std::uint64_t>(index, 0x7FFFFFFF));
    entry.group = std::string(LimitStateGroup(rows.state()));
    entry.formula = CombinationFormula(cases_, rows.Factors(enumeration, row), materials_);
    entries_.push_back(std::move(entry));
    // The combination keeps a pointer to its legend entry. entries_ is a deque because adding at
    // its end leaves the earlier elements where they are; a vector would move them and break the
    // pointers.
    subject_.combinations.push_back({std::to_string(index), &entries_.back()});
    // The size after adding is the new combination's number counted from 1, so its place in the
    // vector is that number less one.
    at->second = static_cast<int>(subject_.combinations.size());
    return at->second;
  }

 private:
  // The state takes the top 8 bits and the row's index the lower 56, so equal indexes of two
  // states stay apart. This holds while the index is below 2^56 and there are at most 256 states.
  static std::uint64_t Key(std::size_t state, std::uint64_t index) {
    return (static_cast<std::uint64_t>(state) << 56) | index;
  }
  EnvelopeSubject& subject_;
  const std::vector<ActionCase>& cases_;
  bool materials_;
  std::unordered_map<std::uint64_t, int> numbers_;
  std::deque<LegendEntry> entries_;
};

/// What the comparison found.
struct Comparison {
  std::uint64_t extremes = 0;
  std::uint64_t below = 0;
  // Starts below any percentage, so the first shortfall is recorded even if its percentage comes
  // to 0.
  double largest = -1;  // percent of the code's value; HUGE_VAL where that value is 0
  std::string largestAt;
  std::string report;
};

std::string Fixed(const real6& x) { return Real6ToText(x, 4); }

/// The threads the bars are governed on: a few, as the others' work leaves room.
unsigned Threads() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u); }

/// What governs one bar: the distinct governing rows, their six sums, and for each of the
/// twelve extremes (end, force, kind in the envelope's order) its row.
struct BarGoverning {
  // Set by the thread that governs the bar and read after that thread is joined; false means a
  // six-byte sum overflowed and the other members must not be used.
  bool ok = false;
  std::vector<CodeRow> governors;
  std::vector<std::array<real6, kEndForces>> sums;
  // Indexed by (end * kEnvelopeForces + force) * 2 + kind; each element is a place in governors,
  // and so in sums as well.
  std::array<int, kEnvelopeEnds * kEnvelopeForces * kEnvelopeKinds> slot{};
};

// Searches the row of each extreme, keeps each distinct row once, then forms the six sums of those
// rows together. It touches nothing but its own search and out, so several bars can be governed at
// once, each thread with its own search.
bool GovernBar(RowSearch& search, const CaseForces& forces, const EnvelopeOptions& options,
               BarGoverning& out) {
  search.SetBar(forces);
  out.governors.clear();
  for (int end = 0; end < kEnvelopeEnds; ++end)
    for (int force = 0; force < kEnvelopeForces; ++force) {
      const ShownValue shown = ShownOf(end, force, options.forces, options.ends);
      for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
        // Kind 0 is the maximum as shown. For a negated value the search is turned round: if Fx1
        // runs from -5 to 2, N1 = -Fx1 runs from -2 to 5, and its maximum 5 comes from the
        // smallest Fx1.
        const bool largest = (kind == 0) != shown.negated;
        CodeRow row;
        real6 sum;
        if (!search.Govern(shown.value, largest, row, sum)) return false;
        // One row often governs several extremes. Keeping it once means its sums are formed once,
        // and with twelve extremes the list stays far below the 64 rows that Sums takes.
        auto found = std::find(out.governors.begin(), out.governors.end(), row);
        if (found == out.governors.end()) {
          out.governors.push_back(row);
          found = out.governors.end() - 1;
        }
        out.slot[static_cast<std::size_t>((end * kEnvelopeForces + force) * 2 + kind)] =
            static_cast<int>(found - out.governors.begin());
      }
    }
  return search.Sums(out.governors, out.sums);
}

/// work(search, from, to) over 0..count in pieces, one per search: the first on the calling
/// thread, the others each on a thread of its own; where a thread cannot be made its piece is
/// done on the calling thread.
template <typename Work>
void RunInPieces(std::vector<std::unique_ptr<RowSearch>>& searches, std::size_t count,
                 Work&& work) {
  const std::size_t pieces = searches.size();
  // Rounds up so that the pieces cover every item: 10 items in 4 pieces give 3, 3, 3 and 1.
  // searches must not be empty, since its size is the divisor.
  const std::size_t each = (count + pieces - 1) / pieces;
  std::vector<std::thread> threads;
  std::vector<std::size_t> leftOver;
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::size_t from = std::min(count, p * each), to = std::min(count, from + each);
    // Rounding up can use up the items early: 5 items in 4 pieces give 2, 2 and 1, and the fourth
    // piece would be empty, as would any after it.
    if (from >= to) break;
    try {
      // from, to and p are copied because they change or end with the loop's turn, while the
      // thread runs on; work and searches outlive the threads, which are joined below.
      threads.emplace_back([&, from, to, p] { work(*searches[p], from, to); });
    } catch (const std::system_error&) {
      leftOver.push_back(p);
    }
  }
  work(*searches[0], 0, std::min(count, each));
  // Done after the calling thread's own piece, so searches[0] is never used by two pieces at once.
  // A search holds the state of one bar and cannot be shared.
  for (std::size_t p : leftOver) {
    const std::size_t from = std::min(count, p * each);
    work(*searches[0], from, std::min(count, from + each));
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

// Checks the options, reads the rules and frames, lays out each limit state and, for a comparison,
// captures the envelope of the combined files. Then, for each state and set of bars, it reads runs
// of consecutive bars, governs them on threads, and names and writes them in order on the calling
// thread. The result goes either to the format's form or to the comparison's report, not to both.
void WriteCodeEnvelope(const EnvelopeOptions& options, Context& ctx) {
  if (!options.files.empty() && options.compare.empty())
    throw UsageError("with --rules the envelope is of the rules' combinations: give combined "
                     "files after --compare");
  if (options.combinations && options.compare.empty())
    throw UsageError("--combinations is for the combined files of --compare");
  if (!options.legends.empty() && options.compare.empty())
    throw UsageError("--legend goes with the combined files of --compare");
  const EnvelopeFormat& format =
      options.format != nullptr ? *options.format : EnvelopeFormats().front();
  // The comparison is a report of text lines, or of CSV rows with the CSV's options.
  const bool csvReport = format.csvOptions;
  if (!options.compare.empty() && format.namedOutput)
    throw UsageError("--compare writes text or CSV, not a workbook");
  if (options.bars && options.barGroups) throw UsageError("--bars and --bar-groups go apart");

  RulesJob job = ReadRulesJob(*options.rules, options.dir, false, ctx);
  // A copy, so that the change below leaves the job's rules as read. StateRows::Make requires the
  // changed setting.
  FactorRules rules = job.rules;
  rules.accompanyingAll = false;  // every combination of the code, whatever the rules say
  const std::string& rulesName = job.rulesName;
  const std::size_t caseCount = job.cases.size();

  // The frames: one bar count, and each a result file of at least that many bars.
  const int barCount = job.heads.front().barCount;
  for (std::size_t f = 1; f < job.heads.size(); ++f)
    if (job.heads[f].barCount != barCount)
      throw Failure("line " + std::to_string(rules.frames[f].line) + ": frame " +
                        rules.frames[f].name + " has " + std::to_string(job.heads[f].barCount) +
                        " bars, and frame " + rules.frames[0].name + " " +
                        std::to_string(barCount) + " (frames combined need one bar count)",
                    rulesName);
  if (barCount < 1 || barCount > kMaxBar)
    throw Failure("line " + std::to_string(rules.frames[0].line) + ": frame " +
                      rules.frames[0].name + ": its data file declares " +
                      std::to_string(barCount) + " bars (1 to 32767)",
                  rulesName);
  std::vector<ResultFile> results(job.heads.size());
  for (std::size_t f = 0; f < results.size(); ++f) {
    const FrameRule& frame = rules.frames[f];
    const std::string name = frame.name + ".F3F";
    results[f].path = CaseBlindPath(options.dir + "/" + name);
    struct stat st{};
    if (stat(results[f].path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw Failure("line " + std::to_string(frame.line) + ": frame " + frame.name +
                        ": no result file " + name + " in " + options.dir,
                    rulesName);
    // One record more than there are bars, for the record before bar 1: 10 bars need 11 records,
    // or 3168 bytes. A longer file is accepted.
    const std::uint64_t need = (static_cast<std::uint64_t>(barCount) + 1) * kResultRecordSize;
    if (static_cast<std::uint64_t>(st.st_size) < need)
      throw Failure("holds " + std::to_string(st.st_size) + " bytes, less than the " +
                        std::to_string(barCount + 1) + " records of 288 bytes of its " +
                        std::to_string(barCount) + " bars and the record before them",
                    results[f].path);
    results[f].file = std::make_unique<InputFile>(results[f].path, ctx.in);
  }

  // The limit states, each laid out once, and a search of each for each thread.
  RowEnumeration enumeration(rules, job.table, job.cases);
  // Each search keeps a reference to its StateRows, so these are held by pointer and do not move
  // as the vector grows. Being declared before searches, they also outlive them.
  std::vector<std::unique_ptr<StateRows>> states;
  std::vector<std::vector<std::unique_ptr<RowSearch>>> searches;
  std::vector<RulesError> errors;
  for (LimitState state : rules.states) {
    if (options.group && !SameIgnoringAsciiCase(LimitStateGroup(state), *options.group)) continue;
    auto rows = std::make_unique<StateRows>();
    if (!rows->Make(enumeration, state, caseCount, errors)) {
      SortRulesErrors(errors);
      throw Failure(RulesErrorsText(errors), rulesName);
    }
    std::vector<std::unique_ptr<RowSearch>> threads;
    // Each thread needs a search of its own, because Govern writes into the search's buffers; the
    // laid-out rows behind them are only read.
    for (unsigned t = 0; t < Threads(); ++t) threads.push_back(std::make_unique<RowSearch>(*rows));
    searches.push_back(std::move(threads));
    states.push_back(std::move(rows));
  }
  if (states.empty())
    throw Failure("line " + std::to_string(rules.statesLine) + ": no limit state of the group " +
                      *options.group,
                  rulesName);

  EnvelopeSubject subject;
  subject.barCount = barCount;
  subject.legend = true;
  subject.codeRows = true;
  subject.forces = options.forces;
  subject.ends = options.ends;
  subject.forceUnit = options.forceUnit;
  subject.lengthUnit = options.lengthUnit;
  for (const ResultFile& f : results) subject.fileNames.push_back(f.path);
  subject.sourceLines.push_back("       REGRAS........: " + rulesName);
  for (const auto& rows : states)
  {
    std::string name(LimitStateGroup(rows->state()));
    // Pads the name with dots to 14 characters so that the colons line up: a name of three letters
    // gets 11 dots. Taking the larger size keeps a longer name from being cut.
    name.resize(std::max<std::size_t>(name.size(), 14), '.');
    subject.sourceLines.push_back("       " + name + ": " + Thousands(rows->RowCount()) +
                                  " combinacoes (todas as do codigo)");
  }
  if (options.group) subject.group = std::string(LimitStateGroup(states.front()->state()));
  subject.barSets = BarSetsOf(options, barCount, results.front().path, ctx);
  subject.barGroups = options.barGroups.has_value();
  if (options.bars) subject.barList = *options.bars;

  // The combined files' joint envelope, for the comparison.
  std::unique_ptr<CapturedEnvelope> captured;
  if (!options.compare.empty()) {
    // The combined files go through WriteEnvelope with the same forces and ends as this run, so
    // that their extremes have the same signs and can be compared directly. The choices of bars
    // and group are dropped: all is captured, and the loop below looks up what it needs.
    EnvelopeOptions files = options;
    files.rules.reset();
    files.files = options.compare;
    files.bars.reset();
    files.barGroups.reset();
    files.group.reset();
    // captured owns the form, and the caller gets a plain pointer to it. It stays empty if this is
    // never called, which is tested after the call.
    files.capture = [&](const EnvelopeSubject& s) -> EnvelopeForm* {
      captured = std::make_unique<CapturedEnvelope>(s);
      return captured.get();
    };
    WriteEnvelope(files, ctx);
    if (!captured) throw Failure("the combined files give no envelope", options.compare.front());
    if (captured->barCount != barCount)
      throw Failure("it has " + std::to_string(captured->barCount) +
                        (captured->barCount == 1 ? " bar" : " bars") + ", and the frames of " +
                        rulesName + " have " + std::to_string(barCount),
                    options.compare.front());
  }

  const bool materials = rules.code == DesignCode::Nbr8681 && rules.grouping == Grouping::Separate;
  GoverningRows governing(subject, job.cases, materials);
  const bool comparing = captured != nullptr;
  std::optional<OutputFile> out;
  out.emplace(options.output, ctx.out);
  // Without a comparison the envelope goes to its form.
  std::unique_ptr<EnvelopeForm> form;
  if (!comparing) form = format.make(subject, options.csv, EnvelopeOutput{*out, options.output});
  // Null when comparing, so every use of it below is guarded.
  EnvelopeForm* const sink = form.get();

  Comparison comparison;
  if (comparing && csvReport) {
    const char sep = options.csv.separator;
    std::string head;
    // These names must stay in the order of the fields written for each shortfall further down.
    for (const char* name : {"state", "bar", "end", "force", "kind", "files", "files_combination",
                             "code", "code_combination", "formula", "gap", "gap_percent"}) {
      if (!head.empty()) head += sep;
      head += name;
    }
    comparison.report = head + "\n";
  }

  // Each frame has a block of kBarsPerRead records, one after another: the bar at place 5 of a run
  // is record 5 for the first frame and 256 + 5 = 261 for the second.
  std::vector<ResultRecord> records(static_cast<std::size_t>(kBarsPerRead) * results.size());
  std::vector<BarGoverning> governed(static_cast<std::size_t>(kBarsPerRead));
  std::vector<int> names;
  for (std::size_t si = 0; si < states.size(); ++si) {
    const StateRows& rows = *states[si];
    const std::string stateName(LimitStateGroup(rows.state()));
    // The combined files' envelope to compare this state with: their group of the same
    // name, or all their combinations without a legend.
    const CapturedEnvelope::State* against = nullptr;
    if (comparing) {
      // A state without a name stands for all the combinations of files without a legend, so it
      // matches any limit state. The loop does not stop at a match, so the last one is taken.
      for (const auto& s : captured->states)
        if (s.name.empty() || SameIgnoringAsciiCase(s.name, stateName)) against = &s;
      if (against == nullptr)
        ctx.Warn("the combined files have no combination of " + stateName +
                 "; its envelope is not compared");
    }
    // Indexed by bar number from 1, so element 0 is unused; it is made anew for each state, as
    // each state is compared on its own.
    std::vector<bool> compared(static_cast<std::size_t>(barCount) + 1, false);
    EnvelopeState state{stateName, {}};
    if (sink) sink->BeginState(state);
    for (const EnvelopeBars& set : subject.barSets) {
      if (sink) sink->BeginBars(set);
      StructureEnvelope extremes;
      for (std::size_t at = 0; at < set.bars.size();) {
        std::size_t run = 1;
        // Extends the run while the bar numbers follow one another, up to the size of the buffer:
        // bars 4, 5, 6 and 9 are read as a run of three and a run of one.
        while (at + run < set.bars.size() && run < static_cast<std::size_t>(kBarsPerRead) &&
               set.bars[at + run] == set.bars[at] + static_cast<int>(run))
          ++run;
        for (std::size_t f = 0; f < results.size(); ++f)
          ReadRecords(results[f], set.bars[at], static_cast<int>(run),
                      records.data() + f * kBarsPerRead);
        // The bars of the run are governed on a few threads; named and written in order.
        auto govern = [&](RowSearch& search, std::size_t from, std::size_t to) {
          // Local to the piece, so each thread fills its own; it is written anew for every bar
          // over the same caseCount cases, and the places beyond them stay zero.
          CaseForces forces{};
          for (std::size_t r = from; r < to; ++r) {
            for (std::size_t c = 0; c < caseCount; ++c) {
              const ActionCase& a = job.cases[c];
              const ResultRecord& record =
                  records[static_cast<std::size_t>(a.frame - 1) * kBarsPerRead + r];
              // Turns the record's layout round, from force then load case to load case then
              // force. Frames and case numbers count from 1, hence the subtractions.
              for (int g = 0; g < kEndForces; ++g)
                forces[c][static_cast<std::size_t>(g)] =
                    record.value[static_cast<std::size_t>(g)][static_cast<std::size_t>(a.number - 1)];
            }
            // Each piece writes only its own places of governed, which keeps its size meanwhile,
            // so no lock is needed.
            governed[r].ok = GovernBar(search, forces, options, governed[r]);
          }
        };
        RunInPieces(searches[si], run, govern);
        for (std::size_t r = 0; r < run; ++r) {
          const int bar = set.bars[at + r];
          BarGoverning& bg = governed[r];
          // Tested here, after the threads are joined, so the exception is thrown on the calling
          // thread and names the first failing bar of the run, whichever thread met it.
          if (!bg.ok)
            throw Failure("a sum of " + stateName + " overflows at bar " + std::to_string(bar),
                          results.front().path);
          const std::vector<CodeRow>& governors = bg.governors;
          const std::vector<std::array<real6, kEndForces>>& governorSums = bg.sums;
          BarEnvelope envelope;
          for (int end = 0; end < kEnvelopeEnds; ++end)
            for (int force = 0; force < kEnvelopeForces; ++force)
              for (int kind = 0; kind < kEnvelopeKinds; ++kind)
                envelope.extreme[end][force][kind].combination =
                    bg.slot[static_cast<std::size_t>((end * kEnvelopeForces + force) * 2 + kind)];
          names.clear();
          // Naming adds to the shared subject, so it is done on one thread and in bar order; the
          // numbers therefore do not depend on how many threads there are.
          for (const CodeRow& row : governors)
            names.push_back(governing.Name(si, rows, enumeration, row));
          for (int end = 0; end < kEnvelopeEnds; ++end)
            for (int force = 0; force < kEnvelopeForces; ++force)
              for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
                Extreme& e = envelope.extreme[end][force][kind];
                // Must be read before combination is overwritten below, since it picks both the
                // sums and the name.
                const std::size_t slot = static_cast<std::size_t>(e.combination);
                BarForces six;
                for (int g = 0; g < kEndForces; ++g)
                  six[static_cast<std::size_t>(g)] = governorSums[slot][static_cast<std::size_t>(g)];
                const BarForces shown = ShownForces(six, options.forces, options.ends);
                e.combination = names[slot];
                // Keeps all the forces of this end under the governing row, not just the extreme
                // one, so they are values that occur together. The second end's begin at
                // kEnvelopeForces in shown.
                for (int f = 0; f < kEnvelopeForces; ++f)
                  e.forces[static_cast<std::size_t>(f)] =
                      shown[static_cast<std::size_t>(end * kEnvelopeForces + f)];
              }
          extremes.Add(bar, envelope);
          if (sink) sink->Bar(bar, envelope);
          // A bar in two groups of bars is compared once.
          if (against != nullptr && !compared[static_cast<std::size_t>(bar)]) {
            compared[static_cast<std::size_t>(bar)] = true;
            auto files = against->bars.find(bar);
            // A bar that the files' envelope does not hold ends this loop at once and adds nothing
            // to the counts.
            for (int end = 0; end < kEnvelopeEnds && files != against->bars.end(); ++end)
              for (int force = 0; force < kEnvelopeForces; ++force)
                for (int kind = 0; kind < kEnvelopeKinds; ++kind) {
                  const Extreme& code = envelope.extreme[end][force][kind];
                  const Extreme& mine = files->second.extreme[end][force][kind];
                  const real6& c = code.forces[static_cast<std::size_t>(force)];
                  const real6& m = mine.forces[static_cast<std::size_t>(force)];
                  ++comparison.extremes;
                  const int order = CompareReal6(m, c);
                  // A shortfall is a maximum of the files below the code's or a minimum above it.
                  // With a code maximum of 12.5, files giving 12.0 are reported, while 12.5 or
                  // 13.0 is passed over. The six-byte values decide this, not the doubles.
                  if (kind == 0 ? order >= 0 : order <= 0) continue;
                  ++comparison.below;
                  const double gap = std::fabs(Real6ToDouble(c) - Real6ToDouble(m));
                  // A gap has no percentage of zero, so it counts as infinite and outranks every
                  // finite one. Otherwise 12.0 against 12.5 is a gap of 0.5, or 4.0 percent.
                  const double percent =
                      c.IsZero() ? HUGE_VAL : 100.0 * gap / std::fabs(Real6ToDouble(c));
                  const std::string where = "bar " + std::to_string(bar) + " end " +
                                            std::to_string(end + 1) + " " +
                                            subject.ForceName(force) + " " + kKindNames[kind];
                  char gapText[64], percentText[32];
                  std::snprintf(gapText, sizeof gapText, "%.4f", gap);
                  if (c.IsZero())
                    std::snprintf(percentText, sizeof percentText, "%s", "");
                  else
                    std::snprintf(percentText, sizeof percentText, "%.1f", percent);
                  // Strictly greater, so of equal percentages the first met is the one named in
                  // the summary.
                  if (percent > comparison.largest) {
                    comparison.largest = percent;
                    comparison.largestAt = where;
                  }
                  const EnvelopeCombination& lacks = subject.Combination(code.combination);
                  // Combination numbers count from 1 and the labels from 0. The labels were copied
                  // at capture, because the files' own subject is no longer there.
                  const std::string& mineLabel =
                      captured->labels[static_cast<std::size_t>(mine.combination - 1)];
                  if (csvReport) {
                    std::string line;
                    const char sep = options.csv.separator;
                    for (const std::string& field :
                         {stateName, std::to_string(bar), std::to_string(end + 1),
                          std::string(subject.ForceName(force)), std::string(kKindNames[kind]),
                          Fixed(m), mineLabel, Fixed(c), lacks.label, lacks.entry->formula,
                          std::string(gapText), std::string(percentText)}) {
                      if (!line.empty()) line += sep;
                      AppendCsvField(line, field, sep);
                    }
                    comparison.report += line + "\n";
                  } else {
                    comparison.report += stateName + " " + where + ": files " + Fixed(m) +
                                         " (" + mineLabel + "), code " + Fixed(c) +
                                         " (combination " + lacks.label + "), gap " + gapText +
                                         (c.IsZero() ? "" : " (" + std::string(percentText) + "%)") +
                                         "; lacks " + lacks.entry->formula + "\n";
                  }
                }
          }
        }
        at += run;
      }
      if (sink) sink->EndBars(extremes);
    }
    if (sink) sink->EndState();
  }
  if (form) form->Finish();
  if (comparing) {
    std::string summary = Thousands(comparison.below) + " of " + Thousands(comparison.extremes) +
                          " extremes below the code's envelope";
    if (comparison.below > 0) {
      char largest[48];
      // Infinite when some code value was 0; the summary then says so in words instead of printing
      // a number.
      if (std::isinf(comparison.largest))
        std::snprintf(largest, sizeof largest, "%s", "where the code's value is 0");
      else
        std::snprintf(largest, sizeof largest, "%.1f%%", comparison.largest);
      summary += "; largest gap " + std::string(largest) + " at " + comparison.largestAt;
    }
    // The CSV holds rows alone so that it can be read as a table; its summary goes just to the
    // error stream, while the text report carries it as well.
    const std::string bytes =
        csvReport ? comparison.report
                  : "Envelope of the code (" + rulesName + ") against the combined files:\n" +
                        comparison.report + summary + "\n";
    out->Write(bytes);
    out->Commit();
    ctx.err << summary << '\n' << std::flush;
    return;
  }
  // Comes after Finish, so that whatever the form writes at its end is in the output before it is
  // committed.
  out->Commit();
}

}  // namespace vortan::records
