/*
 * Converts result files to CSV rows and back, and prepares envelope calculations. Run picks Dump,
 * Make or Envelope by the first positional word, so each of them finds its files from
 * positionals[1] on. They share one option table, which is why Dump and Envelope refuse by name
 * options that are not theirs and Make refuses any. Options are checked before input is read. Dump
 * and Make then work here on input held whole in memory, while Envelope fills an EnvelopeOptions
 * and hands it to WriteEnvelope or WriteCodeEnvelope.
 */
#include "companion/records_command.h"

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "companion/envelope_command.h"
#include "companion/input_file.h"
#include "companion/output_file.h"
#include "runtime/records_csv.h"

namespace vortan::companion {

namespace {

constexpr const char* kUsage =
    "usage: vortan-records dump FILE [--cases N | --combinations N] [--decimals D] [--hex]\n"
    "                           [--sep C] [--decimal-comma] [--bom]\n"
    "       vortan-records make FILE < CSV\n"
    "       vortan-records envelope NAME.CBN... [--combinations N] [--format text|csv|xlsx]\n"
    "                           [--output FILE] [--legend FILE]... [--group WORD]\n"
    "                           [--forces internal|end] [--ends on-bar|on-joint]\n"
    "                           [--bars LIST | --bar-groups FILE] [--units FORCE,LENGTH]\n"
    "                           [--sep C] [--decimal-comma] [--bom]\n"
    "       vortan-records envelope --rules RULES [--dir DIR] [the options above]\n"
    "                           [--compare A.CBN [B.CBN...] [--legend FILE]...]\n";

// The limits and defaults told here are set again in Dump and Envelope (8 load cases, 50
// combinations, 4 decimals, text, internal), so both places must change together.
constexpr const char* kDescription =
    "FILE is a result file (.F3F) or a combined result file (.CBN), whatever the case of the\n"
    "extension. dump prints bar 1 on as rows bar,slot,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2: N load cases\n"
    "(1-8, default 8) or combinations (1-50, default 50) per bar, D decimals (0-11, default\n"
    "4), or with --hex each value as its six bytes in hexadecimal. make reads such rows from\n"
    "standard input and writes FILE with records 0 to the highest bar given; it reads every\n"
    "form dump writes.\n"
    "\n"
    "envelope prints, for every bar, end and force, the largest and smallest value over\n"
    "combinations 1 to N, the combination that gives it and the forces acting with it, then\n"
    "the extremes over the bars. N is --combinations, or else the count of the listing\n"
    "NAME.CMB beside the file. --forces internal (default): N (tension +), V, M (+ when it\n"
    "stretches the bar's -y side), from the files' end forces read as acting on the bar\n"
    "(--ends on-bar, default) or on the joints (--ends on-joint); --forces end: the files'\n"
    "Fx, Fy, Mz as they are. --format text (default: a report in the listing's style), csv\n"
    "(rows bar,end,force,kind,value,combination,N,V,M) or xlsx (needs --output); --output\n"
    "FILE (default: standard output). --legend FILE: lines N GROUP FORMULA, one envelope per\n"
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

// Reads an unsigned decimal number from low to high. An absent option stays empty, so each caller
// picks its own default; any other text throws UsageError with the caller's wording.
std::optional<int> ParseCount(const std::optional<std::string>& text, int low, int high,
                              const std::string& problem) {
  if (!text) return std::nullopt;
  // Three digits keep n at 999 or less, so the sum below cannot overflow, and they cover the
  // highest limit used here, 50. "007" is read as 7, but "0050" is refused.
  if (text->empty() || text->size() > 3) throw UsageError(problem);
  int n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') throw UsageError(problem);
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) throw UsageError(problem);
  return n;
}

// The name alone decides the kind, so it is known before any file is opened, and make can use it
// for a FILE that does not exist yet.
RecordKind KindOf(const std::string& path) {
  RecordKind kind;
  if (!RecordKindFromName(path, kind))
    throw UsageError(path + ": the name must end in .F3F or .CBN");
  return kind;
}

/// --sep, --decimal-comma and --bom; only where CSV is written.
CsvForm CsvFormOf(const Arguments& args, bool csvWritten, const std::string& where) {
  CsvForm form;
  if (!csvWritten) {
    // Refused and not ignored, so nobody believes an option took effect when no CSV is written.
    for (const char* name : {"--sep", "--decimal-comma", "--bom"})
      if (args.Has(name)) throw UsageError(std::string(name) + " is for CSV, not " + where);
    return form;
  }
  form.decimalComma = args.Has("--decimal-comma");
  form.byteOrderMark = args.Has("--bom");
  // Set before --sep is read, so an explicit separator wins: --decimal-comma alone gives ';', and
  // with --sep '|' it gives '|'. A comma is refused below, because 128,8420 would then read as two
  // fields.
  if (form.decimalComma) form.separator = ';';
  if (std::optional<std::string> sep = args.Value("--sep")) {
    // A tab may be given as the word tab or as a backslash followed by t; both become the one
    // character the length test below asks for.
    if (*sep == "tab" || *sep == "\\t") *sep = "\t";
    if (sep->size() != 1 || !CsvSeparatorAllowed((*sep)[0]))
      throw UsageError("--sep must be one of , ; | or tab");
    form.separator = (*sep)[0];
    if (form.decimalComma && form.separator == ',')
      throw UsageError("--decimal-comma needs a separator other than ','");
  }
  return form;
}

// The parser accepts every option of the shared table for every subcommand, so a misplaced one has
// to be caught here. A new option needs adding to the lists of the subcommands that do not take
// it.
void RefuseOptions(const Arguments& args, std::initializer_list<const char*> names,
                   const std::string& command) {
  for (const char* name : names)
    if (args.Has(name)) throw UsageError(std::string(name) + " is not an option of " + command);
}

/// Every value given to an option that may be given more than once.
std::vector<std::string> Values(const Arguments& args, std::string_view name) {
  std::vector<std::string> values;
  // Values keep the order of args.options. An option that was not given yields an empty list,
  // which Envelope takes to mean no --compare.
  for (const auto& [option, value] : args.options)
    if (option == name) values.push_back(value);
  return values;
}

int Envelope(const Arguments& args, Context& ctx) {
  const std::optional<std::string> rules = args.Value("--rules");
  // positionals[0] is the word envelope itself, so fewer than two means no file was named. With
  // --rules the frames' files come from the directory instead.
  if (!rules && args.positionals.size() < 2)
    throw UsageError("envelope needs a combined result file");
  if (!rules && (args.Has("--compare") || args.Has("--dir")))
    throw UsageError("--compare and --dir go with --rules RULES");
  RefuseOptions(args, {"--cases", "--decimals", "--hex"}, "envelope");
  EnvelopeOptions options;
  options.files.assign(args.positionals.begin() + 1, args.positionals.end());
  // Stays empty when not given, since the count then comes from the listing beside the file.
  options.combinations =
      ParseCount(args.Value("--combinations"), 1, 50, "--combinations must be 1 to 50");
  const std::string format = args.Value("--format").value_or("text");
  if (format == "text")
    options.format = EnvelopeFormat::Text;
  else if (format == "csv")
    options.format = EnvelopeFormat::Csv;
  else if (format == "xlsx")
    options.format = EnvelopeFormat::Xlsx;
  else
    throw UsageError("--format must be text, csv or xlsx");
  // Has to follow the choice of format, as the CSV options are accepted for csv only.
  options.csv = CsvFormOf(args, options.format == EnvelopeFormat::Csv, "--format " + format);
  options.output = args.Value("--output").value_or("-");
  // Tests that the option is present, not its value, so an explicit - still sends the workbook to
  // standard output.
  if (options.format == EnvelopeFormat::Xlsx && !args.Has("--output"))
    throw UsageError("--format xlsx needs --output FILE (- for the standard output)");
  options.legends = Values(args, "--legend");
  options.group = args.Value("--group");
  if (options.group && options.group->empty()) throw UsageError("--group needs a word");
  const std::string forces = args.Value("--forces").value_or("internal");
  if (forces == "internal")
    options.forces = ForceMode::Internal;
  else if (forces == "end")
    options.forces = ForceMode::End;
  else
    throw UsageError("--forces must be internal or end");
  // Without --ends the default of EnvelopeOptions stands, so --forces end is in conflict only with
  // an --ends that was really given. The check inside relies on options.forces being settled
  // above.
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
    const std::size_t comma = units->find(',');
    // Requires exactly one comma with text on both sides: kN,m gives kN and m, while "kN", ",m",
    // "kN," and "kN,m,s" are refused.
    if (comma == std::string::npos || comma == 0 || comma + 1 == units->size() ||
        units->find(',', comma + 1) != std::string::npos)
      throw UsageError("--units must be FORCE,LENGTH (for example kN,m)");
    options.forceUnit = units->substr(0, comma);
    options.lengthUnit = units->substr(comma + 1);
  }
  options.bars = args.Value("--bars");
  options.barGroups = args.Value("--bar-groups");
  if (rules) {
    // --compare A.CBN B.CBN: the files after the first are taken as the command's others.
    options.rules = rules;
    options.dir = args.Value("--dir").value_or(".");
    options.compare = Values(args, "--compare");
    // The option takes a single value, so for --compare A.CBN B.CBN compare holds A.CBN and files
    // holds B.CBN. Joined they are A.CBN, B.CBN, and files is emptied so that B.CBN does not count
    // twice. Without --compare, files is passed on as it is.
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
  const CsvForm form = CsvFormOf(args, true, "dump");
  RecordKind kind = KindOf(path);
  // A result file counts load cases and a combined file counts combinations, so the count option
  // of the other kind is an error and is not dropped silently.
  if (kind == RecordKind::Result && combinations)
    throw UsageError("--combinations is for a combined result file (.CBN)");
  if (kind == RecordKind::Combined && cases)
    throw UsageError("--cases is for a result file (.F3F)");
  const RecordLayout& layout = LayoutOf(kind);
  // Without a count, every slot of a bar's record is printed: 8 for a result file, 50 for a
  // combined one.
  int slots = kind == RecordKind::Result ? cases.value_or(8) : combinations.value_or(50);

  InputFile input(path, ctx.in);
  std::string bytes = input.ReadAll();
  // Points into bytes, which must stay alive and unchanged until the loop is done.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

  OutputFile out("-", ctx.out);
  // The division drops an incomplete record at the end. If records were 100 bytes long, a file of
  // 350 bytes would count 3, and the 50 left over would be reported after the rows.
  std::size_t records = bytes.size() / layout.recordSize;
  std::string text = CsvHeader(kind, form);
  // Record 0 is left out because bars are numbered from 1. A file with no record or only record 0
  // therefore gives just the header.
  for (std::size_t bar = 1; bar < records; ++bar) {
    text += CsvRows(kind, static_cast<int>(bar), data + bar * layout.recordSize, slots,
                    decimals, hex, form);
    // Rows are passed on whenever more than 65536 bytes have gathered, so the text of a large file
    // is not built up whole in memory.
    if (text.size() > (1u << 16)) {
      out.Write(text);
      text.clear();
    }
  }
  out.Write(text);
  out.Commit();
  // Checked only after the commit, so the rows of the complete records have been written out by
  // the time the failure is raised.
  if (bytes.size() % layout.recordSize != 0)
    throw Failure("ends in a partial record of " +
                      std::to_string(bytes.size() % layout.recordSize) + " bytes (not shown)",
                  path);
  return kExitDone;
}

int Make(const Arguments& args, Context& ctx) {
  if (args.positionals.size() != 2) throw UsageError("make needs exactly one FILE");
  if (!args.options.empty()) throw UsageError("make takes no options");
  const std::string& path = args.positionals[1];
  RecordKind kind = KindOf(path);

  // The CSV comes from the command's standard input; FILE names only the output.
  InputFile input("-", ctx.in);
  std::string text = input.ReadAll();
  std::vector<std::uint8_t> image;
  std::string error;
  // The whole text is parsed before the output is opened, so a fault in the CSV leaves an existing
  // FILE as it was.
  if (!ParseCsvRecords(kind, text, image, error)) throw Failure(error);

  OutputFile out(path, ctx.out);
  // The length is given explicitly because the records are binary and may contain zero bytes.
  out.Write({reinterpret_cast<const char*>(image.data()), image.size()});
  // Until this call the records exist only under a temporary name, which the destructor removes if
  // Commit has not succeeded.
  out.Commit();
  return kExitDone;
}

int Run(const Arguments& args, Context& ctx) {
  // The handlers read from positionals[1] on and count on the command word being present, which
  // this check ensures.
  if (args.positionals.empty()) throw UsageError("no command given");
  const std::string& command = args.positionals[0];
  if (command == "dump") return Dump(args, ctx);
  if (command == "make") return Make(args, ctx);
  if (command == "envelope") return Envelope(args, ctx);
  // The word help works like a subcommand and prints the usage lines before the description.
  if (command == "help") {
    ctx.out << kUsage << "\n" << kDescription;
    return kExitDone;
  }
  throw UsageError("unknown command " + command);
}

}  // namespace

const CommandSpec& RecordsCommand() {
  // One table serves all the subcommands, and true marks an option that takes a value. An option
  // added here is accepted by Dump and Envelope until their refusal lists name it, while Make
  // turns down every option.
  static const CommandSpec command{
      "vortan-records",
      kUsage,
      kDescription,
      {{"--cases", true},
       {"--combinations", true},
       {"--decimals", true},
       {"--hex", false},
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

}  // namespace vortan::companion
