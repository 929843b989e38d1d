// The host's errors as error numbers of the I/O result.
#include <gtest/gtest.h>

#include "runtime/files_fixture.h"

namespace vortan {
namespace {

// The direction matters as well as the error: ENOSPC is 101 when writing but 5 otherwise.
TEST(ErrorNumbers, OfTheHostsErrors) {
  struct Case {
    int error;
    bool writing;
    int number;
  } cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {ENAMETOOLONG, false, 3}, {EMFILE, false, 4},
      {ENFILE, false, 4}, {EACCES, false, 5},  {EPERM, false, 5},        {EISDIR, false, 5},
      {ENOSPC, true, 101}, {EFBIG, true, 101}, {EDQUOT, true, 101},      {ENOSPC, false, 5},
      {EROFS, true, 150}, {ENXIO, false, 152}, {EIO, false, 162},        {EPROTO, true, 162},
  };
  // The host's error is printed on a failure, since the number alone does not tell which row of
  // the table was wrong.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorNumberFromErrno(c.error, c.writing), c.number) << c.error;
}

}  // namespace
}  // namespace vortan
