#include "report/pdf_join.h"

#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "cli/failure.h"

namespace vortan::report {

void Blocks::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t at = static_cast<std::size_t>(size_ % kBlock);
    if (at == 0) blocks_.push_back(std::make_unique<char[]>(kBlock));
    const std::size_t n = std::min(bytes.size(), kBlock - at);
    std::copy_n(bytes.data(), n, blocks_.back().get() + at);
    size_ += n;
    bytes.remove_prefix(n);
  }
}

std::size_t Blocks::Read(std::uint64_t at, char* out, std::size_t n) const {
  std::size_t done = 0;
  while (done < n && at < size_) {
    const auto in = static_cast<std::size_t>(at % kBlock);
    const std::size_t k = static_cast<std::size_t>(
        std::min<std::uint64_t>({n - done, kBlock - in, size_ - at}));
    std::copy_n(blocks_[static_cast<std::size_t>(at / kBlock)].get() + in, k, out + done);
    done += k;
    at += k;
  }
  return done;
}

namespace {

/// A document in blocks, as qpdf reads its input: the offset of the last read kept in
/// last_offset, an end of line found and skipped with the ends of line after it.
class BlocksSource final : public InputSource {
 public:
  BlocksSource(std::string name, const Blocks& blocks) : name_(std::move(name)), blocks_(blocks) {
    last_offset = 0;
  }
  qpdf_offset_t findAndSkipNextEOL() override {
    const auto size = static_cast<qpdf_offset_t>(blocks_.size());
    while (at_ < size && !EndOfLineAt(at_)) ++at_;
    const qpdf_offset_t eol = at_;
    while (at_ < size && EndOfLineAt(at_)) ++at_;
    return eol;
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void seek(qpdf_offset_t offset, int whence) override {
    const auto size = static_cast<qpdf_offset_t>(blocks_.size());
    const qpdf_offset_t to = whence == SEEK_SET ? offset
                             : whence == SEEK_END ? size + offset
                                                  : at_ + offset;
    if (to < 0) throw std::runtime_error(name_ + ": a seek before the beginning");
    at_ = to;
  }
  void rewind() override { at_ = 0; }
  size_t read(char* into, size_t length) override {
    const auto size = static_cast<qpdf_offset_t>(blocks_.size());
    if (at_ >= size) {
      last_offset = size;
      return 0;
    }
    last_offset = at_;
    const std::size_t n = blocks_.Read(static_cast<std::uint64_t>(at_), into, length);
    at_ += static_cast<qpdf_offset_t>(n);
    return n;
  }
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }

 private:
  bool EndOfLineAt(qpdf_offset_t at) const {
    char c = 0;
    blocks_.Read(static_cast<std::uint64_t>(at), &c, 1);
    return c == '\r' || c == '\n';
  }

  std::string name_;
  const Blocks& blocks_;
  qpdf_offset_t at_ = 0;
};

/// qpdf's output, handed on to the write function.
class WritePipeline final : public Pipeline {
 public:
  explicit WritePipeline(const pdf::CairoWriter::Write& write)
      : Pipeline("the joined PDF", nullptr), write_(write) {}
  void write(unsigned char const* data, size_t length) override {
    write_(std::string_view(reinterpret_cast<const char*>(data), length));
  }
  void finish() override {}

 private:
  const pdf::CairoWriter::Write& write_;
};

[[noreturn]] void CannotJoin(const std::string& why, const std::string& name) {
  throw cli::Failure("cannot join the PDF's parts (" + why + ")", name);
}

/// A part is a document this program has just made: one that reads only with a warning
/// (something repaired or passed over) is not joined.
void RefuseWarnings(QPDF& pdf, const std::string& name) {
  if (pdf.anyWarnings()) CannotJoin(pdf.getWarnings().front().what(), name);
}

/// Reads the document, each object only when it is asked for; no repair of a damaged one.
void Read(QPDF& pdf, const Blocks& document, std::size_t number) {
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(false);
  pdf.processInputSource(
      std::make_shared<BlocksSource>("part " + std::to_string(number), document));
}

}  // namespace

void JoinPdf(const std::vector<Blocks>& documents, const pdf::CairoWriter::Write& write,
             const std::string& name) {
  if (documents.empty()) CannotJoin("no parts", name);
  try {
    QPDF joined;
    Read(joined, documents.front(), 1);
    // The other parts' pages after the first's, in its page tree: each page copied with what
    // it uses (its resources, fonts, content streams), once for all the pages of its part. A
    // part's objects are let go once copied: the copies' stream data are read from the
    // part's blocks when they are written.
    QPDFPageDocumentHelper tree(joined);
    for (std::size_t i = 1; i < documents.size(); ++i) {
      QPDF part;
      Read(part, documents[i], i + 1);
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(part).getAllPages())
        tree.addPage(page, false);
      RefuseWarnings(part, name);
    }
    RefuseWarnings(joined, name);

    WritePipeline out(write);
    QPDFWriter writer(joined);
    writer.setOutputPipeline(&out);
    writer.setDeterministicID(true);
    // Streams as they are: neither decoded nor compressed again.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.setNewlineBeforeEndstream(true);  // as cairo writes them, and PDF/A asks
    writer.write();
    RefuseWarnings(joined, name);
  } catch (const cli::Failure&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    CannotJoin(e.what(), name);
  }
}

}  // namespace vortan::report
