// The host's errors as error numbers of the I/O result.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "runtime/files_fixture.h"

namespace vortan {
namespace {

TEST(ErrorNumbers, OfTheHostsErrors) {
  struct Case {
    int error;
    // The same host error can give two numbers: ENOSPC is 101 while writing and 5 otherwise. The
    // table has both rows so that a mapping which ignores this flag fails.
    bool writing;
    int number;
  } cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {ENAMETOOLONG, false, 3}, {EMFILE, false, 4},
      {ENFILE, false, 4}, {EACCES, false, 5},  {EPERM, false, 5},        {EISDIR, false, 5},
      {ENOSPC, true, 101}, {EFBIG, true, 101}, {EDQUOT, true, 101},      {ENOSPC, false, 5},
      {EROFS, true, 150}, {ENXIO, false, 152}, {EIO, false, 162},        {EPROTO, true, 162},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorNumberFromErrno(c.error, c.writing), c.number) << c.error;
}

TEST(ErrorNumbers, MeaningsOfTheNumbersAndOfThoseWithoutOne) {
  // The numbers 1, 149 and 163 have no text of their own and must get the general "run-time
  // error". The last two lie close to numbers that do have one, which catches a look-up that takes
  // in neighbours.
  const std::pair<int, std::string_view> cases[] = {
      {2, "file not found"},         {5, "access denied"},
      {101, "disk write error"},     {106, "invalid numeric format"},
      {152, "device not ready"},     {151, "disk fault"},
      {162, "input/output failure"}, {205, "floating point overflow"},
      {149, "run-time error"},       {163, "run-time error"},
      {1, "run-time error"},
  };
  for (const auto& [number, meaning] : cases)
    EXPECT_EQ(RunTimeErrorMeaning(number), meaning) << number;
}

}  // namespace
}  // namespace vortan
