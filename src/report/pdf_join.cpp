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
#include <vector>

#include "cli/failure.h"

namespace vortan::report {

namespace {
// Held back and written a piece at a time: cairo hands over a few bytes at a time.
constexpr std::size_t kPiece = 1 << 16;
}  // namespace

PartFile::PartFile()
    : file_(std::make_unique<cli::ScratchFile>("the report's scratch file")) {}

void PartFile::Append(std::string_view bytes) {
  held_.append(bytes);
  size_ += bytes.size();
  if (held_.size() >= kPiece) Flush();
}

void PartFile::Flush() {
  if (!cli::WriteAllAt(file_->fd(), held_.data(), held_.size(), size_ - held_.size()))
    throw cli::SystemFailure("cannot write", file_->description());
  held_.clear();
}

std::size_t PartFile::Read(std::uint64_t at, char* out, std::size_t n) const {
  if (at >= size_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - at));
  if (!cli::ReadAllAt(file_->fd(), out, n, at))
    throw cli::SystemFailure("cannot read", file_->description());
  return n;
}

namespace {

/// A document in its file, as qpdf reads its input: the offset of the last read kept in
/// last_offset, an end of line found and skipped with the ends of line after it. A piece of
/// the file around where qpdf reads is held (qpdf reads a few bytes at a time, and seeks
/// back and forth); a long read goes to the file directly.
class PartSource final : public InputSource {
 public:
  PartSource(std::string name, const PartFile& part) : name_(std::move(name)), part_(part) {
    last_offset = 0;
  }
  qpdf_offset_t findAndSkipNextEOL() override {
    const auto size = static_cast<qpdf_offset_t>(part_.size());
    at_ = std::min(at_, size);  // past the end: the end, as a buffer's source gives it
    while (at_ < size && !EndOfLineAt(at_)) ++at_;
    const qpdf_offset_t eol = at_;
    while (at_ < size && EndOfLineAt(at_)) ++at_;
    return eol;
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return at_; }
  void seek(qpdf_offset_t offset, int whence) override {
    const auto size = static_cast<qpdf_offset_t>(part_.size());
    const qpdf_offset_t to = whence == SEEK_SET ? offset
                             : whence == SEEK_END ? size + offset
                                                  : at_ + offset;
    if (to < 0) throw std::runtime_error(name_ + ": a seek before the beginning");
    at_ = to;
  }
  void rewind() override { at_ = 0; }
  size_t read(char* into, size_t length) override {
    const auto size = static_cast<qpdf_offset_t>(part_.size());
    if (at_ >= size) {
      last_offset = size;
      return 0;
    }
    last_offset = at_;
    const std::size_t n = Read(static_cast<std::uint64_t>(at_), into, length);
    at_ += static_cast<qpdf_offset_t>(n);
    return n;
  }
  void unreadCh(char) override {
    if (at_ > 0) --at_;
  }

 private:
  bool EndOfLineAt(qpdf_offset_t at) {
    char c = 0;
    Read(static_cast<std::uint64_t>(at), &c, 1);
    return c == '\r' || c == '\n';
  }
  std::size_t Read(std::uint64_t at, char* out, std::size_t n) {
    if (n >= kPiece) return part_.Read(at, out, n);
    if (at < heldAt_ || at + n > heldAt_ + held_.size()) {
      held_.resize(kPiece);
      held_.resize(part_.Read(at, held_.data(), kPiece));
      heldAt_ = at;
    }
    if (at >= heldAt_ + held_.size()) return 0;
    n = std::min<std::size_t>(n, static_cast<std::size_t>(heldAt_ + held_.size() - at));
    std::copy_n(held_.data() + (at - heldAt_), n, out);
    return n;
  }

  std::string name_;
  const PartFile& part_;
  qpdf_offset_t at_ = 0;
  std::vector<char> held_;
  std::uint64_t heldAt_ = 0;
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
  if (!pdf.anyWarnings()) return;
  // qpdf turns what goes wrong while it reads an object or a stream into a warning, a lack of
  // memory among them: that one stays what it is.
  const std::string what = pdf.getWarnings().front().what();
  if (what.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
  CannotJoin(what, name);
}

/// Reads the document, each object only when it is asked for; no repair of a damaged one.
void Read(QPDF& pdf, PartFile& document, std::size_t number) {
  document.Flush();
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(false);
  pdf.processInputSource(
      std::make_shared<PartSource>("part " + std::to_string(number), document));
}

}  // namespace

void JoinPdf(std::vector<PartFile>& documents, const pdf::CairoWriter::Write& write,
             const std::string& name) {
  if (documents.empty()) CannotJoin("no parts", name);
  try {
    QPDF joined;
    Read(joined, documents.front(), 1);
    // The other parts' pages after the first's, in its page tree: each page copied with what
    // it uses (its resources, fonts, content streams), once for all the pages of its part. A
    // part's objects are let go once copied: the copies' stream data are read from the
    // part's file when they are written.
    QPDFPageDocumentHelper tree(joined);
    for (std::size_t i = 1; i < documents.size(); ++i) {
      QPDF part;
      Read(part, documents[i], i + 1);
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(part).getAllPages())
        tree.addPage(page, false);
      RefuseWarnings(part, name);
    }
    // Every object of the joined document read now, so that a part damaged in its objects is
    // refused before a byte is written (the streams' data is read as it is written).
    for (QPDFObjectHandle& object : joined.getAllObjects()) (void)object.isNull();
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
