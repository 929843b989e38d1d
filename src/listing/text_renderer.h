#pragma once
// The listing as plain UTF-8 text: every line ended by LF with its trailing blanks trimmed,
// pages separated by a line holding only a form feed (or, without form feeds, by an empty
// line). Emphasis and double width have no form in text: the characters stand as they are.
#include <functional>
#include <string>
#include <string_view>

#include "listing/listing_parser.h"

namespace vortan::listing {

class TextRenderer : public ListingSink {
 public:
  /// write receives the text in pieces of some hundred KiB, in a buffer it leaves empty
  /// (cleared, or swapped for another so that the piece can be written while the next fills).
  /// chunk: the size at which a piece is handed on (std::string::npos: the whole text at
  /// Finish).
  TextRenderer(std::function<void(std::string&)> write, bool formFeeds,
               std::size_t chunk = std::size_t{1} << 17);
  /// The text goes on into buffer, cleared, whose storage is used again.
  void ReuseBuffer(std::string buffer);
  void OnLine(const Line& line) override;
  void OnPlainLine(std::string_view ascii, bool bold) override;
  void OnPlainLines(std::span<const std::string_view> lines, bool bold) override;
  void OnPageStart() override;
  /// Writes what is left; call after the parser's Finish.
  void Finish();
  /// For a piece of the document after its first page has begun.
  void ContinueDocument() { firstPage_ = false; }

 private:
  void FlushIfFull();

  std::function<void(std::string&)> write_;
  bool formFeeds_;
  std::size_t chunk_;
  bool firstPage_ = true;
  std::string buffer_;
};

/// ListingToText("\x1b" "EVORTAN\x1b" "F\r\n", true) is "VORTAN\n".
std::string ListingToText(std::string_view bytes, bool formFeeds = true);

/// Copies bytes [begin, end) of a document to into; throws when it cannot (a file that has
/// become shorter, a read error).
using ReadBytes = std::function<void(std::size_t begin, std::size_t end, char* into)>;

/// The text of a document of size bytes read through read, made by up to threads threads at
/// once from pieces of about pieceSize bytes cut at CleanLineBoundary places and handed to
/// write in order in the calling thread. Each piece is read by the thread that converts it;
/// the calling thread reads only the few bytes it needs to find where the next piece begins.
/// A failure of read or of write is thrown once the pieces in hand are done.
void ListingToTextInParallel(std::size_t size, const ReadBytes& read, bool formFeeds,
                             int threads, const std::function<void(std::string&)>& write,
                             std::size_t pieceSize = 2 << 20);

/// The same for bytes in memory, which are converted where they are.
void ListingToTextInParallel(std::string_view bytes, bool formFeeds, int threads,
                             const std::function<void(std::string&)>& write,
                             std::size_t pieceSize = 2 << 20);

}  // namespace vortan::listing
