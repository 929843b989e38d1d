#include "runtime/text_helpers.h"

#include "platform/clock.h"
#include "runtime/number_text.h"
#include "runtime/short_string.h"

namespace vortan {

namespace {

// Digits in a working text of at most 4 characters, with "0" in front of a single digit.
std::string TwoDigits(int n) {
  std::string digits = Cut(IntegerToText(n), 4);
  return n <= 9 ? "0" + digits : digits;
}

}  // namespace

std::string DateText() {
  DateTime now = Now();
  return TwoDigits(now.day) + "/" + TwoDigits(now.month) + "/" +
         Cut(IntegerToText(now.year - 1900), 4);
}

std::string TimeText() {
  DateTime now = Now();
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

std::string Blanks(int count) {
  if (count <= 0) return {};
  return std::string(static_cast<std::size_t>(count > 255 ? 255 : count), ' ');
}

}  // namespace vortan
