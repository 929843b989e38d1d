#pragma once
// Whole PDF documents (the parts of one document drawn side by side) joined into one with
// qpdf: the parts' pages in order under the first part's page tree, the first part's catalog
// and metadata, every part's fonts and content streams copied as they are.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_document.h"

namespace vortan::report {

/// A document's bytes kept in blocks as they come: none moved or doubled as they grow.
class Blocks {
 public:
  void Append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  /// Up to n bytes from at into out; how many there were.
  std::size_t Read(std::uint64_t at, char* out, std::size_t n) const;

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::uint64_t size_ = 0;
};

/// Writes documents (each a whole PDF, in order) through write as one. Every document is read
/// before a byte is written: one that qpdf cannot read, or reads only with a warning, is a
/// cli::Failure "cannot join the PDF's parts (why)" of name, and nothing is written. A failure
/// of write is thrown as it is. qpdf reads the documents where they are (their streams while
/// the joined document is written). Two joins of the same documents give the same bytes (the
/// document's /ID is a digest of its contents).
void JoinPdf(const std::vector<Blocks>& documents, const pdf::CairoWriter::Write& write,
             const std::string& name);

}  // namespace vortan::report
