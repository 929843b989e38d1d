#include "records/sheet_numbers.h"

#include <charconv>
#include <cmath>

namespace vortan::records {

namespace {

// No "%.16G" text is longer than 23 characters ("-1.234567890123456E-100").
constexpr std::size_t kNumberKept = 32;
// What is kept of a tag: a cell's tag is some 40 characters.
constexpr std::size_t kTagKept = 256;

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

std::size_t SignificantDigits(const char* begin, const char* end) {
  std::size_t digits = 0;
  for (const char* p = begin; p != end && *p != 'e'; ++p) {
    if (*p >= '1' && *p <= '9') digits = digits == 0 ? 1 : digits + 1;
    else if (*p == '0' && digits > 0) ++digits;
  }
  return digits;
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
    if (attribute == name) value = tag.substr(at + 1, close - at - 1);
    at = close + 1;
  }
}

/// ExactNumberText into exact (at least 32 characters); its length, 0 for none.
std::size_t ExactText(std::string_view text, char* exact) {
  if (text.empty() || text.size() > kNumberKept) return 0;
  const char* const end = text.data() + text.size();
  double parsed = 0;
  const auto read = std::from_chars(text.data(), end, parsed);
  if (read.ec != std::errc() || read.ptr != end || !std::isfinite(parsed)) return 0;
  const double value = NearestOf40Bits(parsed);
  // The text must be the one "%.16G" writes for that value (which to_chars gives, rounded
  // correctly, without the locale); then no other value of 40 bits has it.
  char written[kNumberKept + 8];
  const auto made = std::to_chars(written, written + sizeof written, value,
                                  std::chars_format::general, 16);
  if (made.ec != std::errc()) return 0;
  UpperExponent(written, made.ptr);
  if (std::string_view(written, static_cast<std::size_t>(made.ptr - written)) != text) return 0;
  auto shortest = std::to_chars(exact, exact + kNumberKept, value);
  if (shortest.ec != std::errc()) return 0;
  // The shorter of the two forms, but never more than the 17 digits every double needs: a
  // large whole number in full has more, as many as the exponent says.
  if (SignificantDigits(exact, shortest.ptr) > 17)
    shortest = std::to_chars(exact, exact + kNumberKept, value, std::chars_format::scientific);
  if (shortest.ec != std::errc()) return 0;
  UpperExponent(exact, shortest.ptr);
  return static_cast<std::size_t>(shortest.ptr - exact);
}

}  // namespace

std::optional<std::string> ExactNumberText(std::string_view text) {
  char exact[kNumberKept];
  const std::size_t n = ExactText(text, exact);
  if (n == 0) return std::nullopt;
  return std::string(exact, n);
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
        // To the tag's end or a quote's start or end; a '>' in quotes does not end a tag.
        std::size_t stop = std::string_view::npos;
        if (state_ == State::TagQuoted) {
          stop = in.find(quote_, i);
        } else {
          for (std::size_t k = i; k < in.size(); ++k) {
            if (in[k] == '>' || in[k] == '"' || in[k] == '\'') {
              stop = k;
              break;
            }
          }
        }
        const std::size_t end = stop == std::string_view::npos ? in.size() : stop + 1;
        const std::string_view piece = in.substr(i, end - i);
        out.append(piece);
        const std::size_t room = kTagKept - tag_.size();
        tag_.append(piece.substr(0, room));
        if (piece.size() > room) tagCut_ = true;
        i = end;
        if (stop == std::string_view::npos) break;
        if (state_ == State::TagQuoted) {
          state_ = State::Tag;
        } else if (in[stop] == '>') {
          state_ = State::Text;
          EndTag();
        } else {
          quote_ = in[stop];
          state_ = State::TagQuoted;
        }
        break;
      }
      case State::Number: {
        const std::size_t open = in.find('<', i);
        const std::size_t end = open == std::string_view::npos ? in.size() : open;
        const std::size_t room = kNumberKept - number_.size();
        if (end - i > room) {
          // No number: it goes out as it is.
          out.append(number_);
          out.append(in.substr(i, end - i));
          number_.clear();
          ++left_;
          state_ = State::Text;
        } else {
          number_.append(in.substr(i, end - i));
          if (open != std::string_view::npos) EndNumber(out);  // the '<' begins a tag
        }
        i = end;
        break;
      }
    }
  }
}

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
  const bool cellChild = numericCell_;
  numericCell_ = false;
  if (tagCut_) return;
  const std::string_view tag = tag_;
  std::size_t nameEnd = tag.size() > 1 && tag[1] == '/' ? 2 : 1;
  while (nameEnd < tag.size() && !IsBlank(tag[nameEnd]) && tag[nameEnd] != '/' &&
         tag[nameEnd] != '>')
    ++nameEnd;
  const std::string_view name = tag.substr(1, nameEnd - 1);
  if (name == "c") {
    std::optional<std::string_view> type;
    const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    numericCell_ = !selfClosing && Attribute(tag, nameEnd, "t", type) && (!type || *type == "n");
  } else if (name == "v" && tag == "<v>" && cellChild) {
    state_ = State::Number;
    number_.clear();
  }
}

void SheetNumberRewriter::EndNumber(std::string& out) {
  char exact[kNumberKept];
  if (const std::size_t n = ExactText(number_, exact)) {
    out.append(exact, n);
    ++rewritten_;
  } else {
    out.append(number_);
    ++left_;
  }
  number_.clear();
  state_ = State::Text;
}

}  // namespace vortan::records
