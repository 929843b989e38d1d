/*
 * Gives local wall-clock time, replaceable by a test, and steady milliseconds that ignore the
 * replacement.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace vortan {
namespace {

std::function<DateTime()>& TestClock() {
  static std::function<DateTime()> clock;
  return clock;
}

}  // namespace

DateTime Now() {
  if (TestClock()) return TestClock()();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DateTime t;
  // tm_year counts from 1900 and tm_mon from 0, so 95 and 0 become 1995 and month 1; tm_mday
  // already starts at 1.
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  return t;
}

void SetClockForTesting(std::function<DateTime()> clock) { TestClock() = std::move(clock); }

std::int64_t MonotonicMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vortan
