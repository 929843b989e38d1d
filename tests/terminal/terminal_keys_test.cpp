/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the keys it appends to the queue. One test
 * gives whole sequences in a single call; the other splits them, where Pending tells that bytes
 * are held back and Timeout stands for a pause in the input.
 */
#include "terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace vortan {
namespace {

std::vector<Key> Keys(const std::deque<Key>& keys) { return {keys.begin(), keys.end()}; }

Key Ch(std::uint8_t c) { return Key{c, 0}; }
// An extended key has 0 as its character and is told by its scan code alone, the reverse of Ch.
Key Ext(std::uint8_t s) { return Key{0, s}; }

TEST(KeyDecoder, KeysAndTerminalReports) {
  const struct {
    const char* name;
    // Some literals are split because a hex escape takes every hex digit after it: "\xac" "a" must
    // not become one escape. Modifiers are dropped, so "\x1b[1;5C" is plain Right.
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"letters, Enter, Backspace as DEL, Ctrl-C", "aB\r\x7f\x03", {Ch('a'), Ch('B'), Ch(13), Ch(8), Ch(3)}},
      {"UTF-8 to code page 437", "\xc3\xa7\xe2\x95\x90", {Ch(0x87), Ch(0xCD)}},
      {"a character with no code page 437 form", "\xe2\x82\xac" "a", {Ch('a')}},
      {"cursor keys, CSI and SS3", "\x1b[A\x1bOB\x1b[1;5C\x1b[D", {Ext(scan::Up), Ext(scan::Down), Ext(scan::Right), Ext(scan::Left)}},
      {"function keys", "\x1bOP\x1b[15~\x1b[24~\x1b[[A", {Ext(scan::F1), Ext(scan::F1 + 4), Ext(scan::F12), Ext(scan::F1)}},
      {"editing keys", "\x1b[3~\x1b[2~\x1b[H\x1b[4~\x1b[5~\x1b[6~",
       {Ext(scan::Delete), Ext(scan::Insert), Ext(scan::Home), Ext(scan::End), Ext(scan::PageUp), Ext(scan::PageDown)}},
      {"device attributes reply", "\x1b[?62;4;22c" "1", {Ch('1')}},
      {"geometry and size replies", "\x1b[?2;0;800;480S\x1b[8;25;80t\x1b[4;329;484t", {}},
      {"cursor position report", "\x1b[24;80R", {}},
      {"secondary attributes, a string report", "\x1b[>41;354;0c\x1bP1$r0m\x1b\\\x1b]11;rgb:0/0/0\a" "x", {Ch('x')}},
      {"Esc before a letter", "\x1bx", {Ch(27), Ch('x')}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::deque<Key> keys;
    decoder.Feed(c.bytes, keys);
    EXPECT_EQ(Keys(keys), c.keys) << c.name;
    // Nothing may be left waiting, or the tail of a reply could later turn up as typed keys.
    EXPECT_FALSE(decoder.Pending()) << c.name;
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAndALoneEsc) {
  KeyDecoder decoder;
  std::deque<Key> keys;
  // A late reply coming in pieces is still a reply.
  for (const char* piece : {"\x1b", "[?6", "2;4;", "22c"}) {
    decoder.Feed(piece, keys);
    decoder.Timeout(keys);  // even with a pause between the pieces after "[?6"
    if (std::string(piece) == "\x1b") {
      EXPECT_EQ(Keys(keys), std::vector<Key>{Ch(27)}) << "Esc alone then a pause is the Esc key";
      keys.clear();
      // No Timeout follows this Esc: the loop goes straight on to "[?6", which makes it the start
      // of a report.
      decoder.Feed("\x1b", keys);  // the reply's own Esc, followed at once by the rest
    }
  }
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(decoder.Pending());

  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("[B", keys);
  EXPECT_EQ(Keys(keys), std::vector<Key>{Ext(scan::Down)});
  keys.clear();
  // A lone UTF-8 lead byte is held until its second byte completes the character.
  decoder.Feed("\xc3", keys);
  EXPECT_TRUE(keys.empty());
  decoder.Feed("\xa9", keys);
  EXPECT_EQ(Keys(keys), std::vector<Key>{Ch(0x82)});
}

}  // namespace
}  // namespace vortan
