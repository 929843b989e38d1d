/*
 * Checks date and time texts under a test clock, and the bounds of Blanks.
 */
#include "runtime/text_helpers.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace vortan {
namespace {

struct ClockCase {
  DateTime when;
  const char* date;
  const char* time;
};

TEST(TextHelpers, DateAndTimeTexts) {
  // The year is written as years since 1900, not as two digits: 2000 gives 100.
  const ClockCase cases[] = {{{1989, 9, 5, 9, 5, 3}, "05/09/89", "09:05:03"},
                             {{1999, 12, 31, 23, 59, 59}, "31/12/99", "23:59:59"},
                             {{2000, 3, 1, 0, 0, 0}, "01/03/100", "00:00:00"},
                             {{2026, 10, 10, 10, 10, 10}, "10/10/126", "10:10:10"}};
  for (const ClockCase& c : cases) {
    SetClockForTesting([&] { return c.when; });
    EXPECT_EQ(DateText(), c.date);
    EXPECT_EQ(TimeText(), c.time);
  }
  // The last lambda refers to the loop's c, which is gone by now, so it must not stay installed.
  SetClockForTesting({});
}

TEST(TextHelpers, Blanks) {
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(-3), "");
  EXPECT_EQ(Blanks(12), std::string(12, ' '));
  EXPECT_EQ(Blanks(300), std::string(255, ' '));
}

}  // namespace
}  // namespace vortan
