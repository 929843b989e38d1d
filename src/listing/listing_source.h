#pragma once
// The bytes of the command's input, for one or two passes over them. A regular file is read
// by position with read calls (never mapped: a file cut short by another program while it is
// read must be an error, not a fault of the process); its size is taken when it is opened and
// exactly that many bytes are read in each pass, so a file that has become shorter is the
// failure "cannot read (the file was cut short while it was read): NAME". Standard input, a
// pipe or a device is read as it comes; when a second pass will be made, it is copied as it
// comes into a temporary file that has no name (removed as soon as it is made), so memory
// stays that of a buffer however long the input.
//
// An input whose first bytes are those of a PDF, a PNG, a ZIP (a workbook too) or an ELF
// file would otherwise convert into pages of stray characters: it is refused with the
// failure "not a listing: NAME" before any of its bytes is handed on (a regular file when
// the source is made, an input read as it comes in its first pass). A listing may begin with
// anything else, a NUL of a data file's title included.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/input_file.h"

namespace vortan::listing {

class ListingSource {
 public:
  /// twoPasses: Pass will be called twice. The copy of an input read as it comes goes into
  /// $TMPDIR, or /tmp. Throws Failure for a regular file that is no listing.
  ListingSource(cli::InputFile& input, bool twoPasses);
  ~ListingSource();
  ListingSource(const ListingSource&) = delete;
  ListingSource& operator=(const ListingSource&) = delete;

  /// The size of a regular file (taken when it was opened); nullopt for an input read as it
  /// comes, whose size is known only at its end.
  std::optional<std::uint64_t> size() const { return size_; }

  /// For a regular file: bytes [begin, end) into into. Throws Failure when they are not all
  /// there any more, or for a read error. Safe to call from several threads at once.
  void ReadAt(std::uint64_t begin, std::uint64_t end, char* into) const;

  /// Hands every byte of the input to consume, in order, in pieces of some hundred KiB;
  /// returns the number of bytes. A second call hands on the same bytes again. Throws Failure
  /// for an input read as it comes that is no listing, before consume is called.
  std::uint64_t Pass(const std::function<void(std::string_view)>& consume);

  /// The input's name as given, for messages.
  const std::string& name() const { return input_.name(); }

 private:
  cli::InputFile& input_;
  std::optional<std::uint64_t> size_;
  bool twoPasses_;
  int spool_ = -1;
  int passes_ = 0;
  std::uint64_t firstPassBytes_ = 0;
};

/// For tests: observer runs after every read of a regular file's bytes (in the thread that
/// read them), with the end of what was read, so that a test can change the file mid-run.
/// An empty function removes it.
void ObserveListingReadsForTests(std::function<void(std::uint64_t end)> observer);

}  // namespace vortan::listing
