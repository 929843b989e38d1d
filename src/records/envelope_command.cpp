/*
 * Computes the extremes of the bar forces over the combinations of one or more combined result
 * files and feeds them to an output form. WriteEnvelope drives the work: it refuses clashing
 * options, opens each file as a Source, settles its number of combinations from the option or the
 * listing beside it, and has given legends paired and checked. SubjectOf turns the sources into
 * combinations, limit states and sets of bars, with a parallel list of slots telling where each
 * combination's values lie. FeedEnvelope reads the records through those slots and calls the form.
 * The output is opened only after the checks on options, legends and bars have passed.
 */
#include "records/envelope_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "cli/input_file.h"
#include "cli/output_file.h"
#include "formats/legend.h"
#include "formats/listing_count.h"
#include "formats/record_layout.h"
#include "platform/letter_case.h"
#include "records/bar_groups.h"
#include "records/envelope.h"
#include "records/envelope_report.h"
#include "records/legend_check.h"
#include "runtime/dos_names.h"

namespace vortan::records {

using namespace cli;
using namespace formats;

namespace {

constexpr std::size_t kCombinedRecordSize = sizeof(CombinedRecord);
// Room for each file in the read block: 64 records of 1,800 bytes take 115,200 bytes a file,
// however many bars are asked for.
constexpr std::size_t kRecordsPerRead = 64;
constexpr std::size_t kChunk = 1 << 16;
constexpr std::size_t kLargestLegend = 1 << 20;  // a legend or a file of bar groups

bool IsRegularFile(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

/// What a listing gives: its count of combinations (or why it gives none) and the factors
/// of its combination table.
struct ListingRead {
  bool counted = false;
  int count = 0;
  // Kept rather than thrown, since the caller decides whether a listing without a count matters
  // and words its own message around this reason.
  std::string why;
  std::map<std::tuple<int, int, int>, std::string> factors;
};

// Reads the listing once, in chunks, and feeds both readers from the same buffer, so a listing of
// any length needs only one chunk of memory here. A count that cannot be had is not a failure at
// this point: counted stays false and why tells the reason.
ListingRead ReadListing(const std::string& name, int barCount, Context& ctx) {
  InputFile in(name, ctx.in);
  ListingCountReader counter;
  ListingFactorReader factors;
  std::vector<char> chunk(kChunk);
  // The count needs the whole listing (its bar forces section and its closing form feed);
  // the factors end where the bar forces begin.
  while (std::size_t n = in.Read(chunk.data(), chunk.size())) {
    counter.Feed(std::string_view(chunk.data(), n));
    if (!factors.pastFactors()) factors.Feed(std::string_view(chunk.data(), n));
  }
  // Both readers must be finished after the last chunk and before their results are taken.
  factors.Finish();
  ListingRead read;
  read.counted = counter.Finish(barCount, read.count, read.why);
  read.factors = factors.factors();
  return read;
}

Legend ReadLegend(const std::string& name, Context& ctx) {
  InputFile in(name, ctx.in);
  const std::string text = in.ReadAll(kLargestLegend, "not a legend (larger than 1 MiB)");
  Legend legend;
  std::string why;
  if (!ParseLegend(text, legend, why)) throw Failure(why, name);
  return legend;
}

}  // namespace

std::vector<std::string> ListingNamesFor(const std::string& combinedFile) {
  std::vector<std::string> names;
  const std::size_t slash = combinedFile.find_last_of('/');
  const std::string name =
      slash == std::string::npos ? combinedFile : combinedFile.substr(slash + 1);
  // The size test leaves out a file called just ".CBN", which has no base to build a listing's
  // name from.
  if (name.size() > 4 && SameIgnoringAsciiCase(name.substr(name.size() - 4), ".CBN"))
    names.push_back(combinedFile.substr(0, combinedFile.size() - 4) + ".CMB");
  // The program names the file by the frame's name and ".CBN", the whole (a directory part
  // included) cut to 12 characters: a cut name had a base of k characters, 9 <= k <= 12.
  const std::size_t size = combinedFile.size();
  // A cut name can only be one whose last 12 characters are the whole path or start right after a
  // slash; a shorter or longer file name was not cut to 12.
  if (size >= 12 && (size == 12 || combinedFile[size - 13] == '/')) {
    const std::string cut = combinedFile.substr(size - 12);
    // Each k supposes a base of k characters followed by what was left of ".CBN". "PORTICO_L.CB"
    // fits k = 9 (".CB" is left) and gives "PORTICO_L.CMB"; it also fits k = 12, where nothing is
    // left to compare, and gives "PORTICO_L.CB.CMB" as a later candidate.
    for (std::size_t k = 9; k <= 12; ++k)
      if (SameIgnoringAsciiCase(cut.substr(k), std::string_view(".CBN").substr(0, 12 - k)))
        names.push_back(combinedFile.substr(0, size - 12 + k) + ".CMB");
  }
  return names;
}

// Tries the candidates in the order ListingNamesFor gives them, so the likeliest name wins when
// several exist. A directory or device of the right name is passed over.
std::string ListingBeside(const std::string& combinedFile) {
  for (const std::string& name : ListingNamesFor(combinedFile)) {
    std::string listing = CaseBlindPath(name);
    if (IsRegularFile(listing)) return listing;
  }
  return {};
}

std::string CombinedBaseName(const std::string& combinedFile) {
  const std::size_t slash = combinedFile.find_last_of('/');
  std::string name = slash == std::string::npos ? combinedFile : combinedFile.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // Only the last extension goes, so "A.B.CBN" gives "A.B"; a name whose only dot comes first is
  // kept whole rather than becoming empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

namespace {

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// One combined result file of the envelope.
struct Source {
  std::string name;  ///< as given
  std::string base;  ///< its base name, for the combinations' names when there are several
  std::unique_ptr<InputFile> file;
  // Equal in all sources once WriteEnvelope has opened them, because one bar number is used to
  // find the record in every file.
  int barCount = 0;
  int combinationCount = 0;
  std::string listing;  ///< the listing beside it; empty for none
  // Set only when the listing was read: there is one, and either its count or its legend check is
  // needed.
  std::optional<ListingRead> listed;
  // Points into the options' list of legends; null means that no legend is paired with the file
  // yet, which is how PairLegends tells free files from taken ones.
  const std::string* legendName = nullptr;
  // A copy of its own; the combinations of the subject point at its entries, so the sources must
  // stay in place while the subject is in use.
  Legend legend;
};

void OpenSource(Source& source, Context& ctx) {
  source.file = std::make_unique<InputFile>(source.name, ctx.in);
  std::uint64_t size = 0;
  // Records are later read by their offset, and the size must be known beforehand, so standard
  // input ("-") and anything else but a regular file are refused.
  if (source.file->path() == "-" || !IsRegularFile(source.file->path(), &size))
    throw Failure("not a combined result file (not a regular file)", source.name);
  if (size % kCombinedRecordSize != 0)
    throw Failure("its size, " + std::to_string(size) +
                      " bytes, is not a whole number of 1,800-byte records",
                  source.name);
  const std::uint64_t records = size / kCombinedRecordSize;
  // Record 0 belongs to no bar, so 32,768 records are the limit for 32,767 bars.
  if (records > 32768)
    throw Failure("holds " + std::to_string(records - 1) + " bars, more than 32767",
                  source.name);
  // A file of 18,000 bytes holds 10 records and so 9 bars. An empty file counts as 0 bars, kept
  // apart so that the subtraction does not wrap below zero.
  source.barCount = records == 0 ? 0 : static_cast<int>(records - 1);
  // Looked for beside the path actually opened, which may differ from the name given.
  source.listing = ListingBeside(source.file->path());
}

/// The legends paired with the files: by the file their first comment line names, or in
/// order, those without one to the files not yet paired.
void PairLegends(std::vector<Source>& sources, const std::vector<std::string>& names,
                 std::deque<Legend>& legends) {
  // Marks the legends that name their file. They are paired in a first pass, so that a legend
  // without a name cannot take a file that a later one asks for: with files A and B, if the first
  // legend names none and the second names A, the first goes to B.
  std::vector<bool> named(legends.size(), false);
  for (std::size_t i = 0; i < legends.size(); ++i) {
    const std::string file = CombinedFileNamed(legends[i]);
    if (file.empty()) continue;
    named[i] = true;
    Source* found = nullptr;
    // Directories are left out of the comparison, and either the name as given or the path opened
    // may match.
    for (Source& s : sources)
      if (SameIgnoringAsciiCase(FileNameOf(s.name), file) ||
          SameIgnoringAsciiCase(FileNameOf(s.file->path()), file))
        found = &s;
    if (found == nullptr)
      throw Failure("its line " + std::to_string(legends[i].firstCommentLine) +
                        " names the combined file " + file + ", which is not one of those given",
                    names[i]);
    // Two legends for one file are refused instead of letting the later one replace the earlier.
    if (found->legendName != nullptr)
      throw Failure("it names the combined file " + file + ", as " + *found->legendName +
                        " does",
                    names[i]);
    found->legendName = &names[i];
    found->legend = legends[i];
  }
  // Moves only forward: files before it already have their legend, so the unnamed legends fill the
  // free files in the order given.
  std::size_t next = 0;
  for (std::size_t i = 0; i < legends.size(); ++i) {
    if (named[i]) continue;
    while (next < sources.size() && sources[next].legendName != nullptr) ++next;
    if (next == sources.size())
      throw Failure("no combined result file is left to pair it with", names[i]);
    sources[next].legendName = &names[i];
    sources[next].legend = legends[i];
  }
  // Too few legends are an error too: once one file has a legend, each must have its own.
  for (const Source& s : sources)
    if (s.legendName == nullptr) throw Failure("no legend is given for it", s.name);
}

}  // namespace

// Gives one set for each named group, or a single unnamed set for --bars or the whole file. If
// both options were set, the groups would win; WriteEnvelope refuses that pair beforehand.
std::vector<EnvelopeBars> BarSetsOf(const EnvelopeOptions& options, int barCount,
                                    const std::string& file, Context& ctx) {
  std::vector<EnvelopeBars> sets;
  auto check = [&](const std::vector<int>& bars, const std::string& what) {
    // The bars are ascending, so the last one is the largest and testing it alone covers the upper
    // limit. With 9 bars, "1-4,12" fails on 12.
    if (!bars.empty() && bars.back() > barCount)
      throw Failure(what + " names bar " + std::to_string(bars.back()) + ", and " + file +
                        " has " + std::to_string(barCount) + (barCount == 1 ? " bar" : " bars"),
                    options.barGroups ? *options.barGroups : std::string());
  };
  if (options.barGroups) {
    InputFile in(*options.barGroups, ctx.in);
    const std::string text =
        in.ReadAll(kLargestLegend, "not a file of bar groups (larger than 1 MiB)");
    std::vector<BarGroup> groups;
    std::string why;
    if (!ParseBarGroups(text, groups, why)) throw Failure(why, in.name());
    for (const BarGroup& g : groups) {
      check(g.bars, "line " + std::to_string(g.line));
      sets.push_back(EnvelopeBars{g.name, g.bars});
    }
    return sets;
  }
  EnvelopeBars all;
  if (options.bars) {
    std::string why;
    if (!ParseBarList(*options.bars, all.bars, why)) throw UsageError("--bars: " + why);
    if (!all.bars.empty() && all.bars.back() > barCount)
      throw Failure("--bars names bar " + std::to_string(all.bars.back()) + ", and it has " +
                        std::to_string(barCount) + (barCount == 1 ? " bar" : " bars"),
                    file);
  } else {
    // A file of 0 bars leaves the set empty; the form then gets BeginBars and EndBars with no bar
    // between them.
    for (int bar = 1; bar <= barCount; ++bar) all.bars.push_back(bar);
  }
  sets.push_back(std::move(all));
  return sets;
}

namespace {

/// Reads exactly size bytes at offset at; Failure at a read error or an early end.
void ReadAt(const InputFile& in, std::uint8_t* data, std::size_t size, std::uint64_t at) {
  // pread may return fewer bytes than asked, so the loop moves the pointer, the count and the
  // offset on together until nothing is left. It takes its own offset and leaves the descriptor's
  // position alone, which lets FeedEnvelope go back to the same records for another state or set.
  while (size > 0) {
    const ssize_t n = pread(in.descriptor(), data, size, static_cast<off_t>(at));
    // A signal interrupted the read before any byte came; it is tried again with nothing moved on.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemFailure("cannot read", in.name());
    // The size was checked when the file was opened, so an end here means that the file has
    // changed since.
    if (n == 0) throw Failure("cannot read (it became shorter while it was read)", in.name());
    data += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
}

}  // namespace

namespace {

/// The legends paired with their files and checked: every combination named, none beyond
/// the file's, and each against the listing beside its file where there is one (a note for
/// each file without one).
void CheckLegends(std::vector<Source>& sources, const EnvelopeOptions& options, Context& ctx,
                  std::vector<std::pair<std::string, std::string>>& notes) {
  std::deque<Legend> legends;
  // Read in the order of the options, because PairLegends takes the name of legend i from place i
  // of that same list.
  for (const std::string& name : options.legends) legends.push_back(ReadLegend(name, ctx));
  PairLegends(sources, options.legends, legends);
  for (Source& s : sources) {
    const std::string& legendName = *s.legendName;
    // Both directions are checked: here no entry goes past the file's last combination, and the
    // next loop finds a gap. With 3 combinations, an entry for 4 fails here and a missing 2 fails
    // there.
    for (const LegendEntry& entry : s.legend.entries)
      if (entry.combination > s.combinationCount)
        throw Failure("line " + std::to_string(entry.line) + " names combination " +
                          std::to_string(entry.combination) + ", and " + s.name + " has " +
                          std::to_string(s.combinationCount) +
                          (s.combinationCount == 1 ? " combination" : " combinations"),
                      legendName);
    // SubjectOf follows each combination's entry without a null test when there is a legend; this
    // check is what makes that hold.
    for (int k = 1; k <= s.combinationCount; ++k)
      if (s.legend.Find(k) == nullptr)
        throw Failure("it does not name combination " + std::to_string(k) + " of " + s.name,
                      legendName);
    // Without a listing the legend is still used; the note is only gathered here and is given by
    // WriteEnvelope later.
    if (!s.listed) {
      notes.emplace_back(
          "no listing beside " + s.name + " to check the legend against; it is not checked",
          legendName);
      continue;
    }
    // This is reached when --combinations gave the number, as otherwise WriteEnvelope has already
    // failed on the same listing.
    if (!s.listed->counted)
      throw Failure("the legend cannot be checked against the listing (" + s.listed->why + ")",
                    s.listing);
    std::string why;
    if (!LegendMatchesListing(s.legend, s.listed->factors, why))
      throw Failure(why + " (" + s.listing + ")", legendName);
  }
}

/// What the envelope is of: its files, combinations, limit states and sets of bars; with
/// slots, where each combination's values are (its file and slot).
EnvelopeSubject SubjectOf(const std::vector<Source>& sources, const EnvelopeOptions& options,
                          Context& ctx, std::vector<std::pair<std::size_t, int>>& slots) {
  const bool legend = !options.legends.empty();
  EnvelopeSubject subject;
  subject.barCount = sources[0].barCount;
  subject.legend = legend;
  subject.forces = options.forces;
  subject.ends = options.ends;
  subject.forceUnit = options.forceUnit;
  subject.lengthUnit = options.lengthUnit;
  // Numbers the combinations through all files. For files of 2 and 3 combinations, index 3 is the
  // second of the second file: its slot is (1, 2) and its label ends in ":2". The subject's
  // combinations and slots grow together and must keep the same order.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source& s = sources[i];
    subject.fileNames.push_back(s.name);
    subject.combinationCounts.push_back(s.combinationCount);
    for (int k = 1; k <= s.combinationCount; ++k) {
      EnvelopeCombination c;
      c.label = sources.size() == 1 ? std::to_string(k) : s.base + ":" + std::to_string(k);
      if (legend) c.entry = s.legend.Find(k);
      subject.combinations.push_back(c);
      slots.emplace_back(i, k);
    }
  }
  // The limit states in the order of their first combinations.
  if (!legend) {
    // Without a legend there are no groups, so one unnamed state takes in the combinations of all
    // files.
    EnvelopeState all;
    for (std::size_t c = 0; c < subject.combinations.size(); ++c)
      all.members.push_back(static_cast<int>(c));
    subject.states.push_back(std::move(all));
  } else {
    // Combinations of the groups ELU, ELS, ELU give the states ELU with members 0 and 2, and ELS
    // with member 1. Members are 0-based indices and come out ascending because c only rises.
    for (std::size_t c = 0; c < subject.combinations.size(); ++c) {
      const std::string& group = subject.combinations[c].entry->group;
      auto state = std::find_if(subject.states.begin(), subject.states.end(),
                                [&](const EnvelopeState& s) { return s.name == group; });
      if (state == subject.states.end()) {
        subject.states.push_back(EnvelopeState{group, {}});
        // push_back may move the states, so the iterator is taken anew.
        state = subject.states.end() - 1;
      }
      state->members.push_back(static_cast<int>(c));
    }
    // Groups are told apart by their exact spelling above, but --group matches whatever its case
    // and takes the first state that fits.
    if (options.group) {
      auto kept = std::find_if(subject.states.begin(), subject.states.end(),
                               [&](const EnvelopeState& s) {
                                 return SameIgnoringAsciiCase(s.name, *options.group);
                               });
      if (kept == subject.states.end())
        throw Failure("no combination of " +
                          (sources.size() == 1
                               ? "1 to " + std::to_string(sources[0].combinationCount)
                               : std::string("the files")) +
                          " is in the group " + *options.group,
                      options.legends[0]);
      // Copied first, since kept points into the very vector that the next line replaces.
      EnvelopeState state = *kept;
      subject.states = {state};
      subject.group = state.name;
    }
  }
  // Any source would do for the count of bars, as WriteEnvelope has made sure that they agree; the
  // first one's name serves for the messages.
  subject.barSets = BarSetsOf(options, subject.barCount, sources[0].name, ctx);
  subject.barGroups = options.barGroups.has_value();
  if (options.bars) subject.barList = *options.bars;
  return subject;
}

/// Feeds form the envelope of every limit state and set of bars, the records read from the
/// files a few bars at a time.
void FeedEnvelope(const EnvelopeSubject& subject, const std::vector<Source>& sources,
                  const std::vector<std::pair<std::size_t, int>>& slots,
                  const EnvelopeOptions& options, EnvelopeForm* form) {
  // Every pass reads the records of its bars from every file, a few at a time.
  std::vector<std::uint8_t> block(kRecordsPerRead * kCombinedRecordSize * sources.size());
  // Indexed by the combination's place in the subject, not in the state. For each bar only the
  // current state's members are refilled, and the same member list goes to EnvelopeOfForces, so
  // the other places may hold values of an earlier bar or state.
  std::vector<BarForces> forces(subject.combinations.size());
  // States are the outer loop and sets of bars the inner one, the order the forms expect. Nothing
  // is kept between them, so the records are read again for each pair.
  for (const EnvelopeState& state : subject.states) {
    form->BeginState(state);
    for (const EnvelopeBars& set : subject.barSets) {
      form->BeginBars(set);
      // Made anew for each set, so that the extremes given to EndBars cover only the bars of that
      // set.
      StructureEnvelope extremes;
      for (std::size_t at = 0; at < set.bars.size();) {
        // A run of consecutive bars, read at once from each file.
        std::size_t run = 1;
        // Bars 1-4,7 are read as a run of 4 and a run of 1; bars 1 to 100 as runs of 64 and 36,
        // the cap being the room in the block.
        while (at + run < set.bars.size() && run < kRecordsPerRead &&
               set.bars[at + run] == set.bars[at] + static_cast<int>(run))
          ++run;
        // Each file fills its own part of the block, which starts at a fixed place even when the
        // run is short. A bar's number is also its record's number, since record 0 comes before
        // bar 1; bar 5 starts at byte 9,000.
        for (std::size_t i = 0; i < sources.size(); ++i)
          ReadAt(*sources[i].file, block.data() + i * kRecordsPerRead * kCombinedRecordSize,
                 run * kCombinedRecordSize,
                 static_cast<std::uint64_t>(set.bars[at]) * kCombinedRecordSize);
        for (std::size_t r = 0; r < run; ++r) {
          for (int c : state.members) {
            // The file picks the part of the block and r the record in it: file 1 and r = 2 give
            // record 66 of the block. The slot is the combination's number within its own file,
            // from 1.
            const auto [file, slot] = slots[static_cast<std::size_t>(c)];
            const std::uint8_t* record =
                block.data() + (file * kRecordsPerRead + r) * kCombinedRecordSize;
            forces[static_cast<std::size_t>(c)] =
                ShownForces(ForcesOfRecord(record, slot), options.forces, options.ends);
          }
          const int bar = set.bars[at + r];
          const BarEnvelope envelope = EnvelopeOfForces(forces, state.members);
          extremes.Add(bar, envelope);
          form->Bar(bar, envelope);
        }
        at += run;
      }
      form->EndBars(extremes);
    }
    form->EndState();
  }
}

}  // namespace

void ReadForceOptions(const Arguments& args, EnvelopeOptions& options) {
  const std::string forces = args.Value("--forces").value_or("internal");
  if (forces == "internal")
    options.forces = ForceMode::Internal;
  else if (forces == "end")
    options.forces = ForceMode::End;
  else
    throw UsageError("--forces must be internal or end");
  // A wrong word is reported before the clash with --forces end. Without --ends the options keep
  // the value they came with.
  if (std::optional<std::string> ends = args.Value("--ends")) {
    if (*ends == "on-bar")
      options.ends = EndsMode::OnBar;
    else if (*ends == "on-joint")
      options.ends = EndsMode::OnJoint;
    else
      throw UsageError("--ends must be on-bar or on-joint");
    if (options.forces == ForceMode::End)
      throw UsageError("--ends is for internal forces, not --forces end");
  }
  if (std::optional<std::string> units = args.Value("--units")) {
    // Exactly one comma with text on both sides is taken: "kN,m" passes, while "kN", ",m", "kN,"
    // and "kN,m,s" are refused.
    const std::size_t comma = units->find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == units->size() ||
        units->find(',', comma + 1) != std::string::npos)
      throw UsageError("--units must be FORCE,LENGTH (for example kN,m)");
    options.forceUnit = units->substr(0, comma);
    options.lengthUnit = units->substr(comma + 1);
  }
}

void WriteEnvelope(const EnvelopeOptions& options, Context& ctx) {
  if (options.files.empty()) throw UsageError("envelope needs a combined result file");
  // With several files the base name goes into the labels ("PORT1:3"), so "a/PORT1.CBN" and
  // "b/port1.cbn" would give labels that cannot be told apart. Each pair is compared once, before
  // any file is opened.
  for (std::size_t i = 0; i < options.files.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (SameIgnoringAsciiCase(CombinedBaseName(options.files[i]),
                                CombinedBaseName(options.files[j])))
        throw UsageError("two files of the base name " + CombinedBaseName(options.files[i]) +
                         " given: " + options.files[j] + " and " + options.files[i]);
  if (options.group && options.legends.empty())
    throw UsageError("--group needs --legend FILE, which gives the groups");
  if (options.bars && options.barGroups) throw UsageError("--bars and --bar-groups go apart");

  std::vector<Source> sources(options.files.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    sources[i].name = options.files[i];
    sources[i].base = CombinedBaseName(options.files[i]);
    OpenSource(sources[i], ctx);
    // Checked as each file is opened; the first is compared with itself, so only later ones can
    // fail.
    if (sources[i].barCount != sources[0].barCount)
      throw Failure("it has " + std::to_string(sources[i].barCount) + " bars, and " +
                        sources[0].name + " " + std::to_string(sources[0].barCount),
                    sources[i].name);
  }
  const bool legend = !options.legends.empty();
  // Said once everything is found good, so that bad input gives its one line alone.
  std::vector<std::pair<std::string, std::string>> notes;
  for (Source& s : sources) {
    // The listing is read only if something is wanted from it: the count when --combinations is
    // not given, or the factors to check a legend.
    if (!s.listing.empty() && (!options.combinations || legend))
      s.listed = ReadListing(s.listing, s.barCount, ctx);
    // The option wins over the listing's count, and then a missing or uncounted listing is no
    // hindrance here.
    if (options.combinations) {
      s.combinationCount = *options.combinations;
    } else if (s.listing.empty()) {
      throw Failure(
          "no listing (NAME.CMB) beside it gives the number of combinations; give "
          "--combinations N",
          s.name);
    } else if (!s.listed->counted) {
      throw Failure("the listing does not give the number of combinations (" + s.listed->why +
                        "); give --combinations N",
                    s.listing);
    } else {
      s.combinationCount = s.listed->count;
    }
  }

  if (legend) CheckLegends(sources, options, ctx, notes);

  std::vector<std::pair<std::size_t, int>> slots;
  const EnvelopeSubject subject = SubjectOf(sources, options, ctx, slots);

  std::optional<OutputFile> out;
  // The output stays unset when the caller takes the envelope itself.
  if (!options.capture) out.emplace(options.output, ctx.out);
  for (const auto& [note, file] : notes) ctx.Warn(note, file);
  // The form the envelope is fed to: the caller's, or the output's.
  std::unique_ptr<EnvelopeForm> made;
  EnvelopeForm* form = nullptr;
  if (options.capture) {
    // The caller keeps ownership of this form, so it is held only as a plain pointer.
    form = options.capture(subject);
  } else {
    const EnvelopeFormat& format =
        options.format != nullptr ? *options.format : EnvelopeFormats().front();
    made = format.make(subject, options.csv, EnvelopeOutput{*out, options.output});
    form = made.get();
  }

  FeedEnvelope(subject, sources, slots, options, form);
  // A captured form is neither finished nor committed here; that is left to the caller.
  if (options.capture) return;
  // Finish must come before Commit, as the form may still hold gathered bytes. An exception on the
  // way skips the Commit.
  form->Finish();
  out->Commit();
}

}  // namespace vortan::records
