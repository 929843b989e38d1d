#pragma once
// Documents that cairo made one after the other (parts of one document drawn side by side),
// joined into one PDF: every object of each part kept and renumbered, the parts' pages in
// order under one page tree, the first part's metadata. A part's content streams and fonts
// are copied as they are; only the references in its objects' dictionaries change.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_document.h"

namespace vortan::pdf {

/// A document's bytes kept in blocks as they come: none moved or doubled as they grow.
class Blocks {
 public:
  void Append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  /// Bytes [begin, end) copied out.
  std::string Slice(std::uint64_t begin, std::uint64_t end) const;
  void Clear();

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::uint64_t size_ = 0;
};

class PdfJoin {
 public:
  explicit PdfJoin(CairoWriter::Write write) : write_(std::move(write)) {}
  /// Writes the objects of a whole document (from its header to its %%EOF); throws
  /// cli::Failure naming name when it is not a document of the kind cairo writes.
  void Add(const Blocks& document, const std::string& name) { Read(document, name, true); }
  /// True when Add can take document: its cross-reference table, trailer, catalog and page
  /// tree are as cairo writes them (a document of another writer may keep them otherwise).
  static bool Joinable(const Blocks& document);
  /// Writes the page tree, the catalog, the cross-reference table and the trailer.
  void Finish();

 private:
  /// Reads document's table, trailer and page tree, then (write) writes its objects.
  void Read(const Blocks& document, const std::string& name, bool write);
  void Put(std::string_view bytes);
  /// Writes object body (from after "N 0 obj") as object number, its references k 0 R
  /// made base + k, those to the part's page tree the joined tree's.
  void PutObject(std::uint64_t number, std::string_view body, std::uint64_t base,
                 std::uint64_t tree);

  CairoWriter::Write write_;
  std::uint64_t written_ = 0;
  /// The offset of each object from number 1 (0: free); 1 and 2 are the page tree and the
  /// catalog, written last.
  std::vector<std::uint64_t> offsets_{0, 0};
  std::vector<std::uint64_t> kids_;
  std::uint64_t pages_ = 0;
  std::uint64_t info_ = 0;
  bool header_ = false;
};

}  // namespace vortan::pdf
