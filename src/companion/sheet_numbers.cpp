/*
 * Rewrites the numbers of a worksheet's XML as it streams past, in pieces that may be split
 * anywhere. Feed copies tags and other text straight to the output and keeps a copy of the current
 * tag, from which EndTag decides whether a number text follows. That text alone is held back until
 * the next '<', when EndNumber puts out what ExactNumberText makes of it, or the text unchanged.
 * State, tag and number live in members between calls, so Finish must follow the last piece to
 * release a number still held.
 */
#include "companion/sheet_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vortan {

namespace {

// No "%.16G" text is longer than 23 characters ("-1.234567890123456E-100").
constexpr std::size_t kNumberKept = 32;
// What is kept of a tag: a cell's tag is some 40 characters.
constexpr std::size_t kTagKept = 256;

// Scales the fraction to a whole number of kReal6Bits bits, rounds it and scales it back. With 40
// bits, 0.1 is 0.8 x 2^-3; 0.8 x 2^40 = 879609302220.8 becomes 879609302221, so the result is
// about 0.10000000000002274.
double NearestOf40Bits(double x) {
  if (x == 0) return x;
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);  // 0.5 <= |fraction| < 1
  return std::ldexp(std::nearbyint(std::ldexp(fraction, kReal6Bits)), exponent - kReal6Bits);
}

void UpperExponent(char* begin, char* end) {
  for (char* p = begin; p != end; ++p)
    if (*p == 'e') *p = 'E';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The value of the attribute name in a whole start tag; false when the tag cannot be read.
bool Attribute(std::string_view tag, std::size_t at, std::string_view name,
               std::optional<std::string_view>& value) {
  value.reset();
  for (;;) {
    while (at < tag.size() && IsBlank(tag[at])) ++at;
    if (at >= tag.size()) return false;
    if (tag[at] == '>' || tag[at] == '/') return true;
    const std::size_t nameStart = at;
    while (at < tag.size() && !IsBlank(tag[at]) && tag[at] != '=' && tag[at] != '>' &&
           tag[at] != '/')
      ++at;
    const std::string_view attribute = tag.substr(nameStart, at - nameStart);
    while (at < tag.size() && IsBlank(tag[at])) ++at;
    if (attribute.empty() || at >= tag.size() || tag[at] != '=') return false;
    ++at;
    while (at < tag.size() && IsBlank(tag[at])) ++at;
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return false;
    const std::size_t close = tag.find(tag[at], at + 1);
    if (close == std::string_view::npos) return false;
    // No early return on a match: the rest of the tag must prove readable too, and of a repeated
    // attribute the last value counts.
    if (attribute == name) value = tag.substr(at + 1, close - at - 1);
    at = close + 1;
  }
}

}  // namespace

// "0.1000000000000227" is what "%.16G" writes for the 40-bit value nearest 0.1, so it becomes
// "0.10000000000002274". A plain "0.1" is refused, as that value would not be written so.
std::optional<std::string> ExactNumberText(std::string_view text) {
  if (text.empty() || text.size() > kNumberKept) return std::nullopt;
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be used up: from_chars stops quietly at the first character it cannot
  // take, and reads "INF" and "NAN" as numbers.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
    return std::nullopt;
  const double value = NearestOf40Bits(parsed);
  // The text must be the very one the library writes for that value (the same call, in the
  // same locale); then no other value of 40 bits has it.
  char written[64];
  const int n = std::snprintf(written, sizeof written, "%.16G", value);
  if (n <= 0 || std::string_view(written, static_cast<std::size_t>(n)) != text)
    return std::nullopt;
  char shortest[64];
  const auto made = std::to_chars(shortest, shortest + sizeof shortest, value);
  if (made.ec != std::errc()) return std::nullopt;
  UpperExponent(shortest, made.ptr);
  return std::string(shortest, made.ptr);
}

void SheetNumberRewriter::Feed(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    switch (state_) {
      case State::Text: {
        const std::size_t open = in.find('<', i);
        if (open == std::string_view::npos) {
          out.append(in.substr(i));
          return;
        }
        out.append(in.substr(i, open - i + 1));
        i = open + 1;
        state_ = State::Tag;
        tag_.assign(1, '<');
        tagCut_ = false;
        break;
      }
      case State::Tag:
      case State::TagQuoted: {
        const char c = in[i++];
        out.push_back(c);
        // A longer tag still goes out whole; only the copy stops growing, and tagCut_ makes EndTag
        // pass over it.
        if (tag_.size() < kTagKept) {
          tag_.push_back(c);
        } else {
          tagCut_ = true;
        }
        if (state_ == State::TagQuoted) {
          if (c == quote_) state_ = State::Tag;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
          state_ = State::TagQuoted;
        } else if (c == '>') {
          // Set before the call, because EndTag may move the state on to Number.
          state_ = State::Text;
          EndTag();
        }
        break;
      }
      case State::Number: {
        const char c = in[i];
        if (c == '<') {
          EndNumber(out);  // the '<' begins the next tag, in the state Text
        } else if (number_.size() < kNumberKept) {
          number_.push_back(c);
          ++i;
        } else {
          // The character that did not fit is not consumed; the state Text copies it next, right
          // behind the held ones.
          out.append(number_);  // no number: it goes out as it is
          number_.clear();
          ++left_;
          state_ = State::Text;
        }
        break;
      }
    }
  }
}

// The bytes of an unfinished tag are out already, so only a held number is still owed. The counts
// run on, while the rest is reset for another sheet.
void SheetNumberRewriter::Finish(std::string& out) {
  if (state_ == State::Number) {
    out.append(number_);
    ++left_;
  }
  state_ = State::Text;
  tag_.clear();
  tagCut_ = false;
  numericCell_ = false;
  number_.clear();
}

void SheetNumberRewriter::EndTag() {
  // Each tag clears the flag, so a <v> counts only as the very next tag after its <c>. With a
  // formula's <f> between them, the value stays as it is.
  const bool cellChild = numericCell_;
  numericCell_ = false;
  if (tagCut_) return;
  const std::string_view tag = tag_;
  // Starting past the '/' keeps it in the name: </c> gives "/c", which matches neither name below.
  std::size_t nameEnd = tag.size() > 1 && tag[1] == '/' ? 2 : 1;
  while (nameEnd < tag.size() && !IsBlank(tag[nameEnd]) && tag[nameEnd] != '/' &&
         tag[nameEnd] != '>')
    ++nameEnd;
  const std::string_view name = tag.substr(1, nameEnd - 1);
  if (name == "c") {
    std::optional<std::string_view> type;
    const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    // A cell without t is numeric by default. Others must be left alone: under t="s" the digits
    // are an index into the shared strings.
    numericCell_ = !selfClosing && Attribute(tag, nameEnd, "t", type) && (!type || *type == "n");
  } else if (name == "v" && tag == "<v>" && cellChild) {
    state_ = State::Number;
    number_.clear();
  }
}

void SheetNumberRewriter::EndNumber(std::string& out) {
  if (const std::optional<std::string> exact = ExactNumberText(number_)) {
    out.append(*exact);
    ++rewritten_;
  } else {
    out.append(number_);
    ++left_;
  }
  number_.clear();
  state_ = State::Text;
}

}  // namespace vortan
