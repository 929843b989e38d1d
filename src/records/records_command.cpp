/*
 * Implements the dump, make, envelope and help commands, which turn result files into CSV rows,
 * CSV rows into result files, or result files into envelopes. Run picks the command from the first
 * positional argument, and the command then checks its options before it works on data. Dump
 * streams blocks of records to the output. Make passes parsed rows to a RecordImage, which must be
 * finished before the output is committed. Envelope only fills an EnvelopeOptions and hands it to
 * WriteEnvelope or WriteCodeEnvelope. Wrong calls end in UsageError, bad data in Failure.
 */
#include "records/records_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/input_file.h"
#include "cli/output_file.h"
#include "formats/listing_count.h"
#include "formats/records_csv.h"
#include "platform/letter_case.h"
#include "records/envelope_command.h"
#include "records/envelope_report.h"
#include "runtime/dos_names.h"

namespace vortan::records {

using namespace cli;
using namespace formats;

namespace {

// Dump's block is a multiple of the record size, so a full block ends on a record boundary and no
// record is split between two blocks.
constexpr std::size_t kRecordsPerRead = 64;
// A row of make's input: eight fields of some tens of characters.
constexpr std::size_t kLongestLine = 1 << 16;

constexpr const char* kUsage =
    "usage: vortan-records dump FILE [--cases N | --combinations N | --all] [--decimals D]\n"
    "                           [--hex] [--partial] [--sep C] [--decimal-comma] [--bom]\n"
    "       vortan-records make FILE < CSV\n"
    "       vortan-records envelope NAME.CBN... [--combinations N] [--format text|csv|xlsx]\n"
    "                           [--output FILE] [--legend FILE]... [--group WORD]\n"
    "                           [--forces internal|end] [--ends on-bar|on-joint]\n"
    "                           [--bars LIST | --bar-groups FILE] [--units FORCE,LENGTH]\n"
    "                           [--sep C] [--decimal-comma] [--bom]\n"
    "       vortan-records envelope --rules RULES [--dir DIR] [the options above]\n"
    "                           [--compare A.CBN [B.CBN...] [--legend FILE]...]\n";

// The ranges and defaults told here repeat those given to ParseCount and value_or in Dump and
// Envelope; change them together.
constexpr const char* kDescription =
    "FILE is a result file (.F3F) or a combined result file (.CBN), whatever the case of the\n"
    "extension. dump prints bar 1 on as rows bar,slot,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2: N load cases\n"
    "(1-8, default 8) or combinations (1-50; default the count of the listing NAME.CMB beside\n"
    "the file, or all 50 with a note when no complete listing gives it; --all: all 50) per\n"
    "bar, D decimals (0-11, default 4), or with --hex each value as its six bytes in\n"
    "hexadecimal. A file that is not a whole number of records is refused; --partial shows\n"
    "its whole records. make reads such rows from standard input and writes FILE with records\n"
    "0 to the highest bar given; it reads every form dump writes, and CSV as spreadsheets\n"
    "save it (quoted fields, # comment lines).\n"
    "\n"
    "envelope prints, for every bar, end and force, the largest and smallest value over\n"
    "combinations 1 to N, the combination that gives it and the forces acting with it, then\n"
    "the extremes over the bars. N is --combinations, or else the count of the listing\n"
    "NAME.CMB beside the file. --forces internal (default): N (tension +), V, M (+ when it\n"
    "stretches the bar's -y side), from the files' end forces read as acting on the bar\n"
    "(--ends on-bar, default) or on the joints (--ends on-joint); --forces end: the files'\n"
    "Fx, Fy, Mz as they are. --format text (default: a report in the listing's style), csv\n"
    "(rows bar,end,force,kind,value,combination,N,V,M) or xlsx (needs --output); --output\n"
    "FILE (default: standard output; an extension .txt, .csv or .xlsx chooses the format).\n"
    "--legend FILE: lines N GROUP FORMULA, one envelope per\n"
    "group, checked against the listing; --group WORD envelopes that group only. Several\n"
    "files of one bar count are enveloped as one, combinations named NAME:k, each with its\n"
    "legend. --bars 1-4,7: those bars only; --bar-groups FILE: lines NAME: 1-4,7, one\n"
    "envelope per group. --units kN,m labels the columns (nothing is converted).\n"
    "\n"
    "envelope --rules RULES: the envelope of every combination the rules admit (as with\n"
    "accompanying any, whatever their own line says), one per limit state, from the frames'\n"
    "data and result files in DIR (NAME.DAT, NAME.F3F), each extreme with its formula and\n"
    "its number in its state's rows. --compare A.CBN...: the extremes where the combined\n"
    "files' envelope falls short of the code's, with the formula it lacks (exit 0 either\n"
    "way; a summary on standard error).\n"
    "\n"
    "CSV for spreadsheets (dump, envelope --format csv): --sep C (',' ';' '|' or tab),\n"
    "--decimal-comma (128,8420; implies --sep ';'), --bom (a UTF-8 byte order mark first).\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n";

// Gives nullopt only when the option is absent, so the caller can apply its own default; a value
// that is given but malformed or outside low to high throws problem. At most three characters are
// taken, so n cannot overflow: "008" reads as 8, "0008" is refused.
std::optional<int> ParseCount(const std::optional<std::string>& text, int low, int high,
                              const std::string& problem) {
  if (!text) return std::nullopt;
  if (text->empty() || text->size() > 3) throw UsageError(problem);
  int n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') throw UsageError(problem);
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) throw UsageError(problem);
  return n;
}

RecordKind KindOf(const std::string& path) {
  RecordKind kind;
  if (!RecordKindFromName(path, kind))
    throw UsageError(path + ": the name must end in .F3F or .CBN");
  return kind;
}

/// --sep, --decimal-comma and --bom; only where CSV is written.
CsvForm CsvFormOf(const Arguments& args, bool csvWritten, const std::string& where) {
  CsvForm form;
  // Options without effect are refused instead of ignored; the form returned here is just the
  // default.
  if (!csvWritten) {
    for (const char* name : {"--sep", "--decimal-comma", "--bom"})
      if (args.Has(name)) throw UsageError(std::string(name) + " is for CSV, not " + where);
    return form;
  }
  form.decimalComma = args.Has("--decimal-comma");
  form.byteOrderMark = args.Has("--bom");
  // Set before --sep is looked at, so an explicit separator still wins: --decimal-comma alone
  // gives ';', with --sep tab it gives a tab.
  if (form.decimalComma) form.separator = ';';
  if (std::optional<std::string> sep = args.Value("--sep")) {
    // A tab may be written as the word tab or as a backslash and a t. The size is tested before
    // the first character is read, so an empty value is refused too.
    if (*sep == "tab" || *sep == "\\t") *sep = "\t";
    if (sep->size() != 1 || !CsvSeparatorAllowed((*sep)[0]))
      throw UsageError("--sep must be one of , ; | or tab");
    form.separator = (*sep)[0];
    // With a comma as separator, 128,8420 would fall into two fields.
    if (form.decimalComma && form.separator == ',')
      throw UsageError("--decimal-comma needs a separator other than ','");
  }
  return form;
}

// All commands share the one option table of RecordsCommand, so the parser accepts options that
// belong to another command. This is where they are turned down.
void RefuseOptions(const Arguments& args, std::initializer_list<const char*> names,
                   const std::string& command) {
  for (const char* name : names)
    if (args.Has(name)) throw UsageError(std::string(name) + " is not an option of " + command);
}

/// The format an output's extension names, whatever its case (.txt, .csv, .xlsx); nullptr
/// for none.
const EnvelopeFormat* FormatOfName(const std::string& name) {
  // Looking for the slash as well keeps a dot in a directory name from counting as an extension:
  // for "out.csv/report" the last hit is the slash, so there is none. The "-" of standard output
  // has neither.
  const std::size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.') return nullptr;
  return EnvelopeFormatOfExtension(std::string_view(name).substr(dot));
}

/// "text, csv or xlsx".
std::string FormatWords() {
  std::string words;
  const auto formats = EnvelopeFormats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // With three formats, i = 1 adds ", " and i = 2, the last, adds " or ".
    if (i > 0) words += i + 1 == formats.size() ? " or " : ", ";
    words += formats[i].name;
  }
  return words;
}

/// Every value given to an option that may be given more than once.
std::vector<std::string> Values(const Arguments& args, std::string_view name) {
  // Arguments holds a repeated option as several entries; they are collected in the order in which
  // it holds them.
  std::vector<std::string> values;
  for (const auto& [option, value] : args.options)
    if (option == name) values.push_back(value);
  return values;
}

int Envelope(const Arguments& args, Context& ctx) {
  const std::optional<std::string> rules = args.Value("--rules");
  // The first positional is the command's own name, so one file makes two. With --rules no file is
  // needed, as the result files come from --dir.
  if (!rules && args.positionals.size() < 2)
    throw UsageError("envelope needs a combined result file");
  if (!rules && (args.Has("--compare") || args.Has("--dir")))
    throw UsageError("--compare and --dir go with --rules RULES");
  RefuseOptions(args, {"--cases", "--decimals", "--hex", "--partial", "--all"}, "envelope");
  EnvelopeOptions options;
  // Skipping the first element is valid because Run refuses an empty positional list.
  options.files.assign(args.positionals.begin() + 1, args.positionals.end());
  options.combinations =
      ParseCount(args.Value("--combinations"), 1, 50, "--combinations must be 1 to 50");
  options.output = args.Value("--output").value_or("-");
  const std::optional<std::string> format = args.Value("--format");
  const EnvelopeFormat* given = nullptr;
  if (format) {
    given = EnvelopeFormatNamed(*format);
    if (given == nullptr) throw UsageError("--format must be " + FormatWords());
  }
  const EnvelopeFormat* named = FormatOfName(options.output);
  // The two are compared by address, so both lookups must return entries of the same table.
  // --format csv with --output a.csv agrees; with a.xlsx it is refused.
  if (given != nullptr && named != nullptr && given != named)
    throw UsageError("--format " + *format + " disagrees with the extension of --output " +
                     options.output);
  // --format comes first, then the extension of --output, then the first format of the table,
  // which is what plain standard output gets.
  options.format = given != nullptr   ? given
                   : named != nullptr ? named
                                      : &EnvelopeFormats().front();
  const std::string formatName(options.format->name);
  // Can be checked only now that the format is settled: --output a.csv allows --sep without any
  // --format.
  options.csv = CsvFormOf(args, options.format->csvOptions, "--format " + formatName);
  // Asks whether the option was given, not what options.output holds, because the default is "-"
  // as well. An explicit --output - is thus accepted for such a format.
  if (options.format->namedOutput && !args.Has("--output"))
    throw UsageError("--format " + formatName +
                     " needs --output FILE (- for the standard output)");
  options.legends = Values(args, "--legend");
  options.group = args.Value("--group");
  if (options.group && options.group->empty()) throw UsageError("--group needs a word");
  ReadForceOptions(args, options);
  options.bars = args.Value("--bars");
  options.barGroups = args.Value("--bar-groups");
  if (rules) {
    // --compare A.CBN B.CBN: the files after the first are taken as the command's others.
    options.rules = rules;
    options.dir = args.Value("--dir").value_or(".");
    options.compare = Values(args, "--compare");
    // The option takes one value, so --compare A.CBN B.CBN leaves B.CBN among the positionals. It
    // is appended after A.CBN and files is emptied, so that it does not count twice. Without
    // --compare the files stay where they are.
    if (!options.compare.empty()) {
      options.compare.insert(options.compare.end(), options.files.begin(), options.files.end());
      options.files.clear();
    }
    WriteCodeEnvelope(options, ctx);
    return kExitDone;
  }
  WriteEnvelope(options, ctx);
  return kExitDone;
}

/// The number of combinations of a combined result file from the listing beside it, found
/// as envelope finds it; nullopt, with why, when no complete listing gives it.
std::optional<int> CountFromListingBeside(const std::string& path, int barCount, Context& ctx,
                                          std::string& why) {
  if (const std::string listing = ListingBeside(path); !listing.empty()) {
    InputFile in(listing, ctx.in);
    ListingCountReader reader;
    std::vector<char> chunk(1 << 16);
    while (std::size_t n = in.Read(chunk.data(), chunk.size()))
      reader.Feed(std::string_view(chunk.data(), n));
    int count = 0;
    // The listing is read to its end before the count is asked for, with barCount passed along for
    // the reader to judge by. A refusal is not an error here: the reason gets the listing's name
    // in front and goes back to Dump, which turns it into a note.
    if (reader.Finish(barCount, count, why)) return count;
    why = listing + ": " + why;
    return std::nullopt;
  }
  // Only the file name is wanted for the message. When there is no slash, rfind gives npos, and
  // npos + 1 is 0, so the whole name is kept.
  const std::vector<std::string> names = ListingNamesFor(path);
  why = "no listing " +
        (names.empty() ? std::string("NAME.CMB") : names.front().substr(names.front().rfind('/') + 1)) +
        " beside it";
  return std::nullopt;
}

int Dump(const Arguments& args, Context& ctx) {
  RefuseOptions(args,
                {"--format", "--output", "--legend", "--group", "--forces", "--ends", "--units",
                 "--bars", "--bar-groups", "--rules", "--dir", "--compare"},
                "dump");
  if (args.positionals.size() < 2) throw UsageError("dump needs a FILE");
  if (args.positionals.size() > 2) throw UsageError("more than one FILE given");
  const std::string& path = args.positionals[1];
  std::optional<int> cases = ParseCount(args.Value("--cases"), 1, 8, "--cases must be 1 to 8");
  std::optional<int> combinations =
      ParseCount(args.Value("--combinations"), 1, 50, "--combinations must be 1 to 50");
  int decimals =
      ParseCount(args.Value("--decimals"), 0, 11, "--decimals must be 0 to 11").value_or(4);
  bool hex = args.Has("--hex");
  const bool all = args.Has("--all");
  const CsvForm form = CsvFormOf(args, true, "dump");
  RecordKind kind = KindOf(path);
  // Without these checks an option for the other kind would be dropped unnoticed, since slots
  // below is taken from the option that fits the kind.
  if (kind == RecordKind::Result && combinations)
    throw UsageError("--combinations is for a combined result file (.CBN)");
  if (kind == RecordKind::Result && all)
    throw UsageError("--all is for a combined result file (.CBN)");
  if (kind == RecordKind::Combined && cases)
    throw UsageError("--cases is for a result file (.F3F)");
  if (all && combinations) throw UsageError("--all and --combinations N contradict each other");
  const RecordLayout& layout = LayoutOf(kind);

  InputFile input(path, ctx.in);
  if (input.path() != "-" && !input.regularSize())
    throw Failure(std::string(kind == RecordKind::Result ? "not a result file"
                                                          : "not a combined result file") +
                      " (not a regular file)",
                  path);
  // A file's size is known before a byte is written: one of no whole number of records is
  // refused at once. Standard input is told only at its end.
  const std::string recordText = std::to_string(layout.recordSize) + "-byte records";
  const bool partial = args.Has("--partial");
  std::optional<std::size_t> records;
  // records stays empty when the size is not known beforehand; the remainder is then dealt with
  // after the read loop. If records had 100 bytes, a file of 250 would give 2 records and be
  // refused unless --partial is set.
  if (const std::optional<std::uint64_t> size = input.regularSize()) {
    records = static_cast<std::size_t>(*size / layout.recordSize);
    if (*size % layout.recordSize != 0 && !partial)
      throw Failure("its size, " + std::to_string(*size) + " bytes, is not a whole number of " +
                        recordText + " (dump --partial shows the whole ones)",
                    path);
  }

  int slots = kind == RecordKind::Result ? cases.value_or(8) : combinations.value_or(50);
  if (kind == RecordKind::Combined && !combinations && !all) {
    std::string why = "read from standard input";
    // Record 0 is not a bar, so 11 records mean 10 bars. The test for 0 keeps the unsigned
    // subtraction from wrapping on an empty file.
    const int bars = !records || *records == 0 ? 0 : static_cast<int>(*records - 1);
    std::optional<int> count;
    // With an unknown size there is no bar count to check a listing against, so none is looked up
    // and why keeps its first text.
    if (records) count = CountFromListingBeside(input.path(), bars, ctx, why);
    if (count)
      slots = *count;
    else
      ctx.Warn("note: all 50 combinations shown, their number not known (" + why +
                   "); --combinations N shows 1 to N",
               path);
  }

  // Record by record, as they are read: memory is that of a few records however long the
  // input.
  OutputFile out("-", ctx.out);
  std::vector<std::uint8_t> block(kRecordsPerRead * layout.recordSize);
  // The header waits in text for the first write, so even an empty input yields a header line.
  std::string text = CsvHeader(kind, form);
  std::size_t record = 0, held = 0;
  for (;;) {
    std::size_t n = input.Read(reinterpret_cast<char*>(block.data()) + held, block.size() - held);
    held += n;
    // A read may return less than asked for, as from a pipe. Pieces are gathered until the block
    // is full or the input ends; working on them earlier would cut a record in two.
    if (n != 0 && held < block.size()) continue;
    const std::size_t whole = held / layout.recordSize;
    for (std::size_t i = 0; i < whole; ++i, ++record)
      if (record > 0)
        text += CsvRows(kind, static_cast<int>(record), block.data() + i * layout.recordSize,
                        slots, decimals, hex, form);
    out.Write(text);
    text.clear();
    // Leaves before held is reset, because the check after the loop needs the bytes of the last,
    // incomplete block. After a full block held is 0, so the next read always has room.
    if (n == 0) break;
    held = 0;
  }
  out.Commit();
  // Reached with a remainder when the size was not known at the start, or with --partial. The
  // whole records have been written and committed by then, so the failure only reports what is
  // missing.
  if (const std::size_t leftOver = held % layout.recordSize; leftOver != 0) {
    if (!partial)
      throw Failure("its size is not a whole number of " + recordText + ": the last " +
                        std::to_string(leftOver) + " bytes are not shown (dump --partial " +
                        "shows the whole records)",
                    path);
    ctx.Warn("the last " + std::to_string(leftOver) + " bytes, less than one of its " +
                 recordText + ", are not shown",
             path);
  }
  return kExitDone;
}

/// The records make writes, put where they go in the file as the rows come, whatever their
/// order: a file being made is written at the records' offsets; a device or a pipe gets a
/// nameless temporary file, copied to it at the end. A few records are held at a time (the one
/// of a bar at bar % kHeld), so memory does not grow with the file.
class RecordImage {
 public:
  RecordImage(OutputFile& out, std::size_t recordSize)
      : out_(out), recordSize_(recordSize), held_(kHeld * recordSize), heldBar_(kHeld, -1) {
    // stage_ stays -1 here, and the other methods take that as the sign to read and write the
    // output itself.
    if (out_.positioned()) return;
    const char* tmp = std::getenv("TMPDIR");
    stageDirectory_ = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    // O_TMPFILE makes a file that never has a name, but not every file system supports it. The
    // fallback creates a named file and unlinks it at once; either way the space is released when
    // the descriptor is closed, even if the program is killed.
    stage_ = open(stageDirectory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (stage_ < 0) {
      std::string pattern = stageDirectory_ + "/.vortan-XXXXXX";
      stage_ = mkostemp(pattern.data(), O_CLOEXEC);
      if (stage_ >= 0) unlink(pattern.c_str());
    }
    if (stage_ < 0) throw SystemFailure("cannot create a temporary file", stageDirectory_);
  }
  ~RecordImage() {
    if (stage_ >= 0) close(stage_);
  }
  // A copy would close the same descriptor a second time.
  RecordImage(const RecordImage&) = delete;
  RecordImage& operator=(const RecordImage&) = delete;

  // Puts one row's values into the record of its bar, which is first brought into memory if
  // another bar holds its entry. Bars 5 and 1029 share entry 5: a row of 1029 stores bar 5, and a
  // later row of bar 5 stores 1029 and reads 5 back. row.bar must not be negative.
  void Set(const RecordLayout& layout, const CsvRow& row) {
    const std::size_t entry = static_cast<std::size_t>(row.bar) % kHeld;
    std::uint8_t* record = held_.data() + entry * recordSize_;
    if (heldBar_[entry] != row.bar) {
      // Must come before the record is filled, since the old and the new bar use the same bytes.
      if (heldBar_[entry] >= 0) Store(entry);
      // A bar stored before is read back so that the slots set by earlier rows survive. A new one
      // starts as zeros instead, as its place may lie beyond the present end of the file.
      if (static_cast<std::size_t>(row.bar) < stored_.size() && stored_[row.bar])
        ReadAt(Offset(row.bar), reinterpret_cast<char*>(record), recordSize_);
      else
        std::memset(record, 0, recordSize_);
      heldBar_[entry] = row.bar;
    }
    for (int group = 0; group < kRecordGroups; ++group)
      SetRecordValue(record, layout, group, row.slot, row.values[group]);
    maxBar_ = std::max(maxBar_, row.bar);
  }

  /// Records 0 to the highest bar given, the others zeros; the output then has every byte.
  void Finish() {
    // Writes out the records still in memory. This has to precede the copy below, which uses held_
    // as its buffer and overwrites them; Set must not be called after Finish.
    for (std::size_t entry = 0; entry < kHeld; ++entry)
      if (heldBar_[entry] >= 0) Store(entry);
    // Record 0 counts too: with 3 as the highest bar the file has 4 records. Without any row
    // maxBar_ is 0 and a single record of zeros remains.
    const std::uint64_t size = Offset(maxBar_ + 1);
    if (stage_ < 0) {
      out_.Resize(size);
      return;
    }
    // Gives the temporary file its full length, with zeros where nothing was written. Without rows
    // it would be empty, and the first ReadAt would ask for bytes it does not have.
    if (ftruncate(stage_, static_cast<off_t>(size)) != 0)
      throw SystemFailure("cannot write a temporary file", stageDirectory_);
    for (std::uint64_t at = 0; at < size; at += held_.size()) {
      // The last piece may be shorter than the buffer; the minimum is taken in 64 bits before it
      // is narrowed.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(held_.size(), size - at));
      ReadAt(at, reinterpret_cast<char*>(held_.data()), n);
      out_.Write({reinterpret_cast<const char*>(held_.data()), n});
    }
  }

 private:
  static constexpr std::size_t kHeld = 1024;

  std::uint64_t Offset(int bar) const { return static_cast<std::uint64_t>(bar) * recordSize_; }

  // Writes the record held at entry to its bar's offset, in the output or the temporary file.
  // heldBar_ is left as it is, so the caller must give the entry its new bar.
  void Store(std::size_t entry) {
    const int bar = heldBar_[entry];
    const std::string_view bytes(reinterpret_cast<const char*>(held_.data()) + entry * recordSize_,
                                 recordSize_);
    if (stage_ < 0)
      out_.WriteAt(Offset(bar), bytes);
    else if (!WriteAllAt(stage_, bytes.data(), bytes.size(), Offset(bar)))
      throw SystemFailure("cannot write a temporary file", stageDirectory_);
    // Grows the flags to take in this bar; the bars passed over get false, so Set starts them from
    // zeros. The flag is set only after the write has succeeded.
    if (stored_.size() <= static_cast<std::size_t>(bar)) stored_.resize(bar + 1u);
    stored_[bar] = true;
  }

  void ReadAt(std::uint64_t offset, char* data, std::size_t size) {
    if (stage_ < 0)
      out_.ReadAt(offset, data, size);
    else if (!ReadAllAt(stage_, data, size, offset))
      throw SystemFailure("cannot read a temporary file", stageDirectory_);
  }

  OutputFile& out_;
  std::size_t recordSize_;
  std::vector<std::uint8_t> held_;
  std::vector<int> heldBar_;  // the bar held at each entry, -1 for none
  std::vector<bool> stored_;  // by bar: written to the file at least once
  int maxBar_ = 0;
  // The temporary file, owned by this object; -1 while records go straight to out_.
  int stage_ = -1;
  std::string stageDirectory_;
};

int Make(const Arguments& args, Context& ctx) {
  if (args.positionals.size() != 2) throw UsageError("make needs exactly one FILE");
  if (!args.options.empty()) throw UsageError("make takes no options");
  const std::string& path = args.positionals[1];
  RecordKind kind = KindOf(path);

  const RecordLayout& layout = LayoutOf(kind);

  // The output is made before the rows are read, so that each goes straight to its place in
  // it. A failure to make or to write it is told only once every row has been read: an
  // error in the rows comes first.
  InputFile input("-", ctx.in);
  // Optional, so that a failure to create either can be kept for later. image refers to *out and
  // is declared after it, so it is destroyed first when an exception leaves the function.
  std::optional<OutputFile> out;
  std::optional<RecordImage> image;
  std::exception_ptr failed;
  try {
    out.emplace(path, ctx.out);
    image.emplace(*out, layout.recordSize);
  } catch (const Failure&) {
    failed = std::current_exception();
  }
  // Line by line, each of them no longer than a row can sensibly be.
  CsvRecordsReader reader(kind);
  std::string line, error;
  CsvRow row;
  while (input.ReadLine(line, kLongestLine)) {
    bool isRow = false;
    if (!reader.Row(line, isRow, row, error)) throw Failure(error);
    // After a failure the rows are still parsed, to find errors in them, but no longer stored. The
    // test also guards the use of image, which is empty if its creation failed.
    if (!isRow || failed) continue;
    try {
      image->Set(layout, row);
    } catch (const Failure&) {
      failed = std::current_exception();
    }
  }
  // Past this line out and image are both known to exist.
  if (failed) std::rethrow_exception(failed);
  image->Finish();
  // Closes the temporary file, if there is one, before the output is committed. Commit comes last,
  // so an error in the rows or in writing them leaves the function without reaching it.
  image.reset();
  out->Commit();
  return kExitDone;
}

int Run(const Arguments& args, Context& ctx) {
  if (args.positionals.empty()) throw UsageError("no command given");
  // The command's name stays in the list, which is why the commands look for their files from
  // index 1.
  const std::string& command = args.positionals[0];
  if (command == "dump") return Dump(args, ctx);
  if (command == "make") return Make(args, ctx);
  if (command == "envelope") return Envelope(args, ctx);
  if (command == "help") {
    ctx.out << kUsage << "\n" << kDescription;
    return kExitDone;
  }
  throw UsageError("unknown command " + command);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. The flag beside each option tells whether it takes a value. A new option must also be
// added to the RefuseOptions list of any command that does not use it; make refuses options
// altogether.
const CommandSpec& RecordsCommand() {
  static const CommandSpec command{
      "vortan-records",
      kUsage,
      kDescription,
      {{"--cases", true},
       {"--combinations", true},
       {"--decimals", true},
       {"--hex", false},
       {"--partial", false},
       {"--all", false},
       {"--sep", true},
       {"--decimal-comma", false},
       {"--bom", false},
       {"--format", true},
       {"--output", true},
       {"--legend", true},
       {"--group", true},
       {"--forces", true},
       {"--ends", true},
       {"--bars", true},
       {"--bar-groups", true},
       {"--units", true},
       {"--rules", true},
       {"--dir", true},
       {"--compare", true}},
      Run};
  return command;
}

}  // namespace vortan::records
