/*
 * Turns a combined result file into an envelope in one of three forms. The bar count comes from
 * the file's size, the combination count from the options or a listing, and the set to envelope
 * from the legend and group; all of this is settled before the output is opened. The records are
 * then streamed in blocks, each bar going to the structure's extremes and to the one writer in
 * use. Text and CSV pass through a shared byte buffer emptied after each block, while a workbook
 * is built in scratch files and copied out at the end. The commit comes last, after everything
 * that can throw.
 */
#include "companion/envelope_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "companion/envelope.h"
#include "companion/envelope_report.h"
#include "companion/input_file.h"
#include "companion/legend.h"
#include "companion/listing_count.h"
#include "companion/output_file.h"
#include "companion/workbook_numbers.h"
#include "platform/letter_case.h"
#include "runtime/dos_names.h"
#include "runtime/record_layout.h"

namespace vortan::companion {

namespace {

constexpr std::size_t kCombinedRecordSize = sizeof(CombinedRecord);
constexpr std::size_t kRecordsPerRead = 64;
constexpr std::size_t kChunk = 1 << 16;
constexpr std::uint64_t kLargestLegend = 1 << 20;

// Symbolic links are followed, since stat looks at the target. The size is stored only when the
// result is true.
bool IsRegularFile(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

/// Reads exactly size bytes; Failure at a read error or an early end.
void ReadExactly(InputFile& in, std::uint8_t* data, std::size_t size) {
  // A read may give fewer bytes than asked for, so the loop goes on until the whole count has
  // arrived.
  while (size > 0) {
    const std::size_t n = in.Read(reinterpret_cast<char*>(data), size);
    if (n == 0) throw Failure("cannot read (it became shorter while it was read)", in.name());
    data += n;
    size -= n;
  }
}

int CountFromListing(const std::string& name, int barCount, Context& ctx) {
  InputFile in(name, ctx.in);
  ListingCountReader reader;
  std::vector<char> chunk(kChunk);
  while (std::size_t n = in.Read(chunk.data(), chunk.size()))
    reader.Feed(std::string_view(chunk.data(), n));
  int count = 0;
  std::string why;
  if (!reader.Finish(barCount, count, why))
    throw Failure("the listing does not give the number of combinations (" + why +
                      "); give --combinations N",
                  in.path());
  return count;
}

Legend ReadLegend(const std::string& name, Context& ctx) {
  InputFile in(name, ctx.in);
  std::uint64_t size = 0;
  // A regular file that is too large is refused before any of it is read. The check inside the
  // loop is still needed for input whose size is not known beforehand, such as a pipe, and for a
  // file that grows meanwhile.
  if (in.path() != "-" && IsRegularFile(in.path(), &size) && size > kLargestLegend)
    throw Failure("not a legend (larger than 1 MiB)", name);
  std::string text;
  std::vector<char> chunk(kChunk);
  while (std::size_t n = in.Read(chunk.data(), chunk.size())) {
    text.append(chunk.data(), n);
    if (text.size() > kLargestLegend) throw Failure("not a legend (larger than 1 MiB)", name);
  }
  Legend legend;
  std::string why;
  if (!ParseLegend(text, legend, why)) throw Failure(why, name);
  return legend;
}

/// A scratch file for the workbook: libxlsxwriter writes it by its name, and libzip makes it
/// anew with exact numbers into a second one, by way of a third with the worksheets' XML. It
/// is unlinked as soon as it is made and named by its descriptor (/proc/self/fd/N), so no
/// name of it is left behind whatever ends the command.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    const std::string where = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    std::string pattern = where + "/vortan-envelope-XXXXXX";
    // mkostemp replaces the six X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw SystemFailure("cannot create a scratch file in", where);
    unlink(name.data());
    // This path leads to the file only while fd_ is open, so the object must outlive whatever
    // opens the file by path().
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~ScratchFile() { close(fd_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  /// The file's bytes from its start, a piece at a time, to out.
  void CopyTo(OutputFile& out) const {
    std::vector<char> chunk(kChunk);
    for (off_t at = 0;;) {
      // pread takes its own offset, so the copy starts at byte 0 wherever earlier writing left the
      // descriptor's position. An interrupted call is repeated with the offset unchanged.
      const ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw SystemFailure("cannot read", "the workbook's scratch file");
      if (n == 0) return;
      out.Write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      at += n;
    }
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

std::vector<std::string> ListingNamesFor(const std::string& combinedFile) {
  std::vector<std::string> names;
  const std::size_t slash = combinedFile.find_last_of('/');
  const std::string name =
      slash == std::string::npos ? combinedFile : combinedFile.substr(slash + 1);
  // The ending is tested on the last path component, and a bare ".CBN" does not count. The new
  // name keeps the directory: "DIR/FRAME.CBN" gives "DIR/FRAME.CMB".
  if (name.size() > 4 && SameIgnoringAsciiCase(name.substr(name.size() - 4), ".CBN"))
    names.push_back(combinedFile.substr(0, combinedFile.size() - 4) + ".CMB");
  // The program names the file by the frame's name and ".CBN", the whole (a directory part
  // included) cut to 12 characters: a cut name had a base of k characters, 9 <= k <= 12.
  const std::size_t size = combinedFile.size();
  // A name can have been cut only if the whole path has 12 characters or its last component has
  // exactly 12.
  if (size >= 12 && (size == 12 || combinedFile[size - 13] == '/')) {
    const std::string cut = combinedFile.substr(size - 12);
    for (std::size_t k = 9; k <= 12; ++k)
      if (SameIgnoringAsciiCase(cut.substr(k), std::string_view(".CBN").substr(0, 12 - k)))
        names.push_back(combinedFile.substr(0, size - 12 + k) + ".CMB");
  }
  return names;
}

void WriteEnvelope(const EnvelopeOptions& options, Context& ctx) {
  InputFile cbn(options.file, ctx.in);
  std::uint64_t size = 0;
  // The bar count is worked out from the size, so standard input and pipes cannot serve.
  if (cbn.path() == "-" || !IsRegularFile(cbn.path(), &size))
    throw Failure("not a combined result file (not a regular file)", options.file);
  if (size % kCombinedRecordSize != 0)
    throw Failure("its size, " + std::to_string(size) +
                      " bytes, is not a whole number of 1,800-byte records",
                  options.file);
  const std::uint64_t records = size / kCombinedRecordSize;
  if (records > 32768)
    throw Failure("holds " + std::to_string(records - 1) + " bars, more than 32767",
                  options.file);
  EnvelopeSubject subject;
  subject.fileName = options.file;
  // Record 0 belongs to no bar: 18,000 bytes are 10 records and 9 bars. An empty file counts as 0
  // bars, not -1.
  subject.barCount = records == 0 ? 0 : static_cast<int>(records - 1);

  if (options.combinations) {
    subject.combinationCount = *options.combinations;
  } else {
    std::string listing;
    for (const std::string& name : ListingNamesFor(cbn.path())) {
      listing = CaseBlindPath(name);
      if (IsRegularFile(listing)) break;
      // Clearing the path makes an empty string after the loop mean that no candidate was a
      // regular file.
      listing.clear();
    }
    if (listing.empty())
      throw Failure(
          "no listing (NAME.CMB) beside it gives the number of combinations; give "
          "--combinations N",
          options.file);
    subject.combinationCount = CountFromListing(listing, subject.barCount, ctx);
  }

  Legend legend;
  if (options.legend) {
    legend = ReadLegend(*options.legend, ctx);
    for (const LegendEntry& entry : legend.entries)
      if (entry.combination > subject.combinationCount)
        throw Failure("line " + std::to_string(entry.line) + " names combination " +
                          std::to_string(entry.combination) + ", and " + options.file +
                          " has " + std::to_string(subject.combinationCount) +
                          (subject.combinationCount == 1 ? " combination" : " combinations"),
                      *options.legend);
    subject.legend = &legend;
  }
  if (options.group) {
    if (!options.legend) throw UsageError("--group needs --legend FILE, which gives the groups");
    subject.group = *options.group;
  }
  // Counting upward gives the ascending order that EnvelopeOfRecord expects and that settles ties.
  // With a group asked for, a combination the legend does not list is left out.
  for (int k = 1; k <= subject.combinationCount; ++k) {
    const LegendEntry* entry = legend.Find(k);
    if (options.group && (entry == nullptr || !SameIgnoringAsciiCase(entry->group, *options.group)))
      continue;
    subject.combinations.push_back(k);
  }
  if (subject.combinations.empty())
    throw Failure("no combination of 1 to " + std::to_string(subject.combinationCount) +
                      " is in the group " + *options.group,
                  *options.legend);
  // The group was matched without regard to case; the headings take the legend's spelling from the
  // first combination chosen.
  if (options.group) subject.group = legend.Find(subject.combinations.front())->group;

  OutputFile out(options.output, ctx.out);
  std::string bytes;
  std::optional<EnvelopeText> text;
  std::optional<EnvelopeCsv> csv;
  std::optional<ScratchFile> scratch, exact, sheets;
  // Declared after the scratch files so that it is destroyed before them. If an exception ends the
  // command, the workbook is closed while the descriptor behind its path is still open.
  EnvelopeXlsx xlsx;
  switch (options.format) {
    case EnvelopeFormat::Text:
      text.emplace(subject, bytes);
      break;
    case EnvelopeFormat::Csv:
      csv.emplace(options.csv, bytes);
      break;
    case EnvelopeFormat::Xlsx: {
      scratch.emplace();
      exact.emplace();
      sheets.emplace();
      std::string why;
      if (!xlsx.Open(scratch->path(), subject, why))
        throw Failure("cannot make the workbook (" + why + ")", options.output);
      break;
    }
  }

  StructureEnvelope structure;
  std::vector<std::uint8_t> block(kRecordsPerRead * kCombinedRecordSize);
  // Record 0 is read only to move the input on to bar 1; the next block overwrites it.
  if (records > 0) ReadExactly(cbn, block.data(), kCombinedRecordSize);  // record 0: no bar
  for (int bar = 1; bar <= subject.barCount;) {
    // The last block may be short: 100 bars are read as 64 and then 36. The inner loop advances
    // bar, which is why the outer one has no step.
    const std::size_t count = std::min<std::size_t>(
        kRecordsPerRead, static_cast<std::size_t>(subject.barCount - bar + 1));
    ReadExactly(cbn, block.data(), count * kCombinedRecordSize);
    for (std::size_t i = 0; i < count; ++i, ++bar) {
      const BarEnvelope envelope =
          EnvelopeOfRecord(block.data() + i * kCombinedRecordSize, subject.combinations);
      structure.Add(bar, envelope);
      if (text) text->Bar(bar, envelope);
      if (csv) csv->Bar(bar, envelope);
      if (scratch) xlsx.Bar(bar, envelope);
    }
    // Emptying the buffer here keeps memory use independent of the bar count. The first write also
    // carries the heading that the writer's constructor put there; for a workbook the buffer stays
    // empty.
    out.Write(bytes);
    bytes.clear();
  }
  if (text) text->Finish(structure);
  if (scratch) {
    std::string why;
    // Finish must come before the numbers are made exact, because it closes the workbook and only
    // then is the scratch file complete.
    if (!xlsx.Finish(structure, why))
      throw Failure("cannot make the workbook (" + why + ")", options.output);
    if (!MakeWorkbookNumbersExact(scratch->fd(), exact->fd(), sheets->fd(), why))
      throw Failure("cannot make the workbook (" + why + ")", options.output);
    exact->CopyTo(out);
  }
  // Holds the structure's extremes of a text report, or the heading of a CSV file without bars.
  out.Write(bytes);
  out.Commit();
}

}  // namespace vortan::companion
