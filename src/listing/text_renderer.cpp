#include "listing/text_renderer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/cp437.h"

namespace vortan::listing {

TextRenderer::TextRenderer(std::function<void(std::string&)> write, bool formFeeds,
                           std::size_t chunk)
    : write_(std::move(write)), formFeeds_(formFeeds), chunk_(chunk) {
  // The size is tested after a line is added, so there is room past chunk_ for kMaxColumns
  // characters of 4 bytes each. With npos the sum would wrap round to a small number.
  if (chunk_ != std::string::npos) buffer_.reserve(chunk_ + 4 * kMaxColumns + 8);
}

// Text already gathered is copied to the front of the new storage, so nothing is lost; the old
// storage goes with the parameter.
void TextRenderer::ReuseBuffer(std::string buffer) {
  buffer.clear();
  buffer.append(buffer_);
  buffer_.swap(buffer);
}

void TextRenderer::OnPageStart() {
  // The separator stands before a page, not after it, so the last page ends without one: pages A
  // and B give "A\n\f\nB\n".
  if (!firstPage_) buffer_ += formFeeds_ ? "\f\n" : "\n";
  firstPage_ = false;
  FlushIfFull();
}

void TextRenderer::OnPlainLine(std::string_view ascii, bool) {
  std::size_t length = ascii.size();
  while (length > 0 && ascii[length - 1] == ' ') --length;
  buffer_.append(ascii.data(), length);
  buffer_ += '\n';
  FlushIfFull();
}

void TextRenderer::OnPlainLines(std::span<const std::string_view> lines, bool) {
  for (std::string_view ascii : lines) {
    std::size_t length = ascii.size();
    while (length > 0 && ascii[length - 1] == ' ') --length;
    buffer_.append(ascii.data(), length);
    buffer_ += '\n';
  }
  // Tested once for the whole batch, so a piece can exceed chunk_ by all of these lines.
  FlushIfFull();
}

void TextRenderer::OnLine(const Line& line) {
  std::size_t end = line.size();
  while (end > 0 && TextOf(line[end - 1]) == U' ') --end;
  for (std::size_t i = 0; i < end; ++i) AppendUtf8(buffer_, TextOf(line[i]));
  buffer_ += '\n';
  FlushIfFull();
}

void TextRenderer::FlushIfFull() {
  // With chunk_ at npos this always returns, and the text waits for Finish.
  if (buffer_.size() < chunk_) return;
  write_(buffer_);
  buffer_.clear();
  // The callback may have swapped in a string without storage, so the room is reserved again.
  buffer_.reserve(chunk_ + 4 * kMaxColumns + 8);
}

void TextRenderer::Finish() {
  if (!buffer_.empty()) write_(buffer_);
  buffer_.clear();
}

std::string ListingToText(std::string_view bytes, bool formFeeds) {
  std::string text;
  TextRenderer renderer(
      [&](std::string& piece) {
        text += piece;
        piece.clear();
      },
      formFeeds);
  ListingParser parser(renderer);
  parser.Feed(bytes);
  parser.Finish();
  renderer.Finish();
  return text;
}

namespace {

/// What one piece in hand needs, kept for a later piece once its text is written: its bytes
/// when they are read rather than found in memory, and its text.
struct PieceSlot {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::string text;
  char* Fit(std::size_t size) {
    if (size > capacity) {
      const std::size_t wanted = size + size / 4;  // the pieces differ a little in size
      bytes.reset();
      capacity = 0;
      bytes.reset(new char[wanted]);
      capacity = wanted;
    }
    return bytes.get();
  }
};

using BytesOf = std::function<std::string_view(std::size_t begin, std::size_t end, PieceSlot&)>;

void InPieces(std::size_t size, const BytesOf& bytesOf,
              const std::function<std::size_t(std::size_t)>& boundaryFrom, bool formFeeds,
              int threads, const std::function<void(std::string&)>& write,
              std::size_t pieceSize) {
  // A piece's text is made whole in its slot's buffer, so that neither the memory for it nor
  // a copy of it is needed again for every piece.
  auto convert = [&bytesOf, formFeeds](std::size_t begin, std::size_t end, PieceSlot* slot) {
    std::string_view bytes = bytesOf(begin, end, *slot);
    TextRenderer renderer([slot](std::string& text) { slot->text.swap(text); }, formFeeds,
                          std::string::npos);
    renderer.ReuseBuffer(std::move(slot->text));
    slot->text.clear();
    ListingParser parser(renderer);
    if (begin > 0) {
      renderer.ContinueDocument();
      parser.ResumeAtLineStart();
    }
    parser.Feed(bytes);
    parser.Finish();
    renderer.Finish();
  };
  std::vector<std::unique_ptr<PieceSlot>> spare;
  auto takeSlot = [&spare] {
    if (spare.empty()) return std::make_unique<PieceSlot>();
    std::unique_ptr<PieceSlot> slot = std::move(spare.back());
    spare.pop_back();
    return slot;
  };
  auto written = [&](std::unique_ptr<PieceSlot> slot) {
    if (!slot->text.empty()) write(slot->text);
    slot->text.clear();
    spare.push_back(std::move(slot));
  };
  struct Running {
    std::unique_ptr<PieceSlot> slot;
    std::future<void> done;
    std::size_t begin, end;
  };
  // Destroyed first on a failure: each future waits for its piece's thread.
  std::deque<Running> running;
  // Without threads (none can be started, or their pieces do not fit in memory at once) the
  // pieces are made one at a time on the calling thread, in their order.
  auto goSerial = [&] {
    threads = 1;
    spare.clear();
  };
  auto drainOne = [&] {
    Running& first = running.front();
    try {
      first.done.get();
    } catch (const std::bad_alloc&) {
      // Made again alone, once the other threads have ended and given back what they can.
      goSerial();
      for (Running& other : running)
        if (other.done.valid()) other.done.wait();
      first.slot->text = std::string();
      convert(first.begin, first.end, first.slot.get());
    }
    written(std::move(first.slot));
    running.pop_front();
  };
  std::size_t begin = 0;
  while (begin < size) {
    std::size_t end =
        begin + pieceSize >= size ? std::string_view::npos : boundaryFrom(begin + pieceSize);
    if (end == std::string_view::npos) end = size;
    if (threads > 1 && running.size() >= static_cast<std::size_t>(threads) + 1) drainOne();
    std::unique_ptr<PieceSlot> slot = takeSlot();
    PieceSlot* into = slot.get();
    if (threads > 1) {
      std::future<void> done;
      try {
        done = std::async(std::launch::async, convert, begin, end, into);
      } catch (const std::system_error&) {
        goSerial();  // no thread could be started (a limit on processes or on memory)
      }
      if (done.valid()) {
        running.push_back({std::move(slot), std::move(done), begin, end});
        begin = end;
        continue;
      }
    }
    while (!running.empty()) drainOne();
    convert(begin, end, into);
    written(std::move(slot));
    begin = end;
  }
  while (!running.empty()) drainOne();
}

}  // namespace

void ListingToTextInParallel(std::size_t size, const ReadBytes& read, bool formFeeds,
                             int threads, const std::function<void(std::string&)>& write,
                             std::size_t pieceSize) {
  // Where a piece ends is found in a few KiB read from where it would end at the earliest,
  // more only when no line there gives a boundary.
  std::string probe;
  auto boundaryFrom = [&](std::size_t from) {
    // Each try reads again from the same place, 16 KiB, then 32, then 64, so a long line is seen
    // whole.
    for (std::size_t length = 16 << 10;; length *= 2) {
      std::size_t end = std::min(size, from + length);
      probe.resize(end - from);
      read(from, end, probe.data());
      std::size_t at = CleanLineBoundary(probe, 0);
      if (at != std::string_view::npos) return from + at;
      if (end == size) return std::string_view::npos;
    }
  };
  InPieces(
      size,
      [&read](std::size_t begin, std::size_t end, PieceSlot& slot) {
        char* into = slot.Fit(end - begin);
        // With more than one thread this runs on the pieces' threads, so read must allow calls at
        // the same time, boundaryFrom's included.
        read(begin, end, into);
        return std::string_view(into, end - begin);
      },
      boundaryFrom, formFeeds, threads, write, pieceSize);
}

void ListingToTextInParallel(std::string_view bytes, bool formFeeds, int threads,
                             const std::function<void(std::string&)>& write,
                             std::size_t pieceSize) {
  InPieces(
      bytes.size(),
      [bytes](std::size_t begin, std::size_t end, PieceSlot&) {
        // A view into the caller's bytes, which must stay unchanged until the call returns; the
        // slot lends only its text buffer.
        return bytes.substr(begin, end - begin);
      },
      [bytes](std::size_t from) { return CleanLineBoundary(bytes, from); }, formFeeds, threads,
      write, pieceSize);
}

}  // namespace vortan::listing
