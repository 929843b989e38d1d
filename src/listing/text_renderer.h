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
  TextRenderer(std::function<void(std::string&)> write, bool formFeeds);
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
  bool firstPage_ = true;
  std::string buffer_;
};

/// ListingToText("\x1b" "EVORTAN\x1b" "F\r\n", true) is "VORTAN\n".
std::string ListingToText(std::string_view bytes, bool formFeeds = true);

/// The same text, made by up to threads threads at once from pieces of bytes cut at
/// CleanLineBoundary places, handed to write in order in the calling thread.
/// prepare(begin, end) runs in the thread that converts that piece, before it; release(begin,
/// end) in the calling thread once the piece's text is written (for mapped bytes: to map the
/// piece's pages in one go, and to let them go).
void ListingToTextInParallel(
    std::string_view bytes, bool formFeeds, int threads,
    const std::function<void(std::string&)>& write, std::size_t pieceSize = 4 << 20,
    const std::function<void(std::size_t, std::size_t)>& prepare = {},
    const std::function<void(std::size_t, std::size_t)>& release = {});

}  // namespace vortan::listing
