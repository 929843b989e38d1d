#pragma once
// Turns the bytes a terminal sends into keys: characters (UTF-8 or the locale's multibyte
// form) mapped to code page 437, the escape sequences of function and cursor keys as xterm,
// the Linux console, tmux and the VT100 send them, and a lone Esc. Everything else a
// terminal sends unasked or late (the answers to device-attribute, size and geometry
// queries, other reports) is recognised as a whole and dropped: it is never typed.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/key.h"

namespace vortan {

class KeyDecoder {
 public:
  /// utf8: the terminal sends UTF-8; otherwise the locale's multibyte characters.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  /// Takes bytes as they came and appends the keys they complete to keys.
  void Feed(std::string_view bytes, std::deque<Key>& keys);
  /// An escape sequence has begun and not ended: the caller waits a moment for the rest.
  bool Pending() const { return !pending_.empty(); }
  /// No more bytes came after a moment: a lone Esc is the Esc key; an unfinished sequence
  /// that can only be a terminal's report keeps waiting (it is dropped when it completes).
  void Timeout(std::deque<Key>& keys);

  /// Longest sequence kept while it waits for its end.
  static constexpr std::size_t kMaxSequence = 256;

 private:
  /// How much of pending_ a complete token takes (0: incomplete), with its keys.
  std::size_t Decode(std::string_view text, std::deque<Key>& keys, bool& complete);
  std::string pending_;
  bool utf8_;
};

}  // namespace vortan
