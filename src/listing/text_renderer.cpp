#include "listing/text_renderer.h"

#include <cstring>
#include <deque>
#include <future>
#include <vector>

#include "platform/cp437.h"

namespace vortan::listing {

namespace {
constexpr std::size_t kChunk = 1 << 17;
}

TextRenderer::TextRenderer(std::function<void(std::string&)> write, bool formFeeds)
    : write_(std::move(write)), formFeeds_(formFeeds) {
  buffer_.reserve(kChunk + 4 * kMaxColumns + 8);
}

void TextRenderer::OnPageStart() {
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
  if (buffer_.size() < kChunk) return;
  write_(buffer_);
  buffer_.clear();
  buffer_.reserve(kChunk + 4 * kMaxColumns + 8);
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

void ListingToTextInParallel(std::string_view bytes, bool formFeeds, int threads,
                             const std::function<void(std::string&)>& write,
                             std::size_t pieceSize,
                             const std::function<void(std::size_t, std::size_t)>& prepare,
                             const std::function<void(std::size_t, std::size_t)>& release) {
  auto convert = [bytes, formFeeds, &prepare](std::size_t begin, std::size_t end) {
    if (prepare) prepare(begin, end);
    std::vector<std::string> pieces;
    TextRenderer renderer([&](std::string& piece) { pieces.push_back(std::move(piece)); },
                          formFeeds);
    ListingParser parser(renderer);
    if (begin > 0) {
      renderer.ContinueDocument();
      parser.ResumeAtLineStart();
    }
    parser.Feed(bytes.substr(begin, end - begin));
    parser.Finish();
    renderer.Finish();
    return pieces;
  };
  struct Running {
    std::size_t begin, end;
    std::future<std::vector<std::string>> text;
  };
  std::deque<Running> running;
  auto drainOne = [&] {
    std::vector<std::string> pieces = running.front().text.get();
    for (std::string& piece : pieces) write(piece);
    if (release) release(running.front().begin, running.front().end);
    running.pop_front();
  };
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = begin + pieceSize >= bytes.size()
                          ? std::string_view::npos
                          : CleanLineBoundary(bytes, begin + pieceSize);
    if (end == std::string_view::npos) end = bytes.size();
    if (threads <= 1) {
      for (std::string& piece : convert(begin, end)) write(piece);
      if (release) release(begin, end);
    } else {
      if (running.size() >= static_cast<std::size_t>(threads) + 1) drainOne();
      running.push_back({begin, end, std::async(std::launch::async, convert, begin, end)});
    }
    begin = end;
  }
  while (!running.empty()) drainOne();
}

}  // namespace vortan::listing
