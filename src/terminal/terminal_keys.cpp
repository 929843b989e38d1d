#include "terminal/terminal_keys.h"

#include <cwchar>
#include <vector>

#include "platform/cp437.h"

namespace vortan {
namespace {

constexpr char kEsc = '\x1b';

Key Extended(std::uint8_t scanCode) { return Key{0, scanCode}; }

std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers{0};
  for (const char c : params) {
    if (c >= '0' && c <= '9')
      numbers.back() = numbers.back() < 100000 ? numbers.back() * 10 + (c - '0') : numbers.back();
    else if (c == ';')
      numbers.push_back(0);
  }
  return numbers;
}

// The key of a CSI sequence; false for a report or a key we do not use.
bool CsiKey(std::string_view params, char final, Key& key) {
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<' || params[0] == '='))
    return false;  // device attributes, geometry, mouse: a terminal's answers
  const std::vector<int> n = Numbers(params);
  const bool plain = params.empty() || n[0] == 1;  // unmodified, or with a modifier after "1;"
  switch (final) {
    case 'A': if (plain) key = Extended(scan::Up); return plain;
    case 'B': if (plain) key = Extended(scan::Down); return plain;
    case 'C': if (plain) key = Extended(scan::Right); return plain;
    case 'D': if (plain) key = Extended(scan::Left); return plain;
    case 'H': if (plain) key = Extended(scan::Home); return plain;
    case 'F': if (plain) key = Extended(scan::End); return plain;
    // F1 to F4 (CSI 1;2P and the like); CSI row;column R is a cursor position report.
    case 'P': case 'Q': case 'R': case 'S':
      if (!plain || n.size() > 2) return false;
      key = Extended(static_cast<std::uint8_t>(scan::F1 + (final - 'P')));
      return true;
    case '~':
      switch (n[0]) {
        case 1: case 7: key = Extended(scan::Home); return true;
        case 2: key = Extended(scan::Insert); return true;
        case 3: key = Extended(scan::Delete); return true;
        case 4: case 8: key = Extended(scan::End); return true;
        case 5: key = Extended(scan::PageUp); return true;
        case 6: key = Extended(scan::PageDown); return true;
        case 11: case 12: case 13: case 14: case 15:
          key = Extended(static_cast<std::uint8_t>(scan::F1 + (n[0] - 11)));
          return true;
        case 17: case 18: case 19: case 20: case 21:
          key = Extended(static_cast<std::uint8_t>(scan::F1 + 5 + (n[0] - 17)));
          return true;
        case 23: key = Extended(scan::F11); return true;
        case 24: key = Extended(scan::F12); return true;
        default: return false;
      }
    default:
      return false;  // window reports (t), device attributes without a marker (c), ...
  }
}

bool Ss3Key(char final, Key& key) {
  switch (final) {
    case 'A': key = Extended(scan::Up); return true;
    case 'B': key = Extended(scan::Down); return true;
    case 'C': key = Extended(scan::Right); return true;
    case 'D': key = Extended(scan::Left); return true;
    case 'H': key = Extended(scan::Home); return true;
    case 'F': key = Extended(scan::End); return true;
    case 'M': key = Key{13, 0}; return true;
    case 'P': case 'Q': case 'R': case 'S':
      key = Extended(static_cast<std::uint8_t>(scan::F1 + (final - 'P')));
      return true;
    default: return false;
  }
}

void PushCharacter(char32_t c, std::deque<Key>& keys) {
  bool found = false;
  const std::uint8_t code = UnicodeToCp437(c, found);
  if (found) keys.push_back(Key{code, 0});
}

}  // namespace

std::size_t KeyDecoder::Decode(std::string_view text, std::deque<Key>& keys, bool& complete) {
  complete = true;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first == static_cast<unsigned char>(kEsc)) {
    if (text.size() < 2) {
      complete = false;
      return 0;
    }
    const char kind = text[1];
    if (kind == '[') {
      // The Linux console's F1 to F5: ESC [ [ A to E.
      if (text.size() >= 3 && text[2] == '[') {
        if (text.size() < 4) {
          complete = false;
          return 0;
        }
        if (text[3] >= 'A' && text[3] <= 'E')
          keys.push_back(Extended(static_cast<std::uint8_t>(scan::F1 + (text[3] - 'A'))));
        return 4;
      }
      std::size_t i = 2;
      while (i < text.size() && text[i] >= 0x30 && text[i] <= 0x3F) ++i;
      const std::string_view params = text.substr(2, i - 2);
      while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2F) ++i;
      if (i >= text.size()) {
        complete = false;
        return 0;
      }
      if (text[i] < 0x40 || text[i] > 0x7E) return i;  // broken off: dropped up to there
      Key key;
      if (i == 2 + params.size() && CsiKey(params, text[i], key)) keys.push_back(key);
      return i + 1;
    }
    if (kind == 'O') {
      if (text.size() < 3) {
        complete = false;
        return 0;
      }
      Key key;
      if (Ss3Key(text[2], key)) keys.push_back(key);
      return 3;
    }
    if (kind == 'P' || kind == ']' || kind == '_' || kind == '^' || kind == 'X') {
      // A string (a sixel or a terminal's report): up to ST, or BEL for an OSC.
      for (std::size_t i = 2; i < text.size(); ++i) {
        if (text[i] == '\a' && kind == ']') return i + 1;
        if (text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
      }
      complete = false;
      return 0;
    }
    keys.push_back(Key{27, 0});  // Esc, then what follows as keys of their own
    return 1;
  }
  if (first < 0x80) {
    keys.push_back(Key{static_cast<std::uint8_t>(first == 127 ? 8 : first), 0});
    return 1;
  }
  if (utf8_) {
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (text.size() < length) {
      complete = false;
      return 0;
    }
    std::size_t pos = 0;
    char32_t c = 0;
    if (DecodeUtf8(text.substr(0, length), pos, c)) PushCharacter(c, keys);
    return pos > 0 ? pos : 1;
  }
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t n = std::mbrtowc(&wide, text.data(), text.size(), &state);
  if (n == static_cast<std::size_t>(-2)) {
    complete = false;
    return 0;
  }
  if (n == static_cast<std::size_t>(-1) || n == 0) return 1;
  PushCharacter(static_cast<char32_t>(wide), keys);
  return n;
}

void KeyDecoder::Feed(std::string_view bytes, std::deque<Key>& keys) {
  pending_.append(bytes);
  std::size_t at = 0;
  while (at < pending_.size()) {
    bool complete = true;
    const std::size_t used = Decode(std::string_view(pending_).substr(at), keys, complete);
    if (!complete) break;
    at += used;
  }
  pending_.erase(0, at);
  if (pending_.size() > kMaxSequence) pending_.clear();
}

void KeyDecoder::Timeout(std::deque<Key>& keys) {
  if (pending_.empty()) return;
  if (pending_[0] != kEsc) {
    pending_.clear();  // half a character
    return;
  }
  // Esc alone, or Esc and one more key typed: what a user types. A longer unfinished
  // sequence is a report on its way; it keeps waiting.
  if (pending_.size() <= 2) {
    const std::string rest = pending_.substr(1);
    pending_.clear();
    keys.push_back(Key{27, 0});
    Feed(rest, keys);
    if (!pending_.empty()) Timeout(keys);
  }
}

}  // namespace vortan
