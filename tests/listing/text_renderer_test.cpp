// The text made in pieces on several threads is the text made in one go.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "listing/listing_parser.h"
#include "listing/text_renderer.h"

namespace vortan::listing {
namespace {

TEST(CleanLineBoundary, AfterAPrintableLineThatFollowsALineFeed) {
  struct Case {
    std::string bytes;
    std::size_t from;
    std::size_t expected;
  } cases[] = {
      {"ab\ncd\nef\n", 0, 6},            // "cd" follows a line feed
      {"ab\r\ncd\r\nef", 0, 8},          // a CR before the feed is allowed
      {"a\n\x1b\ncd\nx\n", 0, 7},        // "cd" after the feed an ESC takes: still a line's end
      {"a\n\ncd\n", 0, 6},               // an empty line is no boundary
      {"a\nc\rd\ne\n", 0, 8},            // a lone CR in the line is none either
      {"a\n\x87\nb\n", 0, 6},            // nor a byte of code page 437: "b" is the first
      {"a\nbc\nd\n", 3, 7},              // from inside a line: the next line feed on
      {"a\nbc", 0, std::string::npos},   // no line feed after the line
      {"abc", 0, std::string::npos},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanLineBoundary(c.bytes, c.from), c.expected) << c.bytes;
}

TEST(ListingText, MadeInPiecesOnSeveralThreadsAsInOneGo) {
  std::string bytes;
  unsigned state = 11;
  auto next = [&](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  const char* specials[] = {"\x1b" "E", "\x1b" "F", "\x1b\n", "\f", "\f\r\n", "\r", "\b'",
                            "\x0e", "\t", "\x87", "\x1b"};
  for (int line = 0; line < 20000; ++line) {
    std::string text(next(90), 'x');
    for (char& c : text) c = static_cast<char>(next(5) == 0 ? ' ' : 'a' + next(26));
    if (next(6) == 0) text += specials[next(11)];
    bytes += text + (next(4) == 0 ? "\n" : "\r\n");
  }
  for (bool formFeeds : {true, false}) {
    const std::string expected = ListingToText(bytes, formFeeds);
    for (int threads : {1, 4}) {
      for (std::size_t pieceSize : {std::size_t{1}, std::size_t{997}, std::size_t{65536}}) {
        std::string inMemory, read;
        ListingToTextInParallel(
            bytes, formFeeds, threads,
            [&](std::string& piece) {
              inMemory += piece;
              piece.clear();
            },
            pieceSize);
        EXPECT_EQ(inMemory, expected) << threads << " threads, pieces of " << pieceSize;
        // Read as from a file: each piece by its own thread, the boundaries from a few bytes.
        ListingToTextInParallel(
            bytes.size(),
            [&](std::size_t begin, std::size_t end, char* into) {
              ASSERT_LE(begin, end);
              ASSERT_LE(end, bytes.size());
              bytes.copy(into, end - begin, begin);
            },
            formFeeds, threads,
            [&](std::string& piece) {
              read += piece;
              piece.clear();
            },
            pieceSize);
        EXPECT_EQ(read, expected) << threads << " threads, pieces of " << pieceSize << ", read";
      }
    }
  }
}

TEST(ListingText, AFailedReadInAnyPieceIsThrownToTheCaller) {
  std::string bytes;
  for (int line = 0; line < 5000; ++line) bytes += "linha " + std::to_string(line) + "\r\n";
  for (int threads : {1, 4}) {
    for (int failing : {1, 2, 7, 30}) {
      std::atomic<int> reads{0};
      std::string text;
      auto read = [&](std::size_t begin, std::size_t end, char* into) {
        if (++reads == failing) throw std::runtime_error("cut short");
        bytes.copy(into, end - begin, begin);
      };
      EXPECT_THROW(ListingToTextInParallel(bytes.size(), read, true, threads,
                                           [&](std::string& piece) { text += piece; }, 997),
                   std::runtime_error)
          << threads << " threads, read " << failing;
      EXPECT_LT(text.size(), ListingToText(bytes).size());
    }
  }
}

}  // namespace
}  // namespace vortan::listing
