// The listing's printer conventions: bytes to the text they print, and the cells behind it.
#include <gtest/gtest.h>

#include "listing/listing_parser.h"
#include "listing/text_renderer.h"

namespace vortan::listing {
namespace {

struct TextCase {
  const char* name;
  // A case with a NUL in it must pass its length, because building from a plain literal stops at
  // the first NUL; the dropped-NUL case counts 9 bytes, CR LF included.
  std::string bytes;
  std::string text;
};

// Each case is parsed whole, in one-byte pieces and without the plain-line shortcut; all three
// must print the same.
const TextCase kTextCases[] = {
    {"emphasis", "\x1b" "EVORTAN\x1b" "F\r\n", "VORTAN\n"},
    {"emphasis lasts across lines", "\x1b" "Ea\r\nb\x1b" "F\r\n", "a\nb\n"},
    {"unknown escape and its byte dropped", "a\x1bWxb\x1b@c\r\n", "axbc\n"},
    {"truncated escape at the end", "ab\x1b", "ab\n"},
    {"acute, mark second", "M'\bODULO\r\n", "MÓDULO\n"},
    {"acute, mark first", "versa\b~o\r\n", "versão\n"},
    {"tilde over O", "COMBINAC~\bOES\r\n", "COMBINACÕES\n"},
    {"each mark over its letters",
     "a\b'e\b'i\b'o\b'u\b' A\b'E\b'I\b'O\b'U\b' a\b~o\b~A\b~O\b~ c\b,C\b, a\b^E\b^ a\b`O\b`\r\n",
     "áéíóú ÁÉÍÓÚ ãõÃÕ çÇ âÊ àÒ\n"},
    {"mark with no accented form gives the letter", "x\b~ ~\bb c\b'\r\n", "x b c\n"},
    {"other pair gives the later character", "a\bb /\bO\r\n", "b O\n"},
    {"backspace stops at column 1", "\b\bab\r\n", "ab\n"},
    {"lone CR overprints the same line", "abc\r  X\r\n", "abX\n"},
    {"lone CR then accents", "Voce\r   e\b^\r\n", "Você\n"},
    {"blank strikes nothing out", "abc\r   \r\n", "abc\n"},
    {"code page 437", "\x87\x80\xa0\x82 \xc4\xb3\r\n", "çÇáé ─│\n"},
    {"no-break space is a blank", "a\xff\xff\r\n", "a\n"},
    {"double width: characters as they are", "\x0e    TITULO\r\nnext\r\n", "    TITULO\nnext\n"},
    {"tabs to multiples of 8", "a\tb\tc\r\n12345678\tx\r\n", "a       b       c\n12345678        x\n"},
    {"control bytes and NUL dropped", std::string("a\0b\x01\x7f" "c\x1a\r\n", 9), "abc\n"},
    {"lone LF ends a line too", "a\nb\n", "a\nb\n"},
    {"trailing blanks trimmed", "a   \r\n    \r\n", "a\n\n"},
    {"last line without a line end", "a\r\nb", "a\nb\n"},
    {"form feed line between pages", "p1\r\n\f\r\np2\r\n", "p1\n\f\np2\n"},
    {"final form feed makes no page", "p1\r\n\f\r\np2\r\n\f", "p1\n\f\np2\n"},
    {"form feed with no line between is an empty page", "p1\r\n\f\f\r\np3\r\n",
     "p1\n\f\n\f\np3\n"},
    {"form feed in a line ends the line", "ab\fcd\r\n", "ab\n\f\ncd\n"},
    {"second line end after a form feed is a line", "a\f\r\n\r\nb", "a\n\f\n\nb\n"},
    {"leading form feed leaves an empty page", "\fa\r\n", "\f\na\n"},
    {"empty input", "", ""},
    {"form feeds only", "\f\f\f", "\f\n\f\n"},
};

// Feeds the bytes piece by piece to a parser whose lines go straight to a renderer. The piece must
// be above 0, or the loop never advances; substr clamps a last short piece.
std::string Parsed(const std::string& bytes, bool plainLines, std::size_t piece) {
  std::string text;
  TextRenderer renderer([&](std::string& p) { text += p; p.clear(); }, true);
  ListingParser parser(renderer, plainLines);
  for (std::size_t i = 0; i < bytes.size(); i += piece)
    parser.Feed(std::string_view(bytes).substr(i, piece));
  // The parser finishes first: a last line without a line end is only known to be complete here,
  // and it must reach the renderer before that one finishes.
  parser.Finish();
  renderer.Finish();
  return text;
}

TEST(ListingText, BytesToTheTextTheyPrint) {
  for (const TextCase& c : kTextCases) {
    EXPECT_EQ(ListingToText(c.bytes), c.text) << c.name;
    // One more than the size keeps the step above 0 for the empty input and still hands over
    // everything in a single Feed.
    EXPECT_EQ(Parsed(c.bytes, false, c.bytes.size() + 1), c.text) << c.name << ", cells only";
    // One byte per call cuts between ESC and its letter, CR and LF, a mark and its backspace, so
    // the parser must carry what it has begun from one Feed to the next.
    EXPECT_EQ(Parsed(c.bytes, true, 1), c.text) << c.name << ", byte by byte";
  }
}

TEST(ListingText, WithoutFormFeedsPagesAreSeparatedByAnEmptyLine) {
  EXPECT_EQ(ListingToText("p1\r\n\f\r\np2\r\n\f", false), "p1\n\np2\n");
}

TEST(ListingText, LinesPastTheWidthGoOnInTheNextLine) {
  std::string longLine(300, 'x');
  EXPECT_EQ(ListingToText(longLine + "\r\n"),
            std::string(132, 'x') + "\n" + std::string(132, 'x') + "\n" + std::string(36, 'x') + "\n");
  // Double-width cells take two columns: 66 of them fill a line.
  auto pages = ParseListing("\x0e" + std::string(70, 'W'));
  // No line end follows the 70 characters: 66 fill the first line and 4 remain, so index 3 on the
  // second line is the last W.
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 2u);
  EXPECT_EQ(pages[0][0].size(), 66u);
  EXPECT_EQ(ColumnsOf(pages[0][0]), 132);
  EXPECT_TRUE(pages[0][1][3].wide) << "double width goes on past the wrap";
  // Tabs far past the end start the character on a new line without filling one.
  pages = ParseListing(std::string(100000, '\t') + "z\r\n");
  ASSERT_EQ(pages[0].size(), 2u);
  EXPECT_TRUE(pages[0][0].empty());
  EXPECT_EQ(pages[0][1].size(), 1u);
}

// Many lines of every length around the paper's width and the 16-byte steps of the plain-line
// shortcut, a few of them with what ends the shortcut at every place: the shortcut must give
// the pages the cells give, whole or in pieces of any size.
TEST(ListingCells, PlainLineShortcutGivesThePagesTheCellsGive) {
  std::string bytes;
  unsigned state = 7;
  // Gives a number from 0 to n - 1, in a sequence that the fixed seed repeats on each run. It
  // takes the upper bits because the low bits of such a generator have short periods; n must not
  // be 0.
  auto next = [&](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  const char* breakers[] = {"\r", "\x87", "\x1b" "E", "\b'", "\t", "\f", "\x0e", "\x7f"};
  for (int line = 0; line < 3000; ++line) {
    std::size_t length = next(140);
    std::string text(length, 'a');
    for (char& c : text) c = static_cast<char>(next(4) == 0 ? ' ' : 'A' + next(26));
    // The length check keeps next from dividing by 0 on an empty line. The position runs from 0 to
    // length - 1, so a breaker always lands before some character.
    if (next(8) == 0 && length > 0) text.insert(next(static_cast<unsigned>(length)), breakers[next(8)]);
    bytes += text + (next(3) == 0 ? "\n" : "\r\n");
  }
  std::vector<Page> cells = ParseListing(bytes, false);
  EXPECT_EQ(ParseListing(bytes, true), cells);
  for (std::size_t piece : {1u, 7u, 16u, 17u, 4096u}) {
    std::vector<Page> pages;
    // OnLine appends to the last page, so the parser must call OnPageStart before the first line;
    // back() on an empty vector is undefined.
    struct Collector : ListingSink {
      explicit Collector(std::vector<Page>& p) : pages(p) {}
      void OnLine(const Line& line) override { pages.back().push_back(line); }
      void OnPageStart() override { pages.emplace_back(); }
      std::vector<Page>& pages;
    } collector(pages);
    ListingParser parser(collector);
    for (std::size_t i = 0; i < bytes.size(); i += piece)
      parser.Feed(std::string_view(bytes).substr(i, piece));
    parser.Finish();
    EXPECT_EQ(pages, cells) << "pieces of " << piece;
  }
}

TEST(ListingCells, EmphasisWidthAndStrikesAreKeptPerCell) {
  // The literals are split because a hex escape takes in every hex digit after it, and c is one.
  // After the lone CR the slash, in emphasis, strikes over the a in column 1.
  auto pages = ParseListing("a\x1b" "Eb\x1b" "F\x0e" "c\r\x1b" "E/\r\n\f");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 1u);
  const Line& line = pages[0][0];
  ASSERT_EQ(line.size(), 3u);
  // The third field is the emphasis of the character and the fourth that of the strike: the a was
  // printed plain, the slash after ESC E.
  EXPECT_EQ(line[0], (Cell{U'a', U'/', false, true, false})) << "a pair with no accented form";
  EXPECT_EQ(line[1], (Cell{U'b', 0, true, false, false}));
  EXPECT_EQ(line[2], (Cell{U'c', 0, false, false, true}));
  // 1 + 1 + 2 columns, since the c is double width.
  EXPECT_EQ(ColumnsOf(line), 4);
}

}  // namespace
}  // namespace vortan::listing
