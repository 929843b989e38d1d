#pragma once
// Whole PDF documents (the parts of one document drawn side by side) joined into one with
// qpdf: the parts' pages in order under the first part's page tree, the first part's catalog
// and metadata, every part's fonts and content streams copied as they are.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output_file.h"
#include "pdf/pdf_document.h"

namespace vortan::report {

/// A document's bytes as they come, kept in a scratch file (cli::ScratchFile) rather than in
/// memory: what qpdf reads of the parts when they are joined is the system's file cache, not
/// the process's memory.
class PartFile {
 public:
  /// Throws Failure "cannot create a scratch file in (why)" of the directory.
  PartFile();
  /// Throws Failure "cannot write (why)" of "the report's scratch file".
  void Append(std::string_view bytes);
  /// Writes out what Append holds back; throws Failure as Append does.
  void Flush();
  std::uint64_t size() const { return size_; }
  /// Up to n bytes from at (of those flushed) into out; how many there were.
  std::size_t Read(std::uint64_t at, char* out, std::size_t n) const;
  int fd() const { return file_->fd(); }

 private:
  std::unique_ptr<cli::ScratchFile> file_;
  std::string held_;
  std::uint64_t size_ = 0;
};

/// Writes documents (each a whole PDF, in order; each flushed first) through write as one.
/// Every object of every document is read before a byte is written: one that qpdf cannot
/// read, or reads only with a warning, is a cli::Failure "cannot join the PDF's parts (why)"
/// of name, and nothing is written. The streams' data is read from the documents' files while
/// the joined document is written: a failure there is the same failure after some bytes went
/// to write (the command then discards its output). A failure of write is thrown as it is,
/// a lack of memory as std::bad_alloc. Two joins of the same documents give the same bytes
/// (the document's /ID is a digest of its contents).
void JoinPdf(std::vector<PartFile>& documents, const pdf::CairoWriter::Write& write,
             const std::string& name);

}  // namespace vortan::report
