#include "companion/records_command.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "companion/input_file.h"
#include "companion/output_file.h"
#include "runtime/records_csv.h"

namespace vortan::companion {

namespace {

constexpr const char* kUsage =
    "usage: vortan-records dump FILE [--cases N | --combinations N] [--decimals D] [--hex]\n"
    "       vortan-records make FILE < CSV\n";

constexpr const char* kDescription =
    "FILE is a result file (.F3F) or a combined result file (.CBN), whatever the case of the\n"
    "extension. dump prints bar 1 on as rows bar,slot,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2: N load cases\n"
    "(1-8, default 8) or combinations (1-50, default 50) per bar, D decimals (0-11, default\n"
    "4), or with --hex each value as its six bytes in hexadecimal. make reads such rows from\n"
    "standard input and writes FILE with records 0 to the highest bar given.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n";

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

int Dump(const Arguments& args, Context& ctx) {
  if (args.positionals.size() < 2) throw UsageError("dump needs a FILE");
  if (args.positionals.size() > 2) throw UsageError("more than one FILE given");
  const std::string& path = args.positionals[1];
  std::optional<int> cases = ParseCount(args.Value("--cases"), 1, 8, "--cases must be 1 to 8");
  std::optional<int> combinations =
      ParseCount(args.Value("--combinations"), 1, 50, "--combinations must be 1 to 50");
  int decimals =
      ParseCount(args.Value("--decimals"), 0, 11, "--decimals must be 0 to 11").value_or(4);
  bool hex = args.Has("--hex");
  RecordKind kind = KindOf(path);
  if (kind == RecordKind::Result && combinations)
    throw UsageError("--combinations is for a combined result file (.CBN)");
  if (kind == RecordKind::Combined && cases)
    throw UsageError("--cases is for a result file (.F3F)");
  const RecordLayout& layout = LayoutOf(kind);
  int slots = kind == RecordKind::Result ? cases.value_or(8) : combinations.value_or(50);

  InputFile input(path, ctx.in);
  std::string bytes = input.ReadAll();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

  OutputFile out("-", ctx.out);
  std::size_t records = bytes.size() / layout.recordSize;
  std::string text = CsvHeader(kind);
  for (std::size_t bar = 1; bar < records; ++bar) {
    text += CsvRows(kind, static_cast<int>(bar), data + bar * layout.recordSize, slots,
                    decimals, hex);
    if (text.size() > (1u << 16)) {
      out.Write(text);
      text.clear();
    }
  }
  out.Write(text);
  out.Commit();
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

  InputFile input("-", ctx.in);
  std::string text = input.ReadAll();
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ParseCsvRecords(kind, text, image, error)) throw Failure(error);

  OutputFile out(path, ctx.out);
  out.Write({reinterpret_cast<const char*>(image.data()), image.size()});
  out.Commit();
  return kExitDone;
}

int Run(const Arguments& args, Context& ctx) {
  if (args.positionals.empty()) throw UsageError("no command given");
  const std::string& command = args.positionals[0];
  if (command == "dump") return Dump(args, ctx);
  if (command == "make") return Make(args, ctx);
  if (command == "help") {
    ctx.out << kUsage << "\n" << kDescription;
    return kExitDone;
  }
  throw UsageError("unknown command " + command);
}

}  // namespace

const CommandSpec& RecordsCommand() {
  static const CommandSpec command{
      "vortan-records",
      kUsage,
      kDescription,
      {{"--cases", true}, {"--combinations", true}, {"--decimals", true}, {"--hex", false}},
      Run};
  return command;
}

}  // namespace vortan::companion
