#include "listing/text_renderer.h"

#include <cstring>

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

}  // namespace vortan::listing
