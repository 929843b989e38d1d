#include "report/pdf_join.h"

#include <qpdf/FileInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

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

/// Reads the document from its file (a descriptor of its own, so the part's file stays open
/// as long as qpdf reads it), each object only when it is asked for; no repair of a damaged
/// one.
void Read(QPDF& pdf, PartFile& document, std::size_t number) {
  document.Flush();
  const std::string name = "part " + std::to_string(number);
  const int fd = dup(document.fd());
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (file == nullptr) {
    const int failed = errno;
    if (fd >= 0) close(fd);
    throw cli::SystemFailure("cannot read", "the report's scratch file", failed);
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    const int failed = errno;
    std::fclose(file);
    throw cli::SystemFailure("cannot read", "the report's scratch file", failed);
  }
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(false);
  pdf.processInputSource(std::make_shared<FileInputSource>(name.c_str(), file, true));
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
