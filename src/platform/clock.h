#pragma once
#include <cstdint>
#include <functional>

namespace vortan {

struct DateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

/// Today's date and the time of day (local time). Tests may replace the clock.
DateTime Now();
void SetClockForTesting(std::function<DateTime()> clock);  // empty function restores

/// Monotonic milliseconds, for refresh pacing and blinking.
std::int64_t MonotonicMilliseconds();

}  // namespace vortan
