#include "listing/listing_command.h"

#include <cairo-pdf.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/input_file.h"
#include "cli/output_file.h"
#include "listing/listing_source.h"
#include "listing/page_renderer.h"
#include "listing/text_renderer.h"
#include "pdf/listing_fonts.h"
#include "pdf/pdf_document.h"

namespace vortan::listing {

namespace {

using cli::Arguments;
using cli::Context;
using cli::Failure;
using cli::InputFile;
using cli::OutputFile;
using cli::UsageError;

constexpr const char* kUsage =
    "usage: vortan-listing FILE [--text OUT.txt] [--no-form-feeds] [--pdf OUT.pdf]\n"
    "                      [--png-dir DIR] [--dpi N] [--paper a4|letter|fanfold]\n";

constexpr const char* kDescription =
    "FILE is a listing (NAME.CMB) or any text in its printer conventions, found whatever the\n"
    "case of its name; - reads standard input. At least one output is needed; - as OUT writes\n"
    "to standard output (vortan-listing PORT1.CMB --text - | less).\n"
    "\n"
    "  --text OUT       plain UTF-8 text: the printer codes acted on, trailing blanks trimmed,\n"
    "                   a line holding only a form feed between pages\n"
    "  --no-form-feeds  an empty line between pages of the text instead\n"
    "  --pdf OUT        a PDF of the printed pages, fonts embedded, text searchable\n"
    "  --png-dir DIR    one PNG image per page in DIR (made if missing): NAME-001.png, ...\n"
    "  --dpi N          resolution of the PNG images, 50 to 600 (default 100)\n"
    "  --paper P        a4 (default), letter, or fanfold (8.5 x 11 in); margins of 10 mm\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status 0 when done, 1 for a failure, 2 for a wrong command line.\n";

// The match is exact, so "A4" or an empty text is a usage error; no option at all means A4.
Paper PaperOf(const std::optional<std::string>& name) {
  if (!name || *name == "a4") return Paper::A4;
  if (*name == "letter") return Paper::Letter;
  if (*name == "fanfold") return Paper::Fanfold;
  throw UsageError("--paper must be a4, letter or fanfold");
}

// Takes decimal digits only, so a sign, a blank or a fraction is refused; leading zeros do no harm
// ("0100" gives 100).
double DpiOf(const std::optional<std::string>& text) {
  if (!text) return 100;
  int dpi = 0;
  for (char c : *text) {
    // The test on dpi comes before the multiplication and keeps the int from overflowing: "1001"
    // still gets through the loop and fails the range test below, while a further digit after it
    // is refused here.
    if (c < '0' || c > '9' || dpi > 1000) throw UsageError("--dpi must be 50 to 600");
    dpi = dpi * 10 + (c - '0');
  }
  if (text->empty() || dpi < 50 || dpi > 600) throw UsageError("--dpi must be 50 to 600");
  return dpi;
}

/// Hands every event to two sinks.
class Tee : public ListingSink {
 public:
  // b may be null, and then a alone gets the events; a is always served first. Both sinks must
  // outlive the Tee.
  Tee(ListingSink& a, ListingSink* b) : a_(a), b_(b) {}
  void OnLine(const Line& line) override {
    a_.OnLine(line);
    if (b_ != nullptr) b_->OnLine(line);
  }
  void OnPlainLine(std::string_view ascii, bool bold) override {
    a_.OnPlainLine(ascii, bold);
    if (b_ != nullptr) b_->OnPlainLine(ascii, bold);
  }
  void OnPlainLines(std::span<const std::string_view> lines, bool bold) override {
    a_.OnPlainLines(lines, bold);
    if (b_ != nullptr) b_->OnPlainLines(lines, bold);
  }
  void OnPageStart() override {
    a_.OnPageStart();
    if (b_ != nullptr) b_->OnPageStart();
  }

 private:
  ListingSink& a_;
  ListingSink* b_;
};

// How many of wanted threads, each with its stack and eachNeeds bytes more, fit in what a
// limit on the address space (ulimit -v) leaves, some room kept for the rest of the command;
// wanted when there is no limit.
int ThreadsThatFit(int wanted, std::uint64_t eachNeeds) {
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
  rlimit stack{};
  std::uint64_t stackSize = 8 << 20;
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
    stackSize = stack.rlim_cur;
  std::uint64_t used = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) == 1)
      used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::fclose(statm);
  }
  constexpr std::uint64_t kReserve = 16 << 20;  // the command's buffers, the libraries' needs
  const std::uint64_t limit = space.rlim_cur;
  if (used + kReserve >= limit) return 0;
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(wanted),
                                                  (limit - used - kReserve) /
                                                      (stackSize + eachNeeds)));
}

// Writes the text's pieces on a thread of its own, so that the writing (a copy into the
// page cache) and the parsing of the next pieces go on at the same time. A failure of a
// write is thrown from the next Submit or from Finish. Where no thread can be started (a
// limit on processes or on memory), the pieces are written as they come.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(OutputFile& out) : out_(out) {
    if (ThreadsThatFit(1, (kQueued + 2) * (1 << 17)) < 1) return;  // written in Submit
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      // written in Submit, on the calling thread
    }
  }
  ~BackgroundWriter() { Stop(); }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  /// Takes the piece and leaves piece an empty buffer.
  void Submit(std::string& piece) {
    if (!thread_.joinable()) {
      out_.Write(piece);
      piece.clear();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kQueued || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    queue_.push_back(std::move(piece));
    piece = spare_.empty() ? std::string() : std::move(spare_.back());
    if (!spare_.empty()) spare_.pop_back();
    piece.clear();
    changed_.notify_all();
  }

  /// Waits for every piece to be written.
  void Finish() {
    Stop();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kQueued = 4;

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;
      std::string piece = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
      if (!failure_) {
        lock.unlock();
        std::exception_ptr failed;
        try {
          out_.Write(piece);
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        if (failed) failure_ = failed;
      }
      piece.clear();
      spare_.push_back(std::move(piece));
      changed_.notify_all();
    }
  }

  // May be called twice, as happens when the destructor follows Finish: the second time the thread
  // is no longer joinable.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  OutputFile& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  // Declared last because members are initialized in this order: Loop starts at once and uses the
  // mutex, the queue and the flags above.
  std::thread thread_;
};

// The text of a large regular file made on several threads (ListingToTextInParallel), each
// reading its own piece, written in this thread while the next pieces are made. nullopt when
// the input is not such a file or there is one processor only (or room for one thread only):
// then it goes the plain way.
std::optional<std::uint64_t> TextInParallel(const ListingSource& source,
                                            const std::function<void(std::string&)>& write,
                                            bool formFeeds) {
  constexpr std::size_t kPiece = 2 << 20;
  cpu_set_t cpus;
  int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  // Each thread holds a piece's bytes and its text, and a piece in hand waits for each.
  const int threads = ThreadsThatFit(std::clamp(processors - 1, 1, 6), 6 * kPiece);
  if (threads < 2 || !source.size() || *source.size() < 2 * kPiece) return std::nullopt;
  const auto size = static_cast<std::size_t>(*source.size());
  ListingToTextInParallel(
      size,
      [&](std::size_t begin, std::size_t end, char* into) { source.ReadAt(begin, end, into); },
      formFeeds, threads, write, kPiece);
  return size;
}

/// Runs every byte of the input through sink (none of an input that is no listing: the
/// source refuses it first); returns the number of bytes.
std::uint64_t Pass(ListingSource& source, ListingSink& sink) {
  ListingParser parser(sink);
  std::uint64_t total = source.Pass([&](std::string_view bytes) { parser.Feed(bytes); });
  parser.Finish();
  return total;
}

// "dir/PORT1.CMB" gives "PORT1" and "a.b.c" gives "a.b". A dot in first place is not taken for an
// extension, so ".CMB" stays whole; standard input and a name ending in a slash give "page".
std::string BaseNameOf(const std::string& name) {
  if (name == "-") return "page";
  std::size_t slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? "page" : base;
}

void MakeDirectory(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw cli::SystemFailure("cannot write", dir, ENOTDIR);
    return;
  }
  if (mkdir(dir.c_str(), 0777) != 0) throw cli::SystemFailure("cannot create", dir);
}

// "PORT1-" and digits and ".png": a page of the listing PORT1.
bool IsPageOf(const std::string& name, const std::string& base) {
  constexpr std::string_view kExtension = ".png";
  if (name.size() <= base.size() + kExtension.size() || name.compare(0, base.size(), base) != 0 ||
      name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
    return false;
  for (std::size_t i = base.size(); i < name.size() - kExtension.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// The pages made in staging moved into dir, then the pages of the same listing that an
// earlier run left there and this one has not written removed, and said how many.
void PlacePages(const cli::StagingDirectory& staging, const std::string& dir,
                const std::string& base, const std::vector<std::string>& pages, Context& ctx) {
  for (const std::string& page : pages) {
    const std::string from = staging.path() + "/" + page, to = dir + "/" + page;
    if (rename(from.c_str(), to.c_str()) != 0) throw cli::SystemFailure("cannot write", to);
  }
  std::vector<std::string> written(pages);
  std::sort(written.begin(), written.end());
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) throw cli::SystemFailure("cannot read", dir);
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (IsPageOf(name, base) && !std::binary_search(written.begin(), written.end(), name))
      stale.push_back(name);
  }
  closedir(listing);
  for (const std::string& name : stale)
    if (unlink((dir + "/" + name).c_str()) != 0 && errno != ENOENT)
      throw cli::SystemFailure("cannot remove a page of an earlier run", dir + "/" + name);
  if (!stale.empty())
    ctx.Warn("removed " + std::to_string(stale.size()) +
                 (stale.size() == 1 ? " page" : " pages") + " of an earlier run (" + base +
                 "*.png)",
             dir);
}

int Run(const Arguments& args, Context& ctx) {
  if (args.positionals.empty()) throw UsageError("no FILE given");
  if (args.positionals.size() > 1) throw UsageError("more than one FILE given");
  std::optional<std::string> textName = args.Value("--text");
  std::optional<std::string> pdfName = args.Value("--pdf");
  std::optional<std::string> pngDir = args.Value("--png-dir");
  Paper paper = PaperOf(args.Value("--paper"));
  double dpi = DpiOf(args.Value("--dpi"));
  if (!textName && !pdfName && !pngDir) throw UsageError("no output given: --text, --pdf or --png-dir");
  if (textName == "-" && pdfName == "-") throw UsageError("--text and --pdf cannot both be -");
  if (pngDir == "-") throw UsageError("--png-dir needs a directory");
  if (args.Has("--no-form-feeds") && !textName) throw UsageError("--no-form-feeds is for --text");
  if (textName && pdfName && *textName != "-" && *pdfName != "-" &&
      cli::SameFile(*textName, *pdfName))
    throw UsageError("--text and --pdf name the same file");

  const std::string& inputName = args.positionals[0];
  if (pngDir) {
    // A page is an output too: the text or the PDF is none of them.
    for (const auto& [option, output] : {std::pair{"--text", textName}, std::pair{"--pdf", pdfName}}) {
      if (!output || *output == "-") continue;
      const std::size_t slash = output->find_last_of('/');
      const std::string dir = slash == std::string::npos ? "." : output->substr(0, slash);
      struct stat a {}, b {};
      if (IsPageOf(output->substr(slash + 1), BaseNameOf(inputName) + "-") &&
          stat(dir.c_str(), &a) == 0 && stat(pngDir->c_str(), &b) == 0 && a.st_dev == b.st_dev &&
          a.st_ino == b.st_ino)
        throw UsageError(std::string(option) + " names a page of --png-dir");
    }
  }
  InputFile input(inputName, ctx.in);
  // Refused before any work, not only when each output is made.
  for (const std::optional<std::string>& output : {textName, pdfName})
    if (output && *output != "-") cli::RefuseInputAsOutput(*output);
  const bool pages = pdfName || pngDir;
  ListingSource source(input, pages);  // refuses a file that is no listing

  // First pass: the text, and the measures the page layout needs.
  std::optional<OutputFile> text;
  if (textName) text.emplace(*textName, ctx.out);
  // Into a pipe (| less) the text goes faster in larger steps than the pipe's default 64 KiB.
  if (textName == "-" || pdfName == "-") fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  ListingMeasure measure;
  std::optional<BackgroundWriter> writer;
  if (text) writer.emplace(*text);
  std::optional<TextRenderer> textRenderer;
  if (text)
    textRenderer.emplace([&](std::string& piece) { writer->Submit(piece); },
                         !args.Has("--no-form-feeds"));
  Tee both(measure, textRenderer ? &*textRenderer : nullptr);
  ListingSink& first = pages || !textRenderer ? static_cast<ListingSink&>(both) : *textRenderer;
  std::optional<std::uint64_t> bytes;
  if (text && !pages)
    bytes = TextInParallel(
        source,
        [&](std::string& piece) {
          // A piece's 2 MiB in steps of 256 KiB: a reader at the other end of a pipe keeps
          // pace better with those than with the whole at once.
          constexpr std::size_t kStep = 256 << 10;
          std::string_view all(piece);
          for (std::size_t at = 0; at < all.size(); at += kStep) text->Write(all.substr(at, kStep));
        },
        !args.Has("--no-form-feeds"));
  if (!bytes) bytes = Pass(source, first);
  if (*bytes == 0) throw Failure("is empty, there is nothing to print", inputName);
  if (textRenderer) {
    textRenderer->Finish();
    writer->Finish();
  }

  if (pages) {
    ListingFonts fonts;
    PageGeometry geometry = GeometryFor(paper, measure, fonts.advance());

    std::optional<OutputFile> pdf;
    std::optional<pdf::PdfDocument> document;
    if (pdfName) {
      pdf.emplace(*pdfName, ctx.out);
      document.emplace(pdf::SheetSize{geometry.width, geometry.height},
                       [&](std::string_view piece) { pdf->Write(piece); });
      document->SetMetadata(CAIRO_PDF_METADATA_TITLE, BaseNameOf(inputName));
      document->SetMetadata(CAIRO_PDF_METADATA_CREATOR, "vortan-listing");
    }
    // The pages are made in a hidden directory in DIR and moved out when every output is
    // complete.
    std::string pngBase;
    std::optional<cli::StagingDirectory> staging;
    std::vector<std::string> pageNames;
    std::mutex pageNamesMutex;
    int digits = 3;
    if (pngDir) {
      MakeDirectory(*pngDir);
      pngBase = BaseNameOf(inputName) + "-";
      for (long long n = measure.sheets; n >= 1000; n /= 10) ++digits;
      staging.emplace(*pngDir);
    }
    SheetImageSink images = [&](long long sheet, cairo_surface_t* image) {
      std::string number = std::to_string(sheet);
      if (number.size() < static_cast<std::size_t>(digits))
        number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
      const std::string page = pngBase + number + ".png";
      cli::RefuseInputAsOutput(*pngDir + "/" + page);
      {
        std::lock_guard<std::mutex> lock(pageNamesMutex);  // pages may come from threads
        pageNames.push_back(page);
      }
      OutputFile png(staging->path() + "/" + page, ctx.out);
      pdf::CairoWriter pngWriter([&](std::string_view piece) { png.Write(piece); });
      cairo_status_t status =
          cairo_surface_write_to_png_stream(image, pdf::CairoWriter::Bytes, &pngWriter);
      pngWriter.Rethrow();
      if (status != CAIRO_STATUS_SUCCESS)
        throw Failure(std::string("cannot write (") + cairo_status_to_string(status) + ")",
                      *pngDir + "/" + page);
      png.Commit();
    };

    {
      PageRenderer renderer(geometry, fonts, document ? document->surface() : nullptr,
                            pngDir ? dpi : 0, images);
      Pass(source, renderer);
      renderer.Finish();
    }
    if (document) {
      document->Finish(*pdfName);
      pdf->Complete();
    }
    if (text) text->Complete();
    if (pdf) pdf->Place();
    if (staging) PlacePages(*staging, *pngDir, pngBase, pageNames, ctx);
  }
  if (text) text->Commit();
  return cli::kExitDone;
}

}  // namespace

const cli::CommandSpec& ListingCommand() {
  static const cli::CommandSpec command{
      "vortan-listing",
      kUsage,
      kDescription,
      {{"--text", true},
       {"--pdf", true},
       {"--png-dir", true},
       {"--paper", true},
       {"--dpi", true},
       {"--no-form-feeds", false}},
      Run};
  return command;
}

}  // namespace vortan::listing
